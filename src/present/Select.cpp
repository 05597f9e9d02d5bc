#include "present/Select.h"

// Text choices and click maps are not built yet.
void StartTextChoices() {}
void StartClickMap(const std::string&) {}

int32_t gChoiceCancelTarget = 0;
void ConfirmChoice(int) {}
void HitTestChoices() {}
void EndTextChoices() {}
void EndClickMap() {}
