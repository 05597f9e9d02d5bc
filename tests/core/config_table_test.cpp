// The configuration file's field table, the reading of an image into the engine state, and the
// description writer. Images are built by hand from the file layout (the independent check) and
// by the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Global.h"

namespace {

struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kConfigFileSize, 0);
  void U8(size_t at, uint8_t v) { bytes.at(at) = v; }
  void U16(size_t at, uint16_t v) {
    bytes.at(at) = uint8_t(v);
    bytes.at(at + 1) = uint8_t(v >> 8);
  }
  void U32(size_t at, uint32_t v) {
    U16(at, uint16_t(v));
    U16(at + 2, uint16_t(v >> 16));
  }
  void Text(size_t at, const std::string& s) { memcpy(&bytes.at(at), s.data(), s.size()); }
  void Rect(size_t at, int x0, int y0, int x1, int y1) {
    U16(at, uint16_t(x0));
    U16(at + 2, uint16_t(y0));
    U16(at + 4, uint16_t(x1));
    U16(at + 6, uint16_t(y1));
  }
  void Apply() { ApplyConfigImage(bytes.data()); }
};

std::vector<uint8_t> Build(const std::string& description) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(BuildConfigImage(description, &image, &error)) << error;
  return image;
}

}  // namespace

// Every element lies inside the file and no two elements share a byte: a mistyped offset in the
// table shows up here, not as a silently wrong setting. The one overlap the layout has: the unused
// extra text (0x100, 256 bytes) runs over the music loop table at 0x180.
TEST(ConfigTable, FieldsFitTheFileAndNeverOverlap) {
  std::vector<int> owner(kConfigFileSize, -1);
  std::set<std::string> names;
  int fieldNo = 0;
  for (const ConfigField& f : ConfigFields()) {
    EXPECT_TRUE(names.insert(f.name).second) << "duplicate name " << f.name;
    EXPECT_EQ(FindConfigField(f.name), &f);
    for (int e = 0; e < f.count; ++e) {
      size_t at = ConfigElementOffset(f, e);
      size_t size = ConfigElementSize(f);
      ASSERT_LE(at + size, kConfigFileSize) << f.name << "[" << e << "]";
      for (size_t b = at; b < at + size; ++b) {
        if (std::string(f.name) == "extra_text" && b >= 0x180) continue;
        EXPECT_EQ(owner[b], -1) << f.name << "[" << e << "] overlaps field "
                                << (owner[b] >= 0 ? ConfigFields()[owner[b]].name : "")
                                << " at byte " << b;
        owner[b] = fieldNo;
      }
    }
    ++fieldNo;
  }
  EXPECT_EQ(FindConfigField("no_such_field"), nullptr);
}

TEST(ConfigTable, SizePresetAndValuesComputedFromTheGameSize) {
  struct Case {
    int preset, wordW, wordH;
    int width, height;
    int baseLineByte, baseLine;  // index 202 = byte x height / 100
    int percent, charX, charXStored;
  } cases[] = {
      {0, 1000, 900, 640, 480, 50, 240, 0, 50, 50},
      {1, 1000, 900, 800, 600, 80, 480, 1, 50, 400},
      {2, 0, 0, 1024, 768, 100, 768, 1, 25, 256},
      {3, 0, 0, 1280, 720, 10, 72, 2, 33, 33},  // only a flag of exactly 1 means percent
      {4, 1000, 900, 1000, 900, 50, 450, 1, 10, 100},
      {255, 320, 200, 320, 200, 255, 510, 0, -5, -5},
  };
  for (const Case& c : cases) {
    Image img;
    img.U16(0x200, uint16_t(c.wordW));
    img.U16(0x202, uint16_t(c.wordH));
    img.U8(0x208, uint8_t(c.preset));
    img.U8(0x22a, uint8_t(c.baseLineByte));
    img.U8(0x2c0, uint8_t(c.percent));
    img.U16(0x2c2 + 2 * 14, uint16_t(c.charX));
    img.Apply();
    SCOPED_TRACE("preset " + std::to_string(c.preset));
    EXPECT_EQ(gGameWidth, c.width);
    EXPECT_EQ(gGameHeight, c.height);
    EXPECT_EQ(gGameConfig[kC_AnchorBase], c.baseLine);
    EXPECT_EQ(gGameConfig[kC_CharacterXPercent], c.percent);
    EXPECT_EQ(gGameConfig[kC_CharacterX + 14], c.charXStored);
  }
}

