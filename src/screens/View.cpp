#include "screens/View.h"

// The viewers are not built yet.
void EndReplay() {}

void ClickViewer(int) {}
void HoverViewer() {}
void CloseViewer() {}
