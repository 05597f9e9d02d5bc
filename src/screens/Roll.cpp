#include "screens/Roll.h"

void StaffRollTick() {}

void AddStaffRollLine(const std::string&) {}
void FreezeStaffRoll() {}

void ClickStaffRoll(int) {}