TEST(ConfigTable, ZeroReplacementsAndKinds) {
  // An all-zero file: only the replaced fields are not 0.
  Image zero;
  zero.Apply();
  EXPECT_EQ(gGameConfig[kC_SaveColumns], 2);    // slot columns
  EXPECT_EQ(gGameConfig[kC_SaveRows], 5);    // slot rows
  EXPECT_EQ(gGameConfig[kC_SavePages], 0);    // save pages: replaced by the save code, not here
  EXPECT_EQ(gGameConfig[kC_ChoiceSpacing], 0);    // choice spacing: likewise
  EXPECT_EQ(gGameConfig[kC_DefaultAutoSpeed], 127);  // automatic-mode speed
  EXPECT_EQ(gGameConfig[kC_DefaultTextSpeed], 100);  // text speed
  for (int k = 0; k < 16; ++k) EXPECT_EQ(gGameConfig[kC_Unread257 + k], 256) << k;

  Image img;
  img.U8(0x5f8, 3);
  img.U8(0x5f9, 4);
  img.U8(0x62b, 1);
  img.U8(0x62c, 255);
  img.U8(0x630 + 15, 7);
  img.U8(0x22d, 0xF6);            // signed byte -10
  img.U8(0x22e, 0x7F);            // signed byte 127
  img.U8(0x22b, 0xFF);            // unsigned byte
  img.U16(0x210, 0xFFFE);         // signed word -2
  img.U16(0x180 + 2 * 31, 0xFFFF);  // unsigned word (music loop point)
  img.U32(0x720 + 4 * 7, 0x80FF8040u);
  img.U8(0x6df, 9);               // stored in two indices
  img.U8(0x20f, 2);               // resize mode: index and variable
  img.U8(0x740 + 5, 1);           // last key lock
  img.U8(0x26e, 40);
  img.U16(0x4c0 + 34 * 3, uint16_t(-5));  // signed mirror id
  img.U16(0x692, 0x8000);         // last slider arrow offset
  img.Apply();
  EXPECT_EQ(gGameConfig[kC_SaveColumns], 3);
  EXPECT_EQ(gGameConfig[kC_SaveRows], 4);
  EXPECT_EQ(gGameConfig[kC_DefaultAutoSpeed], 1);
  EXPECT_EQ(gGameConfig[kC_DefaultTextSpeed], 255);
  EXPECT_EQ(gGameConfig[kC_Unread257 + 15], 7);
  EXPECT_EQ(gFaceBaseX, -10);
  EXPECT_EQ(gFaceBaseY, 127);
  EXPECT_EQ(gFaceAnchorModeX, 255);
  EXPECT_EQ(gGameConfig[kC_Pitch], -2);
  EXPECT_EQ(gBgmLoopPoints[31], 65535);
  EXPECT_EQ(uint32_t(gGameConfig[kC_TextColours + 7]), 0x80FF8040u);
  EXPECT_EQ(gGameConfig[kC_SaveDateSize], 9);
  EXPECT_EQ(gGameConfig[kC_SaveTimeSize], 9);
  EXPECT_EQ(gGameConfig[kC_ResizeMode], 2);
  EXPECT_EQ(gWindowResizeMode, 2);
  EXPECT_EQ(gGameConfig[kC_KeyDisable + 5], 1);
  EXPECT_EQ(gKeyDisable[kLockPages], 1);
  EXPECT_EQ(gQuickButtonZoomLimit, 40);
  EXPECT_EQ(gSettingMirrorVars[3], -5);
  EXPECT_EQ(gSliderArrowOffsets[5], -32768);
}

