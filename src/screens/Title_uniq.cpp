#include "screens/Title_uniq.h"

void PictureSelectTick() {}
void MonsterDictionaryTick() {}

void TitleUniqInitHook() {}
