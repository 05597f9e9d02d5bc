#include "screens/View.h"

// The viewers are not built yet.
void EndReplay() {}
// The viewer index is not read yet.
void BuildViewerIndex() {}
