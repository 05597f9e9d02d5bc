#include "screens/Log.h"

void TextBacklogTick() {}
