// ConfigFile.h -- the game configuration file `_CONFIG.TVX`: its layout as one table of fields,
// the reading of an image into the engine state, and the writer of images from a description.
// The engine (LoadConfiguration, Init.cpp) reads by the table and the `mkconfig` tool writes by it,
// so the two can never disagree about an offset.
//
// The file is 4096 bytes, numbers little-endian, texts Shift-JIS NUL-terminated inside their field.
// Bytes no field covers are ignored. The loader applies the fields in table order: the size preset
// comes before the fields computed from the game size, a voice key before its item, a group's
// script variable before its items, and the percent flag before the character x table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <array>
#include <vector>

inline constexpr size_t kConfigFileSize = 4096;

// [SECTION] Engine state the configuration file fills (besides gGameConfig and Global's strings)

// One clickable item of the settings screen; x1 and y1 are exclusive.
struct ConfigItem {
  int32_t x0, y0, x1, y1;
  int32_t kind;  // 0 absent, 1 button, 2 slider with arrows, 3 slider with the second arrows
  int32_t mark;  // hover mark picture "CFG_OM%d", 0 none, 1..10
};
inline constexpr int kConfigItemCount = 300;
// Items that the `_system` definitions place rather than the configuration file.
enum ConfigItemNumber : int {
  kItemFilterPage = 89,     // switches the settings screen between its two pages
  kItemTextSpeed = 90,      // 90..94 text speed steps
  kItemAutoSpeed = 95,      // 95..99 automatic speed steps
  kItemFilterSlider = 100,  // 100 + c: volume of voice filter c (0..31)
  kItemFilterTest = 132,    // 132 + c: its test voice
  kItemFilterMute = 164,    // 164 + 2c on, 165 + 2c muted
};
extern std::array<ConfigItem, kConfigItemCount> gConfigItemTable;  // the settings screen's items
// Shortcut keys gKeyDisable locks (non-zero disables them).
enum KeyLock : int {
  kLockScreenMode = 0,  // W
  kLockSaveLoad = 1,    // S and L
  kLockAuto = 2,        // A
  kLockVoice = 3,       // R
  kLockScroll = 4,      // Up and Down
  kLockPages = 5,       // PgUp and PgDn
  kKeyLockCount = 6,
};
extern std::array<int32_t, kKeyLockCount> gKeyDisable;
extern int32_t gFaceAnchorModeX;     // face horizontal anchor: 0 left, 1 centre, 2 right
extern int32_t gFaceAnchorModeY;     // face vertical anchor: 0 top, 1 centre, 2 bottom
extern int32_t gFaceBaseX;           // face position offsets, -128..127
extern int32_t gFaceBaseY;
extern int32_t gFaceRestoresLine;    // non-zero: removing the face restores the full line (S190)
extern int32_t gQuickButtonZoomLimit;  // hover zoom limit of the quick buttons, 0..255 (0 no zoom)
// Ids of the four script variables mirrored by the settings G86..G89; a non-zero id also enables
// that group's four settings items (48 + 4g ..).
extern std::array<int32_t, 4> gSettingMirrorVars;
extern std::array<int32_t, 6> gSliderArrowOffsets;  // offsets of the settings sliders' arrows

// Stores a configuration image (4096 bytes, zero past a short file's end) into gGameConfig and the
// variables above, as the table says: texts, game size and preset, then every other field.
// gGameConfig is cleared first; nothing of the registry is read here.
void ApplyConfigImage(const uint8_t* image);

// How the bytes of one element are stored.
enum class ConfigKind : uint8_t {
  kText,  // `size` bytes of Shift-JIS, NUL-terminated inside the field (or filling it)
  kU8,
  kS8,
  kU16,
  kS16,
  kS32,
  kRect,  // four signed 16-bit values x0, y0, x1, y1 (a settings-screen item)
};

