// Select.h -- text choices and click maps.
#pragma once
#include <string>

// Shows the options the last SELECT offered (gSelectOptions) as text choices.
void StartTextChoices();
// Shows the click map of that name with the options the last CLICKMAP offered.
void StartClickMap(const std::string& name);
