// Title_uniq.h -- the picture-select screen and the monster dictionary.
#pragma once

// Per-frame hook of the picture-select screen (game mode 4); it does nothing.
void PictureSelectTick();
// Per-frame upkeep of the monster dictionary (overlay 6).
void MonsterDictionaryTick();

// [SECTION] Picture select (game mode 4)
void ClickPictureSelect(int buttons);
void HitTestPictureSelect();
void PictureSelectButtonUp();  // does nothing
void PictureSelectWheel();     // does nothing
void ClosePictureSelect();

// [SECTION] Monster dictionary (overlay 6)
void ClickMonsterDictionary(int buttons);
void HitTestMonsterDictionary();
void ReleaseDictionaryButton();
void ScrollDictionaryByWheel();
void CloseMonsterDictionary();
// The game's own start-up hook; it does nothing.
void TitleUniqInitHook();
