#include "screens/Title_uniq.h"

void PictureSelectTick() {}
void MonsterDictionaryTick() {}

void ClickPictureSelect(int) {}
void HitTestPictureSelect() {}
void PictureSelectButtonUp() {}
void PictureSelectWheel() {}
void ClosePictureSelect() {}

void ClickMonsterDictionary(int) {}
void HitTestMonsterDictionary() {}
void ReleaseDictionaryButton() {}
void ScrollDictionaryByWheel() {}
void CloseMonsterDictionary() {}
void TitleUniqInitHook() {}
