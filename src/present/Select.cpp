#include "present/Select.h"

// Text choices and click maps are not built yet.
void StartTextChoices() {}
void StartClickMap(const std::string&) {}
