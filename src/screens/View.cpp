#include "screens/View.h"

// The viewers are not built yet.
void EndReplay() {}

void ClickViewer(int) {}
void HoverViewer() {}
void CloseViewer() {}
// The viewer index is not read yet.
void BuildViewerIndex() {}
