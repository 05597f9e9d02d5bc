#include "screens/System.h"

#include "core/Global.h"
#include "kit/Kit.h"

void BuildWindowMenu(int) {}

void ChangeScreenMode(int mode) { gScreenMode = mode; }

void ReadRefreshRate() { gSystemVars[kS_RefreshRate] = KitGetRefreshRate(); }

// Until the on-screen message exists, the kit's message box carries the text.
void ShowBlockingMessage(std::string_view sjisText) { KitMessageBox(gWindowCaption, sjisText); }

// The system menu and the confirm panels are not built yet: no menu takes a click, no panel opens.
bool SystemMenuClick(int) { return false; }
void HoverSystemMenu() {}
void OpenConfirmPanel(std::string_view, int) {}
void ClickConfirmPanel(int) {}
void HitTestConfirmPanel() {}
// The system definitions are not read yet: the confirm texts and `_system` keep their defaults.
void LoadSystemDefinitions() {}
void SetWindowMenuState(int) {}