TEST(ConfigTable, TextsEndAtTheirNulOrTheirField) {
  Image img;
  img.Text(0x000, std::string(64, 'T'));  // no NUL: the title is the whole field
  img.Text(0x040, "Caption");
  img.Text(0x080, std::string(32, 'K'));
  img.Text(0x0c0 + 16 * 3, std::string(16, 'N'));
  img.Text(0x100, std::string(128, 'X'));  // the extra text runs on into the music loop table
  img.U16(0x180, 0x4141);
  img.U16(0x182, 0x0042);
  img.Apply();
  EXPECT_EQ(gConfigTitle, std::string(64, 'T'));
  EXPECT_EQ(gWindowCaption, "Caption");
  EXPECT_EQ(gRegistryKey, std::string(32, 'K'));
  EXPECT_EQ(gRegistrySection, "");
  EXPECT_EQ(gDefaultPlayerNames[3], std::string(16, 'N'));
  EXPECT_EQ(gPlayerNames[3], std::string(16, 'N'));
  EXPECT_EQ(gDefaultPlayerNames[0], "");
  EXPECT_EQ(gConfigExtraText, std::string(128, 'X') + "AAB");
  EXPECT_EQ(gBgmLoopPoints[0], 0x4141);
}

TEST(ConfigTable, SettingsItems) {
  Image img;
  img.Rect(0x2f8 + 8 * 3, 10, 20, 30, 40);   // item 3: valid
  img.Rect(0x2f8 + 8 * 4, 10, 20, 30, 0);    // item 4: y1 0, not a button
  img.Text(0x400, "abcd");                   // voice key 0 with a valid rectangle
  img.Rect(0x404, 1, 1, 2, 2);
  img.Text(0x400 + 12, "ef");                // voice key 1 with y1 0: key dropped
  img.Rect(0x404 + 12, 1, 1, 2, 0);
  img.Rect(0x404 + 24, 1, 1, 2, 2);          // item 34: valid but no key
  img.U16(0x4c0 + 34, 1234);                 // group 1 names a variable
  img.Rect(0x4c2 + 34 + 8 * 2, 5, 5, 9, 9);  // item 48 + 4 + 2
  img.Rect(0x4c2 + 8 * 2, 5, 5, 9, 9);       // item 50: group 0 has no variable
  img.Rect(0x2e0, 0, 0, 0, 0);               // item 72: always a button
  img.Rect(0x6f0, 3, 0, 0, 0);               // item 228: x0 not 0 is enough
  img.Rect(0x6f8, 0, 5, 5, 5);               // item 229: x0 0
  img.Rect(0x548 + 8 * 6, 7, 7, 8, 8);       // item 88
  img.Rect(0x580, -1, 7, 8, 8);              // item 64: negative x0
  img.Apply();
  struct Case {
    int item, kind;
  } cases[] = {{3, 1}, {4, 0}, {32, 1}, {33, 0}, {34, 0}, {54, 1}, {50, 0}, {72, 1},
               {71, 1}, {228, 1}, {229, 0}, {88, 1}, {64, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(gConfigItemTable[c.item].kind, c.kind) << c.item;
  EXPECT_EQ(gConfigItemTable[3].x1, 30);
  EXPECT_EQ(gConfigItemTable[64].x0, -1);
  EXPECT_EQ(gVoiceMuteKeys[0], "ABCD");
  EXPECT_EQ(gVoiceMuteKeys[1], "");
  EXPECT_EQ(gVoiceMuteKeys[2], "");
  EXPECT_EQ(gSettingMirrorVars[1], 1234);
}

// The writer puts each named value where the file layout says (offsets written out by hand here).
TEST(ConfigWriter, WritesAtTheLayoutsOffsets) {
  std::vector<uint8_t> image = Build(
      "# a comment\n"
      "\n"
      "title = \"  Dawn Garden  \"\n"
      "default_name[1] = \xe5\xa4\xaa\xe9\x83\x8e\n"  // 太郎
      "voice_key[15] = abcd\n"
      "width = 1000\nheight = 700\n"
      "size_preset = 4\n"
      "face_base_x = -10\n"
      "quick_x[2] = -2\n"
      "quick_y = 1, 2, 3\n"
      "text_colour[7] = $80FF8040\n"
      "text_colour[0] = 0xFFFFFFFF\n"
      "bgm_loop[31] = 65535\n"
      "items_48[5] = 1, 2, 300, 400\n"
      "mirror_var[1] = 1234\r\n");
  ASSERT_EQ(image.size(), kConfigFileSize);
  auto at = [&](size_t i) { return int(image[i]); };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[0]), 16), "  Dawn Garden  " + std::string(1, '\0'));
  EXPECT_EQ(at(0x0d0), 0x91);  // 太 in Shift-JIS is 91 BE, 郎 is 98 59
  EXPECT_EQ(at(0x0d1), 0xBE);
  EXPECT_EQ(at(0x0d2), 0x98);
  EXPECT_EQ(at(0x0d3), 0x59);
  EXPECT_EQ(at(0x0d4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[0x400 + 12 * 15]), 4), "abcd");
  EXPECT_EQ(at(0x200), 0xE8);
  EXPECT_EQ(at(0x201), 0x03);
  EXPECT_EQ(at(0x208), 4);
  EXPECT_EQ(at(0x22d), 0xF6);
  EXPECT_EQ(at(0x278), 0xFE);
  EXPECT_EQ(at(0x279), 0xFF);
  EXPECT_EQ(at(0x272), 1);
  EXPECT_EQ(at(0x276), 2);
  EXPECT_EQ(at(0x27a), 3);
  EXPECT_EQ(at(0x73c), 0x40);
  EXPECT_EQ(at(0x73f), 0x80);
  EXPECT_EQ(at(0x720), 0xFF);
  EXPECT_EQ(at(0x1be), 0xFF);
  EXPECT_EQ(at(0x1bf), 0xFF);
  // items_48[5] is group 1, element 1: 0x4c2 + 34 + 8.
  EXPECT_EQ(at(0x4ec), 1);
  EXPECT_EQ(at(0x4ee), 2);
  EXPECT_EQ(at(0x4f0), 300 & 0xFF);
  EXPECT_EQ(at(0x4f1), 300 >> 8);
  EXPECT_EQ(at(0x4f2), 400 & 0xFF);
  EXPECT_EQ(at(0x4e2), 1234 & 0xFF);

  ApplyConfigImage(image.data());
  EXPECT_EQ(gConfigTitle, "  Dawn Garden  ");
  EXPECT_EQ(gDefaultPlayerNames[1], "\x91\xBE\x98\x59");
  EXPECT_EQ(gGameWidth, 1000);
  EXPECT_EQ(gGameConfig[kC_QuickX + 2], -2);
  EXPECT_EQ(gGameConfig[kC_QuickY + 2], 3);
  EXPECT_EQ(gConfigItemTable[53].kind, 1);
  EXPECT_EQ(gConfigItemTable[53].y1, 400);
  EXPECT_EQ(gVoiceMuteKeys[15], "");  // its item 47 is not valid
}