// Where the loader puts an element e (0 .. count - 1).
enum class ConfigTarget : uint8_t {
  kIndex,            // gGameConfig[index + e]
  kIndexPair,        // gGameConfig[index] and gGameConfig[index + 1]
  kTitle,            // gConfigTitle
  kCaption,          // gWindowCaption
  kRegistryKey,      // gRegistryKey
  kRegistrySection,  // gRegistrySection
  kDefaultName,      // gPlayerNames[e] and gDefaultPlayerNames[e]
  kExtraText,        // gConfigExtraText
  kGameWidth,        // gGameWidth
  kGameHeight,       // gGameHeight
  kSizePreset,       // 0..3 replace the game size by 640x480, 800x600, 1024x768, 1280x720;
                     // a size that is then not positive becomes 640x480
  kResizeMode,       // gGameConfig[index] and gWindowResizeMode
  kBaseLine,         // gGameConfig[index] = value * gGameHeight / 100
  kFaceAnchorModeX,  // gFaceAnchorModeX
  kFaceAnchorModeY,  // gFaceAnchorModeY
  kFaceBaseX,        // gFaceBaseX
  kFaceBaseY,        // gFaceBaseY
  kFaceLineOption,   // gFaceRestoresLine
  kQuickZoomLimit,   // gQuickButtonZoomLimit
  kCharacterX,       // gGameConfig[index + e], times gGameWidth / 100 when gGameConfig[kC_CharacterXPercent] is 1
  kBgmLoop,          // gBgmLoopPoints[e]
  kKeyDisable,       // gGameConfig[index + e] and gKeyDisable[e]
  kVoiceKey,         // gVoiceMuteKeys[e], upper-cased (kept only when its item is a button)
  kMirrorVar,        // gSettingMirrorVars[e]
  kItemValid,        // item index + e; a button when the rectangle is valid
  kItemVoice,        // item index + e; a button when valid and voice key e is not empty
  kItemGroup,        // item index + e; a button when valid and gSettingMirrorVars[e / 4] is not 0
  kItemAlways,       // item index + e; always a button
  kItemX0,           // item index + e; a button when x0 is not 0
  kSliderArrow,      // gSliderArrowOffsets[e]
};

struct ConfigField {
  const char* name;      // the field's name in a mkconfig description
  uint16_t offset;       // first byte of element 0
  ConfigKind kind;
  uint16_t size;         // bytes of one text element (texts only)
  uint16_t count;        // elements
  uint16_t stride;       // bytes from one element to the next (inside a group)
  uint16_t groupSize;    // elements per group, 0 when not grouped
  uint16_t groupStride;  // bytes from one group to the next
  ConfigTarget target;
  int16_t index;         // gGameConfig index or item number of element 0
  int32_t zeroAs;        // a stored 0 is replaced by this value (0: no replacement)
};

// Every field of the file, in the order the loader applies them.
std::span<const ConfigField> ConfigFields();
// The field with this name (exact, lower-case), or nullptr.
const ConfigField* FindConfigField(std::string_view name);
// Byte offset of element e of a field.
size_t ConfigElementOffset(const ConfigField& field, int e);
// Bytes one element takes.
size_t ConfigElementSize(const ConfigField& field);
// Smallest and largest value a number element (or one rectangle value) can hold.
int64_t ConfigKindMin(ConfigKind kind);
int64_t ConfigKindMax(ConfigKind kind);

// The values a description may give a field whose meaning is a closed choice (the reader still
// takes any stored byte). false for a field that takes its kind's whole range.
bool ConfigFieldRange(const ConfigField& field, int* min, int* max);
// Whether a field is a list of like values (colours, quick buttons, volumes, items) that a
// description may give from its first element on; the other fields of several values are one
// thing (a layout, a position, a size) and take all their values at once.
bool ConfigFieldIsList(const ConfigField& field);

// Bytes of Shift-JIS a writer may put into a text element: up to its NUL, and never into the
// bytes of another field (the unused extra text shares its second half with the music loop table).
size_t ConfigTextRoom(const ConfigField& field, int e);

// Whether size bytes are a configuration image as the writer makes them: exactly 4096 bytes, every
// text field but the mute keys ending with a NUL inside it. The loader takes any bytes; this only
// tells a file that is no configuration from one.
bool ConfigImageIsWellFormed(const uint8_t* image, size_t size);

// What a field left out of a description is written as, for mkconfig --fields ("255", "fits
// the screen"); nullptr when it is written as 0.
const char* ConfigLeftOutValue(const ConfigField& field);

// Reads a number element (or rectangle value `part`, 0..3) from a full 4096-byte image.
int32_t ReadConfigNumber(const uint8_t* file, const ConfigField& field, int e, int part = 0);
// Reads a text element, ending at its first NUL or at the field's end.
std::string ReadConfigText(const uint8_t* file, const ConfigField& field, int e);

// Builds a 4096-byte configuration image from a description: lines "name = value",
// "name[k] = value" or "name = v0, v1, ..." (array elements from 0, four values a rectangle);
// numbers decimal or hexadecimal ("0x" or "$"), texts UTF-8 (optionally in double quotes).
// Blank lines and lines starting with "#" are skipped; a "#" after a number, after a quoted text
// or after a blank in an unquoted text starts a comment. false with `error` set ("line N: ...")
// on an unknown name, a bad or out-of-range value (ConfigFieldRange), too few or too many values
// (ConfigFieldIsList), an unclosed quote, a text too long for its field, or an element set twice.
// Fields a game cannot play without take a playable value when left out (ConfigLeftOutValue):
// the volumes, the message window and the text size. A font wider or higher than the window's
// pitch, or a window or text area outside the screen, is refused at its line.
bool BuildConfigImage(std::string_view description, std::vector<uint8_t>* image,
                      std::string* error);
