#include "screens/View.h"

// The viewers are not built yet.
void EndReplay() {}
