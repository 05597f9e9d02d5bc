#include "screens/Config.h"

void ConfigTick() {}

// The settings screen is not built yet: it never opens.
void OpenConfigScreen(int) {}
void ClickConfigScreen(int) {}
void HitTestConfigScreen() {}
void CloseConfigScreen(int) {}
