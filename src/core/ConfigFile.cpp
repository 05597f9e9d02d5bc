// ConfigFile.cpp -- the field table of `_CONFIG.TVX` and the description writer mkconfig uses.
#include "core/ConfigFile.h"
#include "core/ConfigFile_state.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "core/Global.h"
#include "core/Sjis.h"
#include "kit/ByteOrder.h"

namespace {

using K = ConfigKind;
using T = ConfigTarget;

// name, offset, kind, size, count, stride, groupSize, groupStride, target, index, zeroAs
constexpr ConfigField kFields[] = {
    // [SECTION] Texts
    {"title", 0x000, K::kText, 64, 1, 64, 0, 0, T::kTitle, 0, 0},
    {"caption", 0x040, K::kText, 64, 1, 64, 0, 0, T::kCaption, 0, 0},
    {"registry_key", 0x080, K::kText, 32, 1, 32, 0, 0, T::kRegistryKey, 0, 0},
    {"registry_section", 0x0a0, K::kText, 32, 1, 32, 0, 0, T::kRegistrySection, 0, 0},
    {"default_name", 0x0c0, K::kText, 16, 4, 16, 0, 0, T::kDefaultName, 0, 0},
    {"extra_text", 0x100, K::kText, 256, 1, 256, 0, 0, T::kExtraText, 0, 0},

    // [SECTION] Screen size first: the preset overrides the two words
    {"width", 0x200, K::kS16, 0, 1, 2, 0, 0, T::kGameWidth, 0, 0},
    {"height", 0x202, K::kS16, 0, 1, 2, 0, 0, T::kGameHeight, 0, 0},
    {"size_preset", 0x208, K::kU8, 0, 1, 1, 0, 0, T::kSizePreset, 0, 0},

    // [SECTION] Screen, text and window
    {"interface_font", 0x204, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_InterfaceFont, 0},
    {"prefer_meiryo", 0x205, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_PreferMeiryo, 0},
    {"font_size", 0x206, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_FontSize, 0},
    {"index_89", 0x209, K::kU8, 0, 1, 1, 0, 0, T::kIndex, 89, 0},
    {"wrap_indent", 0x20a, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_WrapIndent, 0},
    {"derive_columns", 0x20b, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DeriveCells, 0},
    {"page_wait_mode", 0x20c, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_PageWaitMode, 0},
    {"centre_name", 0x20d, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_CentreName, 0},
    {"compiler_option", 0x20e, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_CompilerOption, 0},
    {"resize_mode", 0x20f, K::kU8, 0, 1, 1, 0, 0, T::kResizeMode, kC_ResizeMode, 0},
    {"window_layout", 0x210, K::kS16, 0, 12, 2, 0, 0, T::kIndex, kC_Pitch, 0},
    {"sprite_placement", 0x228, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_AnchorMode, 0},
    {"sprite_above_percent", 0x229, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_AnchorPercent, 0},
    {"sprite_base_line", 0x22a, K::kU8, 0, 1, 1, 0, 0, T::kBaseLine, kC_AnchorBase, 0},
    {"face_anchor_x", 0x22b, K::kU8, 0, 1, 1, 0, 0, T::kFaceAnchorModeX, 0, 0},
    {"face_anchor_y", 0x22c, K::kU8, 0, 1, 1, 0, 0, T::kFaceAnchorModeY, 0, 0},
    {"face_base_x", 0x22d, K::kS8, 0, 1, 1, 0, 0, T::kFaceBaseX, 0, 0},
    {"face_base_y", 0x22e, K::kS8, 0, 1, 1, 0, 0, T::kFaceBaseY, 0, 0},
    {"face_line_option", 0x22f, K::kU8, 0, 1, 1, 0, 0, T::kFaceLineOption, 0, 0},
    {"window_layout_1", 0x230, K::kS16, 0, 4, 2, 0, 0, T::kIndex, kC_Pitch1, 0},
    {"index_33", 0x238, K::kS16, 0, 4, 2, 0, 0, T::kIndex, 33, 0},
    {"window_layout_1_text", 0x240, K::kS16, 0, 4, 2, 0, 0, T::kIndex, kC_TextArea1, 0},
    {"index_93", 0x24c, K::kU8, 0, 1, 1, 0, 0, T::kIndex, 93, 0},
    {"click_icon_frames", 0x24d, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_IconFrames, 0},
    {"click_icon_delay", 0x24e, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_IconDelay, 0},
    {"clear_name_plate", 0x24f, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_NamePlateBare, 0},
    {"index_43", 0x250, K::kS16, 0, 2, 2, 0, 0, T::kIndex, 43, 0},
    {"name_plate_pos", 0x254, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_NamePlatePos, 0},
    {"name_plate_size", 0x258, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_NamePlateSize, 0},
    {"text_area", 0x25c, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_NameTextOffset, 0},
    {"click_icon_pos", 0x268, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_IconPos, 0},
    {"quick_zoom_limit", 0x26e, K::kU8, 0, 1, 1, 0, 0, T::kQuickZoomLimit, 0, 0},
    {"quick_screen_relative", 0x26f, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_QuickOnScreen, 0},
    {"quick_x", 0x270, K::kS16, 0, 16, 4, 0, 0, T::kIndex, kC_QuickX, 0},
    {"quick_y", 0x272, K::kS16, 0, 16, 4, 0, 0, T::kIndex, kC_QuickY, 0},
    {"character_x_percent", 0x2c0, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_CharacterXPercent, 0},
    {"character_x", 0x2c2, K::kS16, 0, 15, 2, 0, 0, T::kCharacterX, kC_CharacterX, 0},
    {"bgm_loop", 0x180, K::kU16, 0, 32, 2, 0, 0, T::kBgmLoop, 0, 0},
    {"loop_se_follows_se", 0x5b8, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_LoopSEFollowsSE, 0},
    {"confirm_panel", 0x610, K::kS16, 0, 4, 2, 0, 0, T::kIndex, kC_ConfirmButtons, 0},
    {"confirm_panel_199", 0x61c, K::kS16, 0, 1, 2, 0, 0, T::kIndex, kC_ConfirmTextTop, 0},
    {"choice_geometry", 0x618, K::kS16, 0, 1, 2, 0, 0, T::kIndex, kC_ChoiceTextY, 0},
    {"index_198", 0x61a, K::kS16, 0, 1, 2, 0, 0, T::kIndex, 198, 0},
    {"text_colour", 0x720, K::kS32, 0, 8, 4, 0, 0, T::kIndex, kC_TextColours, 0},
    {"key_disable", 0x740, K::kU8, 0, 6, 1, 0, 0, T::kKeyDisable, kC_KeyDisable, 0},
    {"choice_centre_y", 0x750, K::kS16, 0, 1, 2, 0, 0, T::kIndex, kC_ChoiceCentre, 0},
    {"choice_left", 0x752, K::kS16, 0, 1, 2, 0, 0, T::kIndex, kC_ChoiceLeft, 0},
    {"choice_spacing", 0x754, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_ChoiceSpacing, 0},
    {"index_192", 0x755, K::kU8, 0, 1, 1, 0, 0, T::kIndex, 192, 0},

    // [SECTION] Save screen and backlog
    {"save_layout", 0x5c0, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_SavePanelW, 0},
    {"save_first_slot", 0x5c4, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_SavePanelX, 0},
    {"save_slot_step", 0x5c8, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_SavePanelStepX, 0},
    {"save_layout_117", 0x5cc, K::kS16, 0, 8, 2, 0, 0, T::kIndex, kC_SaveTextX, 0},
    {"save_option", 0x5dc, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_SaveThumbInPanels, 0},
    {"thumbnail_size", 0x5e0, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_ThumbW, 0},
    {"slot_panel", 0x5e4, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_SaveThumbX, 0},
    {"save_layout_130", 0x5e8, K::kS16, 0, 8, 2, 0, 0, T::kIndex, kC_SaveCloseButton, 0},
    {"slot_columns", 0x5f8, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_SaveColumns, 2},
    {"slot_rows", 0x5f9, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_SaveRows, 5},
    {"save_pages", 0x5fa, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_SavePages, 0},
    {"auto_save_page", 0x5fb, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_AutoSavePage, 0},
    {"quick_save_page", 0x5fc, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_QuickSavePage, 0},
    {"slot_order", 0x5fd, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_SaveColumnsFirst, 0},
    {"slot_panel_options", 0x5fe, K::kU8, 0, 2, 1, 0, 0, T::kIndex, kC_SaveTitleLineBytes, 0},
    {"save_layout_138", 0x6a0, K::kS16, 0, 24, 2, 0, 0, T::kIndex, kC_SaveCopyButton, 0},
    {"slot_text_162", 0x6d0, K::kS16, 0, 3, 4, 0, 0, T::kIndex, kC_SaveTitleX, 0},
    {"slot_text_165", 0x6d2, K::kS16, 0, 3, 4, 0, 0, T::kIndex, kC_SaveTitleY, 0},
    {"slot_panel_option_168", 0x6de, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_SaveTitleSize, 0},
    {"slot_panel_option_169", 0x6df, K::kU8, 0, 1, 1, 0, 0, T::kIndexPair, kC_SaveDateSize, 0},
    {"save_geometry", 0x6e0, K::kS16, 0, 2, 2, 0, 0, T::kIndex, kC_SaveMarkX, 0},
    {"backlog_layout", 0x700, K::kS16, 0, 14, 2, 0, 0, T::kIndex, kC_BacklogBarX, 0},
    {"backlog_option", 0x71c, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_BacklogBlankLines, 0},

    // [SECTION] Default settings and volumes
    {"default_window_opacity", 0x608, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultWindowOpacity, 0},
    {"default_volume", 0x609, K::kU8, 0, 5, 1, 0, 0, T::kIndex, kC_DefaultVolumes, 0},
    {"default_screen_mode", 0x620, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultScreenMode, 0},
    {"default_g66", 0x621, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultRightClick, 0},
    {"default_g63", 0x622, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultKeepVoice, 0},
    {"default_g54", 0x623, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultReadTextColour, 0},
    {"default_g55", 0x624, K::kU8, 0, 1, 1, 0, 0, T::kIndex, 245, 0},
    {"default_g56", 0x625, K::kU8, 0, 1, 1, 0, 0, T::kIndex, 246, 0},
    {"default_sound_global", 0x626, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultSoundGlobal, 0},
    {"default_g48", 0x628, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultWindowRed, 0},
    {"default_g47", 0x629, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultWindowGreen, 0},
    {"default_g46", 0x62a, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultWindowBlue, 0},
    {"default_auto_speed", 0x62b, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultAutoSpeed, 127},
    {"default_text_speed", 0x62c, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultTextSpeed, 100},
    {"default_skip_mode", 0x62d, K::kU8, 0, 1, 1, 0, 0, T::kIndex, kC_DefaultSkipMode, 0},
    {"index_257", 0x630, K::kU8, 0, 16, 1, 0, 0, T::kIndex, kC_Unread257, 256},
    {"default_voice_volume", 0x7e0, K::kU8, 0, 32, 1, 0, 0, T::kIndex, kC_DefaultCharVolumes, 0},

    // [SECTION] Settings-screen items (x0, y0, x1, y1); `items_N[k]` is item N + k
    {"items_0", 0x2f8, K::kRect, 0, 32, 8, 0, 0, T::kItemValid, 0, 0},
    {"voice_key", 0x400, K::kText, 4, 16, 12, 0, 0, T::kVoiceKey, 0, 0},
    {"items_32", 0x404, K::kRect, 0, 16, 12, 0, 0, T::kItemVoice, 32, 0},
    {"mirror_var", 0x4c0, K::kS16, 0, 4, 34, 0, 0, T::kMirrorVar, 0, 0},
    {"items_48", 0x4c2, K::kRect, 0, 16, 8, 4, 34, T::kItemGroup, 48, 0},
    {"items_64", 0x580, K::kRect, 0, 7, 8, 0, 0, T::kItemValid, 64, 0},
    {"item_71", 0x3f8, K::kRect, 0, 1, 8, 0, 0, T::kItemAlways, 71, 0},
    {"item_72", 0x2e0, K::kRect, 0, 1, 8, 0, 0, T::kItemAlways, 72, 0},
    {"items_73", 0x640, K::kRect, 0, 9, 8, 0, 0, T::kItemValid, 73, 0},
    {"items_82", 0x548, K::kRect, 0, 7, 8, 0, 0, T::kItemValid, 82, 0},
    {"items_228", 0x6f0, K::kRect, 0, 2, 8, 0, 0, T::kItemX0, 228, 0},
    {"slider_arrows", 0x688, K::kS16, 0, 6, 2, 0, 0, T::kSliderArrow, 0, 0},
};

// Bytes of one stored value: a rectangle holds four 2-byte values; a text takes its length from
// the field's size, hence 0 here.
size_t KindBytes(ConfigKind kind) {
  switch (kind) {
    case K::kU8:
    case K::kS8: return 1;
    case K::kU16:
    case K::kS16:
    case K::kRect: return 2;  // per rectangle value
    case K::kS32: return 4;
    case K::kText: return 0;
  }
  return 0;
}

}  // namespace

