// Select.h -- text choices and click maps.
#pragma once
#include <string>

// Shows the options the last SELECT offered (gSelectOptions) as text choices.
void StartTextChoices();
// Shows the click map of that name with the options the last CLICKMAP offered.
void StartClickMap(const std::string& name);

#include <cstdint>
// Script position the open text choices go to on a cancel (right click), 0 none.
extern int32_t gChoiceCancelTarget;
// A click on the choices or the click map.
void ConfirmChoice(int buttons);
// Hover test of the choices or click-map areas.
void HitTestChoices();
void EndTextChoices();
void EndClickMap();
