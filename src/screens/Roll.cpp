#include "screens/Roll.h"

void StaffRollTick() {}