std::span<const ConfigField> ConfigFields() { return kFields; }

// Exact, case-sensitive match on the table name; nullptr when no field has it.
const ConfigField* FindConfigField(std::string_view name) {
  for (const ConfigField& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

// With groups, elements come in runs of groupSize at stride, the runs groupStride apart. items_48
// (0x4c2, stride 8, groups of 4 every 34) puts element 5 at 0x4c2 + 34 + 8 = 0x4ec; the two bytes
// before each group hold a mirror_var element.
size_t ConfigElementOffset(const ConfigField& field, int e) {
  if (field.groupSize == 0) return field.offset + size_t(e) * field.stride;
  return field.offset + size_t(e / field.groupSize) * field.groupStride +
         size_t(e % field.groupSize) * field.stride;
}

size_t ConfigElementSize(const ConfigField& field) {
  if (field.kind == K::kText) return field.size;
  if (field.kind == K::kRect) return 8;
  return KindBytes(field.kind);
}

// Signed 32-bit words accept INT32_MIN up to UINT32_MAX, so -1 and $FFFFFFFF store the same bits.
int64_t ConfigKindMin(ConfigKind kind) {
  switch (kind) {
    case K::kS8: return -128;
    case K::kS16:
    case K::kRect: return -32768;
    case K::kS32: return INT32_MIN;
    default: return 0;
  }
}

int64_t ConfigKindMax(ConfigKind kind) {
  switch (kind) {
    case K::kU8: return 255;
    case K::kS8: return 127;
    case K::kU16: return 65535;
    case K::kS16:
    case K::kRect: return 32767;
    case K::kS32: return UINT32_MAX;  // colours are written as unsigned hexadecimal
    default: return 0;
  }
}

// For a rectangle, part 0..3 picks x0, y0, x1, y1, 2 bytes apart. Signed kinds are sign-extended
// and kU8 and kU16 zero-extended; a kS32 stored as $FFFFFFFF comes back as -1.
int32_t ReadConfigNumber(const uint8_t* file, const ConfigField& field, int e, int part) {
  size_t at = ConfigElementOffset(field, e) + (field.kind == K::kRect ? size_t(part) * 2 : 0);
  uint32_t raw = LoadLe(file + at, KindBytes(field.kind));
  switch (field.kind) {
    case K::kS8: return int8_t(raw);
    case K::kS16:
    case K::kRect: return int16_t(raw);
    default: return int32_t(raw);
  }
}

// Besides the exact size, every text element needs a NUL within its bytes; mute keys are exempt
// since they may fill all four.
bool ConfigImageIsWellFormed(const uint8_t* image, size_t size) {
  if (size != kConfigFileSize) return false;
  for (const ConfigField& f : kFields)
    if (f.kind == K::kText && f.target != T::kVoiceKey)
      for (int e = 0; e < f.count; ++e)
        if (!memchr(image + ConfigElementOffset(f, e), 0, f.size)) return false;
  return true;
}

// Stops at the first NUL or after size bytes; the bytes stay Shift-JIS.
std::string ReadConfigText(const uint8_t* file, const ConfigField& field, int e) {
  const char* p = reinterpret_cast<const char*>(file + ConfigElementOffset(field, e));
  return std::string(p, strnlen(p, field.size));
}

// [SECTION] Description writer

namespace {

// Fields whose meaning is a closed choice: what a description may give them. Every meaning the
// reader gives a stored byte stays within reach: a preset of 4 or more keeps width and height
// alike, a page wait mode other than 0 and 2 acts as 1, a compiler option other than 1 and 2 as 0.
struct ConfigRange {
  const char* name;
  int min, max;
};
// Checked by the description reader after the kind's own range.
constexpr ConfigRange kRanges[] = {
    {"size_preset", 0, 4},      {"page_wait_mode", 0, 2},
    {"compiler_option", 0, 2},  {"resize_mode", 0, 2},         {"sprite_placement", 0, 2},
    {"face_anchor_x", 0, 2},    {"face_anchor_y", 0, 2},       {"save_option", 0, 1},
    {"default_screen_mode", 0, 2}, {"default_skip_mode", 0, 2},
};

// Fields of several like values, any leading part of which may be given.
constexpr const char* kListFields[] = {
    "default_name", "quick_x",  "quick_y",    "character_x", "bgm_loop",   "text_colour",
    "key_disable",  "default_volume", "index_257", "default_voice_volume", "voice_key", "mirror_var",
    "items_0",      "items_32", "items_48",   "items_64",    "items_73",   "items_82",
    "items_228",
};

}  // namespace

// Leaves min and max untouched when the field has no closed range.
bool ConfigFieldRange(const ConfigField& field, int* min, int* max) {
  for (const ConfigRange& r : kRanges)
    if (std::strcmp(r.name, field.name) == 0) {
      *min = r.min;
      *max = r.max;
      return true;
    }
  return false;
}

bool ConfigFieldIsList(const ConfigField& field) {
  for (const char* name : kListFields)
    if (std::strcmp(name, field.name) == 0) return true;
  return false;
}

// Bytes a writer may use: the element's size, cut to end before any other field's element starting
// inside it, less one for the NUL. voice_key[0] at 0x400 meets items_32[0] at 0x404 and keeps all
// 4 bytes with no NUL; a default_name element gets 15.
size_t ConfigTextRoom(const ConfigField& field, int e) {
  const size_t start = ConfigElementOffset(field, e);
  size_t end = start + field.size;
  // The reader may run on into another field's bytes, but a writer must stop before them.
  for (const ConfigField& other : kFields)
    for (int k = 0; k < other.count; ++k)
      if (&other != &field) {
        size_t at = ConfigElementOffset(other, k);
        if (at > start && at < end) end = at;
      }
  // A text ends at its NUL; a mute key is cut to its four bytes and needs none.
  return field.target == T::kVoiceKey ? end - start : end - start - 1;
}

namespace {

// Also strips CR, so CR LF lines read like LF ones; newlines never get here since lines are split
// on them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Whole number: optional "-", then decimal digits or "0x"/"$" and hexadecimal digits, nothing else.
bool ParseNumber(std::string_view s, int64_t* out) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  // "0x" needs a digit after it; a bare "0x" stays decimal and fails on the x. "-$80" gives -128,
  // and a second "-" is refused as a non-digit.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  // At most 12 digits keeps the value far inside int64_t (16^12 = 2^48); the range checks come
  // later.
  if (s.empty() || s.size() > 12) return false;
  int64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
  }
  *out = negative ? -v : v;
  return true;
}

// Always yields at least one part: "" gives one empty part and "1,,2" an empty middle one, which
// the caller reports as a missing value.
std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    parts.push_back(Trim(s.substr(start, comma == std::string_view::npos ? s.npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

namespace {

// Fields written with a playable value when a description leaves them out.
struct LeftOut {
  const char* name;
  const char* value;  // as --fields shows it
};
// Display values only; the filling itself happens in FinishConfigImage.
constexpr LeftOut kLeftOut[] = {
    {"default_volume", "255"},
    {"window_layout", "fits screen"},
    {"font_size", "fits pitch"},
};

// Sizes for size_preset 0..3; 4 and above keep the width and height fields.
constexpr int kPresetSizes[4][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}};

// The window_layout of a game that gives none: three rows of text along the screen's bottom.
std::array<int, 12> DefaultWindowLayout(int width, int height) {
  const int pitchW = std::max(height / 20, 8), pitchH = pitchW * 5 / 4, rows = 3;
  const int windowW = width - 40, windowH = rows * pitchH + 40, textW = windowW - 60;
  return {pitchW, pitchH, std::max(textW / pitchW, 1), rows, windowW, windowH, 20, height - windowH - 10,
          textW, rows * pitchH + 10, 30, 16};
}

// Fills the fields left out with playable values and refuses a layout that cannot show the
// game's text. lineOf: the line each field was set on.
bool FinishConfigImage(std::vector<uint8_t>* image, const std::set<std::pair<const ConfigField*, int>>& assigned,
                       const std::map<const ConfigField*, int>& lineOf, std::string* error) {
  uint8_t* file = image->data();
  // Every name passed below exists in kFields, so the lookup finds a field.
  auto field = [](const char* name) -> const ConfigField& { return *FindConfigField(name); };
  auto number = [&](const char* name, int e = 0) { return ReadConfigNumber(file, field(name), e); };
  auto given = [&](const ConfigField& f, int e) { return assigned.count({&f, e}) != 0; };
  auto set = [&](const ConfigField& f, int e, int v) {
    StoreLe(file + ConfigElementOffset(f, e), KindBytes(f.kind), uint32_t(v));
  };
  // Messages point at the last line that set the field, or name it as left out.
  auto lineText = [&](const ConfigField& f) {
    auto at = lineOf.find(&f);
    return at == lineOf.end() ? std::string(f.name) + " (left out)" : "line " + std::to_string(at->second);
  };
  // Found as the engine's reader finds it: a size_preset left out stores 0 and so means 640 x 480,
  // whatever width and height say.
  const int preset = number("size_preset");
  int width = preset < 4 ? kPresetSizes[preset][0] : number("width");
  int height = preset < 4 ? kPresetSizes[preset][1] : number("height");
  // As in StoreNumber, a size that is not positive becomes 640 x 480.
  if (width <= 0 || height <= 0) width = kPresetSizes[0][0], height = kPresetSizes[0][1];

  const ConfigField& volume = field("default_volume");
  for (int e = 0; e < volume.count; ++e)
    if (!given(volume, e)) set(volume, e, 255);
  const ConfigField& layout = field("window_layout");
  const std::array<int, 12> fallback = DefaultWindowLayout(width, height);
  // Filled element by element, so a layout given partly by indexed lines keeps those and takes the
  // rest from the fallback.
  for (int e = 0; e < layout.count; ++e)
    if (!given(layout, e)) set(layout, e, fallback[size_t(e)]);
  int l[12];
  // All twelve, given or filled, are read back for the checks.
  for (int e = 0; e < 12; ++e) l[e] = number("window_layout", e);
  const ConfigField& font = field("font_size");
  // A font size left out is three quarters of the smaller pitch side, within 1..255: a 24 x 30
  // pitch gives 18.
  if (!given(font, 0)) set(font, 0, std::clamp(std::min(l[0], l[1]) * 3 / 4, 1, 255));

  // What the layout must hold to show text: a pitch, columns and rows, all on the screen.
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  auto fail = [&](const ConfigField& f, const std::string& what) {
    *error = lineText(f) + ": " + what;
    return false;
  };
  // l[0] x l[1] is the pitch, l[2] the columns, l[3] the rows.
  if (l[0] <= 0 || l[1] <= 0 || l[2] <= 0 || l[3] <= 0)
    return fail(layout, "window_layout: the pitch (" + std::to_string(l[0]) + " x " + std::to_string(l[1]) +
                            "), columns (" + std::to_string(l[2]) + ") and rows (" + std::to_string(l[3]) +
                            ") must be above 0, or no text shows");
  // The window, l[4] x l[5] at (l[6], l[7]), must lie wholly on the screen; the sums are widened
  // to 64 bits.
  if (l[6] < 0 || l[7] < 0 || l[4] <= 0 || l[5] <= 0 || int64_t{l[6]} + l[4] > width || int64_t{l[7]} + l[5] > height)
    return fail(layout, "window_layout: the window " + std::to_string(l[4]) + " x " + std::to_string(l[5]) + " at (" +
                            std::to_string(l[6]) + ", " + std::to_string(l[7]) + ") does not lie on the " + size +
                            " screen; the part outside is cut");
  // Text starts at the window position plus the offset (l[10], l[11]) and spans columns x pitch;
  // the 640 x 480 default reaches (578, 446).
  const int64_t textRight = int64_t{l[6]} + l[10] + int64_t{l[0]} * l[2];
  const int64_t textBottom = int64_t{l[7]} + l[11] + int64_t{l[1]} * l[3];
  // Only checked when derive_columns is 0.
  if (number("derive_columns") == 0 && (textRight > width || textBottom > height))
    return fail(layout, "window_layout: " + std::to_string(l[2]) + " columns and " + std::to_string(l[3]) +
                            " rows of " + std::to_string(l[0]) + " x " + std::to_string(l[1]) + " from (" +
                            std::to_string(l[6] + l[10]) + ", " + std::to_string(l[7] + l[11]) + ") reach (" +
                            std::to_string(textRight) + ", " + std::to_string(textBottom) + "), past the " + size +
                            " screen; the text there is cut");
  // A character is the font size x 4 / 3 pixels square (points at 96 dpi); a font a little wider
  // than its pitch still reads, one larger than the pitch itself runs its letters into each other.
  const int points = number("font_size"), pixels = (points * 96 + 36) / 72;
  // The test compares points, not pixels, with each pitch side.
  if (points > l[0] || points > l[1])
    return fail(given(font, 0) ? font : layout,
                "font_size " + std::to_string(points) + " draws characters of " + std::to_string(pixels) +
                    " pixels, more than the pitch of window_layout (" + std::to_string(l[0]) + " x " +
                    std::to_string(l[1]) + "): the letters overlap; write font_size = " +
                    std::to_string(std::min(l[0], l[1])) + " or less, or a larger pitch");
  return true;
}

}  // namespace

const char* ConfigLeftOutValue(const ConfigField& field) {
  for (const LeftOut& l : kLeftOut)
    if (std::strcmp(l.name, field.name) == 0) return l.value;
  return nullptr;
}

// The image starts all zero, so a field never given stores 0. The first error stops reading with
// error set to "line N: ..." and the image partly written.
bool BuildConfigImage(std::string_view description, std::vector<uint8_t>* image,
                      std::string* error) {
  std::map<const ConfigField*, int> lineOf;
  image->assign(kConfigFileSize, 0);
  // An editor's byte-order mark is no part of the first field's name.
  if (description.starts_with("\xEF\xBB\xBF")) description.remove_prefix(3);
  std::set<std::pair<const ConfigField*, int>> assigned;
  int lineNo = 0;
  size_t pos = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (pos < description.size()) {
    size_t end = description.find('\n', pos);
    if (end == std::string_view::npos) end = description.size();
    std::string_view line = Trim(description.substr(pos, end - pos));
    pos = end + 1;
    // Counts every line, blank and comment ones too, so messages match an editor's numbering.
    ++lineNo;
    // Only a line starting with "#" after trimming is a whole comment; a comment after a value is
    // handled per kind below.
    if (line.empty() || line.front() == '#') continue;
    if (!IsUtf8Text(line))
      return fail("this line is not UTF-8: the description is read as UTF-8; save the file as UTF-8 (not "
                  "Shift-JIS)");

    // Split at the first "=", so a text may itself hold "=".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected \"name = value\"");
    std::string_view name = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    int first = 0;
    bool indexed = false;
    if (size_t br = name.find('['); br != std::string_view::npos) {
      if (name.back() != ']') return fail("bad element index in \"" + std::string(name) + "\"");
      int64_t k;
      // The index takes the number syntax ("$A" is 10); the 65535 bound keeps it an int until the
      // count check below.
      if (!ParseNumber(name.substr(br + 1, name.size() - br - 2), &k) || k < 0 || k > 65535)
        return fail("bad element index in \"" + std::string(name) + "\"");
      first = int(k);
      indexed = true;
      name = Trim(name.substr(0, br));
    }
    const ConfigField* field = FindConfigField(name);
    if (!field) return fail("unknown field \"" + std::string(name) + "\"");
    const std::string label =
        std::string(field->name) + (indexed ? "[" + std::to_string(first) + "]" : std::string());
    if (first >= field->count)
      return fail(std::string(field->name) + " has " + std::to_string(field->count) +
                  " elements; index " + std::to_string(first) + " is out of range");
    // Each text of a list takes its own line.
    if (field->count > 1 && !indexed && field->kind == K::kText)
      return fail(std::string(field->name) + " is a list of texts: give one as " + field->name + "[k]");

    std::vector<std::pair<int, std::vector<int64_t>>> numbers;  // element, values
    std::string text;
    if (field->kind == K::kText) {
      if (!value.empty() && value.front() == '"') {
        // The text ends at the quote that only blanks or a comment follow.
        size_t close = std::string_view::npos;
        // The closing quote is the first one followed only by blanks or a "#": "say "hi"" # note
        // yields say "hi".
        for (size_t q = value.find('"', 1); q != std::string_view::npos; q = value.find('"', q + 1)) {
          std::string_view rest = Trim(value.substr(q + 1));
          if (rest.empty() || rest.front() == '#') {
            close = q;
            break;
          }
        }
        if (close == std::string_view::npos) {
          size_t q = value.find('"', 1);
          if (q == std::string_view::npos)
            return fail(label + ": the text opens with \" but never closes; write " + label + " = " +
                        std::string(value) + "\"");
          return fail(label + ": after the closing \" comes \"" + std::string(Trim(value.substr(q + 1))) +
                      "\"; put it inside the quotes, or after a \"#\" as a comment");
        }
        value = value.substr(1, close - 1);
      } else if (size_t hash = value.find('#'); hash != std::string_view::npos &&
                                                (hash == 0 || value[hash - 1] == ' ' || value[hash - 1] == '\t')) {
        value = Trim(value.substr(0, hash));  // a comment; a "#" of the text itself needs quotes
      }
      text = Utf8ToSjis(value);
      // Accepted only when converting back gives the original UTF-8 exactly.
      if (SjisToUtf8(text) != value)
        return fail(label + ": the text has a character Shift-JIS cannot hold, and the game's texts are "
                    "Shift-JIS; leave it out or write another");
      size_t room = ConfigTextRoom(*field, first);
      // The limit counts Shift-JIS bytes, after conversion.
      if (text.size() > room)
        return fail(std::string(field->name) + " holds at most " + std::to_string(room) +
                    " bytes of Shift-JIS; this text has " + std::to_string(text.size()));
      // A NUL inside would end the text early when read.
      if (text.find('\0') != std::string::npos) return fail("text holds a NUL");
    } else {
      // How a number is written, said where one is missing.
      const std::string form =
          "write a number in decimal, or in hexadecimal after \"$\" or \"0x\"" +
          std::string(field->target == T::kIndex && field->index == kC_TextColours
                          ? ", a colour as $AARRGGBB ($FFFFFFFF is opaque white)"
                          : "");
      // A value that is only a comment counts as missing, with the hint how to write one.
      if (size_t hash = value.find('#'); hash != std::string_view::npos && Trim(value.substr(0, hash)).empty())
        return fail(label + ": no value before the \"#\", which begins a comment; " + form);
      const bool hadComment = value.find('#') != std::string_view::npos;
      // Everything from the first "#" on is dropped.
      value = Trim(value.substr(0, value.find('#')));  // no number holds a "#"
      std::vector<std::string_view> parts = SplitCommas(value);
      // A rectangle element takes four values: x0, y0, x1, y1.
      size_t per = field->kind == K::kRect ? 4 : 1;
      if (parts.size() % per != 0)
        return fail(std::string(field->name) + " takes " + std::to_string(per) +
                    " values per element");
      size_t elements = parts.size() / per;
      if (indexed && elements != 1)
        return fail(std::string(field->name) + "[" + std::to_string(first) + "] takes " +
                    std::to_string(per) + (per == 1 ? " value" : " values"));
      if (first + elements > field->count)
        return fail(std::string(field->name) + " has only " + std::to_string(field->count) +
                    " elements");
      // Outside list fields, an unindexed line must give every element; a list field may give any
      // leading part, so quick_x = 10, 20 sets elements 0 and 1 only.
      if (!indexed && field->count > 1 && elements != field->count && !ConfigFieldIsList(*field))
        return fail(std::string(field->name) + " takes " + std::to_string(field->count * per) +
                    " values (see mkconfig --fields); write all of them, or one as " + field->name +
                    "[k] = v");
      int low = 0, high = 0;
      const bool ranged = ConfigFieldRange(*field, &low, &high);
      for (size_t e = 0; e < elements; ++e) {
        std::vector<int64_t> vals;
        for (size_t i = 0; i < per; ++i) {
          int64_t v;
          std::string_view part = parts[e * per + i];
          if (part.empty())
            return fail(label + ": a value is missing" + (hadComment ? " (a \"#\" begins a comment)" : "") + "; " + form);
          if (!ParseNumber(part, &v)) return fail("\"" + std::string(part) + "\" is not a number");
          // First the kind's range, then any closed choice: resize_mode reads "0, 1 or 2",
          // save_option "0 or 1", size_preset "0 to 4".
          if (v < ConfigKindMin(field->kind) || v > ConfigKindMax(field->kind))
            return fail(std::to_string(v) + " is out of range for " + field->name + " (" +
                        std::to_string(ConfigKindMin(field->kind)) + " to " +
                        std::to_string(ConfigKindMax(field->kind)) + ")");
          if (ranged && (v < low || v > high)) {
            std::string choices = std::to_string(low) + " to " + std::to_string(high);
            if (high - low == 1) choices = std::to_string(low) + " or " + std::to_string(high);
            if (high - low == 2)
              choices = std::to_string(low) + ", " + std::to_string(low + 1) + " or " + std::to_string(high);
            return fail(std::string(field->name) + " is " + choices + ", not " + std::to_string(v) +
                        " (see mkconfig --fields)");
          }
          vals.push_back(v);
        }
        numbers.emplace_back(first + int(e), std::move(vals));
      }
    }

    uint8_t* file = image->data();
    // Only the latest line per field is kept, for FinishConfigImage's messages.
    lineOf[field] = lineNo;
    if (field->kind == K::kText) {
      if (!assigned.insert({field, first}).second)
        return fail(std::string(field->name) + " is set twice");
      uint8_t* at = file + ConfigElementOffset(*field, first);
      // Clearing the whole element first leaves a NUL after the text, except a mute key filling
      // its four bytes.
      memset(at, 0, field->size);
      memcpy(at, text.data(), text.size());
      continue;
    }
    for (auto& [e, vals] : numbers) {
      // Checked per element: quick_x = 1, 2 followed by quick_x[1] = 3 fails on element 1.
      if (!assigned.insert({field, e}).second)
        return fail(std::string(field->name) + "[" + std::to_string(e) + "] is set twice");
      size_t at = ConfigElementOffset(*field, e);
      size_t bytes = KindBytes(field->kind);
      // Rectangle values go 2 bytes apart, x0 first; other kinds write one value.
      for (size_t i = 0; i < vals.size(); ++i)
        StoreLe(file + at + i * bytes, bytes, uint32_t(vals[i]));
    }
  }
  // Runs only once every line has been accepted.
  return FinishConfigImage(image, assigned, lineOf, error);
}

// [SECTION] Reading an image into the engine state

std::array<ConfigItem, kConfigItemCount> gConfigItemTable;
std::array<int32_t, kKeyLockCount> gKeyDisable;
int32_t gFaceAnchorModeX;
int32_t gFaceAnchorModeY;
int32_t gFaceBaseX;
int32_t gFaceBaseY;
int32_t gFaceRestoresLine;
int32_t gQuickButtonZoomLimit;
// Read by StoreItem for items_48; mirror_var precedes items_48 in kFields, so these are set by
// then.
std::array<int32_t, 4> gSettingMirrorVars;
std::array<int32_t, 6> gSliderArrowOffsets;

namespace {


// A default name fills both the current and the default name; mute keys are stored upper-cased;
// other targets are ignored.
void StoreText(const ConfigField& f, int e, std::string text) {
  switch (f.target) {
    case T::kTitle: gConfigTitle = std::move(text); break;
    case T::kCaption: gWindowCaption = std::move(text); break;
    case T::kRegistryKey: gRegistryKey = std::move(text); break;
    case T::kRegistrySection: gRegistrySection = std::move(text); break;
    case T::kDefaultName:
      gPlayerNames[e] = text;
      gDefaultPlayerNames[e] = std::move(text);
      break;
    case T::kExtraText: gConfigExtraText = std::move(text); break;
    case T::kVoiceKey: gVoiceMuteKeys[e] = SjisUpper(text); break;
    default: break;
  }
}

// The item number is f.index + e. Only its target's rule makes an item a button (kind 1);
// otherwise it keeps the kind ApplyConfigImage reset.
void StoreItem(const ConfigField& f, int e, const uint8_t* image) {
  ConfigItem& item = gConfigItemTable[f.index + e];
  item.x0 = ReadConfigNumber(image, f, e, 0);
  item.y0 = ReadConfigNumber(image, f, e, 1);
  item.x1 = ReadConfigNumber(image, f, e, 2);
  item.y1 = ReadConfigNumber(image, f, e, 3);
  // All four coordinates must be above 0; a rectangle with any 0 counts as absent.
  bool valid = item.x0 > 0 && item.y0 > 0 && item.x1 > 0 && item.y1 > 0;
  bool button = false;
  switch (f.target) {
    case T::kItemValid: button = valid; break;
    case T::kItemVoice:
      // Needs the mute key, read earlier since voice_key precedes items_32 in the table; a key
      // without a shown item is dropped.
      button = valid && !gVoiceMuteKeys[e].empty();
      if (!button) gVoiceMuteKeys[e].clear();
      break;
    // One mirror variable per group of four: items_48[5] checks gSettingMirrorVars[1].
    case T::kItemGroup: button = valid && gSettingMirrorVars[e / 4] != 0; break;
    case T::kItemAlways: button = true; break;
    // Only x0 matters, and a negative x0 counts too.
    case T::kItemX0: button = item.x0 != 0; break;
    default: break;
  }
  if (button) item.kind = 1;
}

void StoreNumber(const ConfigField& f, int e, int32_t v) {
  switch (f.target) {
    case T::kIndex: gGameConfig[f.index + e] = v; break;
    case T::kIndexPair: gGameConfig[f.index] = gGameConfig[f.index + 1] = v; break;
    case T::kGameWidth: gGameWidth = v; break;
    case T::kGameHeight: gGameHeight = v; break;
    // width and height precede size_preset in the table, so a preset of 4 or more keeps them,
    // while 0..3 override them.
    case T::kSizePreset:
      if (v >= 0 && v < 4) {
        gGameWidth = kPresetSizes[v][0];
        gGameHeight = kPresetSizes[v][1];
      }
      // A size that is not positive would divide by zero everywhere: use the smallest preset,
      // before anything is computed from it.
      if (gGameWidth <= 0 || gGameHeight <= 0) {
        gGameWidth = kPresetSizes[0][0];
        gGameHeight = kPresetSizes[0][1];
      }
      break;
    case T::kResizeMode: gGameConfig[f.index] = gWindowResizeMode = v; break;
    // Percent of the screen height: 80 with height 480 gives 384; the size fields come earlier in
    // the table.
    case T::kBaseLine: gGameConfig[f.index] = int32_t(int64_t(v) * gGameHeight / 100); break;
    case T::kFaceAnchorModeX: gFaceAnchorModeX = v; break;
    case T::kFaceAnchorModeY: gFaceAnchorModeY = v; break;
    case T::kFaceBaseX: gFaceBaseX = v; break;
    case T::kFaceBaseY: gFaceBaseY = v; break;
    case T::kFaceLineOption: gFaceRestoresLine = v; break;
    case T::kQuickZoomLimit: gQuickButtonZoomLimit = v; break;
    case T::kCharacterX:
      // With character_x_percent 1, a percentage of the width: 50 on 640 gives 320; that flag
      // precedes character_x in the table.
      gGameConfig[f.index + e] =
          gGameConfig[kC_CharacterXPercent] == 1 ? int32_t(int64_t(v) * gGameWidth / 100) : v;
      break;
    // Kept to 16 bits.
    case T::kBgmLoop: gBgmLoopPoints[e] = uint16_t(v); break;
    case T::kKeyDisable: gGameConfig[f.index + e] = gKeyDisable[e] = v; break;
    case T::kMirrorVar: gSettingMirrorVars[e] = v; break;
    case T::kSliderArrow: gSliderArrowOffsets[e] = v; break;
    default: break;
  }
}

}  // namespace

// Clears gGameConfig and the item table, then applies every field in table order, which later
// fields rely on: the size before base line and character x, voice keys and mirror variables
// before their items.
void ApplyConfigImage(const uint8_t* image) {
  gGameConfig.fill(0);
  gConfigItemTable.fill(ConfigItem{});
  for (const ConfigField& f : kFields) {
    for (int e = 0; e < f.count; ++e) {
      if (f.kind == K::kText) {
        StoreText(f, e, ReadConfigText(image, f, e));
      } else if (f.kind == K::kRect) {
        StoreItem(f, e, image);
      } else {
        int32_t v = ReadConfigNumber(image, f, e);
        // A stored 0 means zeroAs where one is given, so 0 itself cannot be chosen: slot_columns 0
        // reads 2, default_text_speed 0 reads 100, and index_257 gets 256, which its byte could
        // not hold.
        if (v == 0 && f.zeroAs != 0) v = f.zeroAs;
        StoreNumber(f, e, v);
      }
    }
  }
}

// [SECTION] Reset for the tests

void ResetConfigFileState() {
  // Clears only the globals defined in this file; gGameConfig and the texts stay as they are.
  gConfigItemTable = {};
  gKeyDisable.fill(0);
  gFaceAnchorModeX = gFaceAnchorModeY = gFaceBaseX = gFaceBaseY = gFaceRestoresLine = 0;
  gQuickButtonZoomLimit = 0;
  gSettingMirrorVars.fill(0);
  gSliderArrowOffsets.fill(0);
}
