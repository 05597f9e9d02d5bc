// Win.h -- message window, quick buttons and layouts.
#pragma once

// Refreshes the quick buttons' states (after an overlay screen closed).
void HitTestQuickButtons();

// True while the message window fades in or out (the script waits for it).
bool WindowFadeActive();

// Performs quick-button action n (1 to 16): also the keyboard shortcuts and the system menu.
void ExecuteQuickButton(int n);
// A click on a quick button: true when a button took it.
bool HandleQuickButtonClick(int buttons);
// Shows the message window, fading in over ms.
void OpenMessageWindow(int ms);
// Selects message-window layout n.
void SetWindowLayout(int layout);
// Hides the message window, fading out over ms.
void CloseMessageWindow(int ms);
// Loads the panic picture's graph from "PANIC.BMP"; false when it cannot.
bool LoadPanicGraph();
// Deletes the panic picture's graph.
void DeletePanicGraph();
// Loads the message window's pictures and quick buttons.
void LoadWindowParts();