TEST(ConfigWriter, RejectsBadDescriptionsWithTheLineNumber) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"title = a\nno_such = 1\n", "line 2: unknown field \"no_such\""},
      {"font_size = 256", "line 1: 256 is out of range for font_size (0 to 255)"},
      {"face_base_x = -129", "line 1: -129 is out of range"},
      {"width = 32768", "line 1: 32768 is out of range"},
      {"bgm_loop[0] = -1", "line 1: -1 is out of range"},
      {"text_colour[0] = 0x100000000", "line 1: 4294967296 is out of range"},
      {"font_size = 12px", "line 1: \"12px\" is not a number"},
      {"font_size =", "line 1: font_size: a value is missing; write a number in decimal, or in hexadecimal after"},
      {"just words", "line 1: expected \"name = value\""},
      {"quick_x[16] = 1", "line 1: quick_x has 16 elements; index 16 is out of range"},
      {"quick_x[x] = 1", "line 1: bad element index"},
      {"quick_x[1] = 1, 2", "line 1: quick_x[1] takes 1 value"},
      {"items_0[0] = 1, 2, 3", "line 1: items_0 takes 4 values per element"},
      {"key_disable = 1, 1, 1, 1, 1, 1, 1", "line 1: key_disable has only 6 elements"},
      {"\n\nfont_size = 1\nfont_size = 2", "line 4: font_size[0] is set twice"},
      {"quick_x = 1, 2\nquick_x[1] = 5", "line 2: quick_x[1] is set twice"},
      {"registry_key = 0123456789012345678901234567890123",
       "line 1: registry_key holds at most 31 bytes of Shift-JIS; this text has 34"},
      {"voice_key[0] = abcde", "line 1: voice_key holds at most 4 bytes"},
      {"extra_text = \"" + std::string(128, 'x') + "\"", "line 1: extra_text holds at most 127 bytes"},
      {"default_name = x", "line 1: default_name is a list of texts"},
      {"title = \xc3\xa9t\xc3\xa9", "line 1: title: the text has a character Shift-JIS cannot hold"},  // été
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(BuildConfigImage(c.text, &image, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n  got: " << error;
  }
}
