// Title_uniq.h -- the picture-select screen and the monster dictionary.
#pragma once

// Per-frame hook of the picture-select screen (game mode 4); it does nothing.
void PictureSelectTick();
// Per-frame upkeep of the monster dictionary (overlay 6).
void MonsterDictionaryTick();
// The game's own start-up hook; it does nothing.
void TitleUniqInitHook();
