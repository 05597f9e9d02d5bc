#include "screens/Config.h"

void ConfigTick() {}
