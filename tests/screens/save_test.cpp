// The common save data: its byte layout, the merge against the file on disk, and what a damaged
// file does at start-up and at the next write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include <cstdlib>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "game/Main.h"
#include "game/Main_state.h"
#include "kit/FileWrite.h"
#include "kit/Registry.h"
#include "present/Characters.h"
#include "present/Makescr.h"
#include "present/Text.h"
#include "present/Win.h"
#include "screens/Save.h"
#include "screens/SaveScreen.h"
#include "screens/SaveScreen_state.h"
#include "screens/Save_state.h"
#include "script/Bytecode.h"
#include "script/Script.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLV_ASAN 1
#endif
#endif
#ifdef TOLV_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

constexpr int kFreeS = 123;  // an S index the engine leaves to scripts

namespace fs = std::filesystem;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

class CommonData : public ::testing::Test {
 protected:
  Sandbox sandbox_{"save"};  // the game folder and the working folder
  const fs::path root_ = sandbox_.root();
  std::vector<std::string> reports;
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    fs::create_directories(root_ / "save");
    gSaveDir = "save";
    SetReportSink([this](int, std::string_view text) { reports.emplace_back(text); });
    Clear();
    gGameConfig.fill(0);
    gSystemVars.fill(0);
  }
  void TearDown() override {
    SetReportSink(nullptr);
  }
  static void Clear() {
    gReadTextBits.fill(0);
    gSeenBits.fill(0);
    gSpareCommonBits.fill(0);
    gFlagE.fill(0);
    gSettings.fill(0);
    gVarB.fill(0);
  }
  fs::path File() const { return root_ / "save" / "save00.sav"; }
};

// Every block at its offset, the checksum a known answer over the first 68625 bytes, and the
// common B part after it (outside the checksum).
TEST_F(CommonData, WritesTheKnownLayout) {
  gReadTextBits[0] = 0x01;
  gSeenBits[1] = 0x80;
  gSpareCommonBits[511] = 0x02;
  gFlagE[124] = 0x10;
  gSettings[kG_Scripts] = -1;
  gSettings.back() = 0x01020304;
  gVarB[19999] = 7;  // not common
  gVarB[kVarBCommonFirst] = 0xAB;
  gVarB.back() = 0xCD;
  ASSERT_TRUE(SaveCommonData());
  const std::vector<uint8_t> b = ReadBytes(File());
  ASSERT_EQ(b.size(), 78629u);
  EXPECT_EQ(U32(b, 0), 0u);
  EXPECT_EQ(b[4], 0x01);
  EXPECT_EQ(b[65541], 0x80);
  EXPECT_EQ(b[68099], 0x02);
  EXPECT_EQ(b[68224], 0x10);
  EXPECT_EQ(U32(b, 68225), 0xFFFFFFFFu);
  EXPECT_EQ(U32(b, 68621), 0x01020304u);
  EXPECT_EQ(U32(b, 68625), 0x1EF2B970u);
  EXPECT_EQ(b[68629], 0xAB);
  EXPECT_EQ(b[78628], 0xCD);
  size_t nonZero = 0;
  for (uint8_t x : b) nonZero += x != 0;
  EXPECT_EQ(nonZero, 5u + 4 + 3 + 4 + 2);  // the bytes set above, nothing else

  // Read back into cleared memory: the same values.
  Clear();
  LoadGame(0);
  EXPECT_EQ(gReadTextBits[0], 0x01);
  EXPECT_EQ(gSeenBits[1], 0x80);
  EXPECT_EQ(gSpareCommonBits[511], 0x02);
  EXPECT_EQ(gFlagE[124], 0x10);
  EXPECT_EQ(gSettings[kG_Scripts], -1);
  EXPECT_EQ(gSettings.back(), 0x01020304);
  EXPECT_EQ(gVarB[kVarBCommonFirst], 0xAB);
  EXPECT_EQ(gVarB[19999], 0);
}

// A save merges the flags of the file with memory's, SaveCommonData writes memory's exactly; the
// reserved word survives both; the G bank and the common B part are copied either way. Loading
// ORs the file's flags into memory.
TEST_F(CommonData, SaveMergesFlagsAndCommonSaveReplacesThem) {
  gReadTextBits[10] = 0x0F;
  gFlagE[3] = 0x01;
  ASSERT_TRUE(SaveCommonData());
  std::vector<uint8_t> b = ReadBytes(File());
  b[0] = 0xEF, b[1] = 0xBE, b[2] = 0xAD, b[3] = 0xDE;
  WriteBytes(File(), b);

  Clear();
  gReadTextBits[10] = 0xF0;
  gSettings[kG_Scripts + 5] = 9;
  SaveGame(0);
  b = ReadBytes(File());
  EXPECT_EQ(U32(b, 0), 0xDEADBEEFu);
  EXPECT_EQ(b[4 + 10], 0xFF);
  EXPECT_EQ(b[68100 + 3], 0x01);
  EXPECT_EQ(U32(b, 68225 + 20), 9u);

  gReadTextBits[20] = 0x01;
  LoadGame(0);  // ORs 0xFF into 0xF0, E3 comes back
  EXPECT_EQ(gReadTextBits[10], 0xFF);
  EXPECT_EQ(gReadTextBits[20], 0x01);
  EXPECT_EQ(gFlagE[3], 0x01);

  gReadTextBits[10] = 0x00;
  gFlagE[3] = 0;
  ASSERT_TRUE(SaveCommonData());
  b = ReadBytes(File());
  EXPECT_EQ(U32(b, 0), 0xDEADBEEFu);
  EXPECT_EQ(b[4 + 10], 0x00);
  EXPECT_EQ(b[4 + 20], 0x01);
  EXPECT_EQ(b[68100 + 3], 0x00);
}

// A slot save outside the story writes nothing at all, not even the common data. Only the play
// state gates it: in the staff roll (which opens no screen that saves) a save is written as anywhere.
TEST_F(CommonData, SlotSaveOutsideTheStoryWritesNothing) {
  gGameConfig[kC_SaveColumns] = 2;  // 10 slots a page; the quick page is 10
  gGameConfig[kC_SaveRows] = 5;
  gGameConfig[kC_QuickSavePage] = 10;
  gSystemVars[kS_PlayState] = 0;
  EXPECT_FALSE(SaveGame(3));
  EXPECT_EQ(QuickSave(), SaveEnd::kRefused);
  EXPECT_TRUE(fs::is_empty(root_ / "save"));
  gSystemVars[kS_PlayState] = 1;
  gGameMode = kModeStaffRoll;
  EXPECT_TRUE(SaveGame(3));
  EXPECT_TRUE(fs::exists(root_ / "save" / "save03.sav"));
  gGameMode = kModeMessage;
}

// Damaged or missing common data loads the defaults; a damaged file is copied to save00.bak
// before its first rewrite, as far as the layout goes (a huge file is neither read whole nor
// copied whole). A file of the wrong size is not merged into the new one; a file whose checksum
// fails still gives its flags to the merge.
TEST_F(CommonData, DamagedFileGivesDefaultsAndIsKeptAside) {
  enum Damage { kMissing, kShort, kLong, kHuge, kBadChecksum };
  struct Case {
    Damage damage;
    bool mergedAfter;
  } cases[] = {{kMissing, false}, {kShort, false}, {kLong, false}, {kHuge, false}, {kBadChecksum, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.damage));
    fs::remove(File());
    fs::remove(root_ / "save" / "save00.bak");
    Clear();
    gReadTextBits[7] = 0x40;
    gSettings[kG_RightClick] = 77;
    gVarB[kVarBCommonFirst + 1] = 5;
    ASSERT_TRUE(SaveCommonData());
    std::vector<uint8_t> bytes = ReadBytes(File());
    if (c.damage == kMissing) fs::remove(File());
    if (c.damage == kShort) bytes.pop_back();
    if (c.damage == kLong) bytes.push_back(0);
    if (c.damage == kBadChecksum) bytes[68625] ^= 1;
    if (c.damage != kMissing) WriteBytes(File(), bytes);
    if (c.damage == kHuge) fs::resize_file(File(), uintmax_t{64} << 20);  // sparse: costs no disk
    const std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 78629));

    Clear();
    gSettings[kG_CharVolumes + 2] = 3;
    gGameConfig[kC_DefaultRightClick] = 2;  // G66
    gGameConfig[kC_DefaultWindowOpacity] = 200;  // G67
    gGameConfig[kC_DefaultSkipMode] = 1;  // G65
    gGameConfig[kC_DefaultSoundGlobal + 1] = 99;  // read by no default
    LoadGame(0);
    EXPECT_EQ(gReadTextBits[7], 0);
    EXPECT_EQ(gVarB[kVarBCommonFirst + 1], 0);
    EXPECT_EQ(gSettings[kG_RightClick], 2);
    EXPECT_EQ(gSettings[kG_WindowOpacity], 200);
    EXPECT_EQ(gSettings[kG_SkipMode], 1);
    EXPECT_EQ(gSettings[kG_CharVolumes + 2], 0);
    EXPECT_EQ(gSettings[kG_TextSpeed], -1);  // the speeds wait for `_system`'s defaults
    EXPECT_EQ(gSettings[kG_AutoSpeed], -1);
    int nonZeroSettings = 0;
    for (int32_t g : gSettings) nonZeroSettings += g != 0;
    EXPECT_EQ(nonZeroSettings, 5);

    SaveGame(0);
    const std::vector<uint8_t> after = ReadBytes(File());
    ASSERT_EQ(after.size(), 78629u);
    EXPECT_EQ(after[4 + 7], c.mergedAfter ? 0x40 : 0x00);
    const fs::path bak = root_ / "save" / "save00.bak";
    if (c.damage == kMissing) {
      EXPECT_FALSE(fs::exists(bak));
    } else {
      EXPECT_EQ(ReadBytes(bak), kept);
    }
    // Only the first rewrite keeps the damaged file aside.
    fs::remove(bak);
    SaveGame(0);
    EXPECT_FALSE(fs::exists(bak));
  }
}

// Slot files: the engine state a slot holds, cleared to a known start.
class SlotFile : public CommonData {
 protected:
  void SetUp() override {
    CommonData::SetUp();
    for (ScriptSlot& slot : gScriptSlots) slot = ScriptSlot{};
    ResetScriptStacks();
    gSelectOptions = SelectOptions{};
    gVarV.fill(0);
    gFlagF.fill(0);
    gVarD.fill(0);
    gVarR.fill(0);
    gVarL.fill(0);
    for (std::string* s : {&gBgName, &gOverlayName, &gMaskName, &gNamePlateText, &gLastVoiceName,
                           &gThumbnailPictureName, &gLastLoopSEName, &gFaceName, &gAltWindowImageName,
                           &gPageSpeaker, &gPageVoice})
      s->clear();
    for (std::string& s : gSpriteNames) s.clear();
    for (std::string& s : gPlayerNames) s.clear();
    for (LayerObjectPicture& o : gLayerObjects) o.name.clear();
    gMessageLines.clear();
    for (auto* list : {&gBacklogText, &gBacklogBgLines, &gBacklogSpriteLines, &gBacklogVoiceLines}) list->clear();
    gGameMode = kModeMessage;
    gTextColumn = gTextRow = gNamePlateState = gWaitReason = 0;
    gSlotExists.fill(0);
    gSlotLoaded = 0;
    gSystemVars[kS_PlayState] = 1;
  }
  void AddBacklog(const std::string& sprite, const std::string& bg, const std::string& voice,
                  const std::string& text) {
    gBacklogSpriteLines.push_back(sprite);
    gBacklogBgLines.push_back(bg);
    gBacklogVoiceLines.push_back(voice);
    gBacklogText.push_back(text);
  }
  fs::path Slot(const char* name) const { return root_ / "save" / name; }
};

// Every header string in its place, the count of backlog entries, the thumbnail's size and every
// bank at its offset: a file written by hand from the layout.
TEST_F(SlotFile, WritesTheKnownLayout) {
  gGameConfig[kC_ThumbW] = 2;  // thumbnail 2 x 1
  gGameConfig[kC_ThumbH] = 1;
  gScriptSlots[0].name = "MAIN";
  gScriptSlots[0].currentLine = 42;
  gCallStack[0] = {"SUB", 123, 2};
  gCallDepth = 1;
  gBlockDepth = 3;
  gGameMode = kModeChoice;  // a choice waits: the stored block depth is one less
  gSelectOptions.rows[9].blockEnd = 777;
  gBgName = "BG01";
  gSpriteNames[39] = "SP39";
  gMessageLines = {"a", "b"};
  gPlayerNames[0] = "PLAYER";  // names 0-3 are not stored
  gPlayerNames[9] = "0";       // a title of "0" is stored empty
  gPlayerNames[4] = "N4";
  gLayerObjects[31].name = "OBJ31";
  gPageVoice = "V1";
  gTextColumn = 6;
  gTextRow = 2;
  AddBacklog("s0", "b0", "v0", "old");
  AddBacklog("s1", "b1", "v1", "new");
  gVarV[0] = -2;
  gVarB[1] = 9;
  gFlagF[1249] = 0x80;
  gVarD[999] = -1;
  gVarR[0] = 0x11223344;
  gVarL[999] = 0x5566;
  gSystemVars[kFreeS] = 0x0A0B0C0D;
  gSystemVars.back() = 5;

  SaveGame(1);
  const std::vector<uint8_t> b = ReadBytes(Slot("save01.sav"));
  ASSERT_EQ(b.size(), 100018u + 8);
  EXPECT_EQ(b[0] | b[1] << 8, 2);
  const std::string header(b.begin(), b.begin() + 32768);
  const size_t captionEnd = header.find('\0', 2);
  EXPECT_EQ(header.substr(2, captionEnd - 2), "2000/01/01 00:00:00\n");  // the headless kit's clock
  using namespace std::string_literals;
  std::string expected = "MAIN\0SUB\0"s + std::string(9, '\0') + "BG01\0"s + "\0\0"s  // overlay, mask
                         + std::string(39, '\0') + "SP39\0"s + "\0\0\0"s  // plate, voice, thumbnail
                         + "a\nb\0N4\0"s + std::string(4, '\0') + "0\0"s  // names 5-8, the title
                         + "\0"s + std::string(31, '\0') + "OBJ31\0"s + "\0\0\0V1\0"s  // loop SE .. voice
                         + "s1\0b1\0v1\0new\0s0\0b0\0v0\0old\0"s;
  EXPECT_EQ(header.substr(captionEnd + 1, expected.size()), expected);
  EXPECT_EQ(header.find_first_not_of('\0', captionEnd + 1 + expected.size()), std::string::npos);
  EXPECT_EQ(gSlotExists[0], 1);
  EXPECT_EQ(gSlotCaptions[0], header.substr(2, captionEnd - 2));

  const size_t v = 32768 + 8, bb = v + 20000, f = bb + 30000, d = f + 1250, r = d + 4000, l = r + 4000,
               s = l + 4000;
  EXPECT_EQ(U32(b, v) & 0xFFFF, 0xFFFEu);
  EXPECT_EQ(b[bb + 1], 9);
  EXPECT_EQ(b[f + 1249], 0x80);
  EXPECT_EQ(U32(b, d + 4 * 999), 0xFFFFFFFFu);
  EXPECT_EQ(U32(b, r), 0x11223344u);
  EXPECT_EQ(b[l + 2 * 999] | b[l + 2 * 999 + 1] << 8, 0x5566);
  EXPECT_EQ(U32(b, l + 2000 + 4 * kFreeS), 0x0A0B0C0Du);  // the S copy behind L
  EXPECT_EQ(U32(b, s + 4 * 999), 5u);
  EXPECT_EQ(s + 4000, b.size());
  // The snapshot words.
  EXPECT_EQ(U32(b, s + 4 * 196), 6u);
  EXPECT_EQ(U32(b, s + 4 * 197), 2u);
  EXPECT_EQ(U32(b, s + 4 * 800), 1u);
  EXPECT_EQ(U32(b, s + 4 * 801), 2u);
  EXPECT_EQ(U32(b, s + 4 * 805), uint32_t(kModeChoice));
  EXPECT_EQ(U32(b, s + 4 * 820), 123u);
  EXPECT_EQ(U32(b, s + 4 * 830), 2u);
  EXPECT_EQ(U32(b, s + 4 * 849), 777u);
  EXPECT_EQ(U32(b, s + 4 * 850), 42u);
}

// What the header keeps when it runs full: whole backlog entries only, newest first; an overlong
// string is cut on a character boundary and still ends in its NUL inside the header.
TEST_F(SlotFile, HeaderKeepsWhatFitsInside) {
  // 2 + "c\0" + 101 empty strings = 105 bytes; entries of 3007 bytes: ten end below 32768.
  for (int i = 0; i < 12; i++) AddBacklog("s", "b", "v", std::string(2999, 'x') + char('A' + i));
  int entries = -1;
  std::string h = BuildSlotHeader("c", &entries);
  ASSERT_EQ(h.size(), 32768u);
  EXPECT_EQ(entries, 10);
  EXPECT_EQ(uint8_t(h[0]) | uint8_t(h[1]) << 8, 10);
  EXPECT_EQ(h.substr(105, 6), std::string("s\0b\0v\0", 6));
  EXPECT_EQ(h[105 + 6 + 2999], 'L');  // the newest first
  EXPECT_EQ(h[105 + 9 * 3007 + 6 + 2999], 'C');

  // A page of double-byte characters longer than the header.
  std::string wide;
  for (int i = 0; i < 20000; i++) wide += Utf8ToSjis("ア");
  gMessageLines = {wide};
  h = BuildSlotHeader("c", &entries);
  ASSERT_EQ(h.size(), 32768u);
  EXPECT_EQ(entries, 0);
  const size_t pageAt = 2 + 2 + 1 + 10 + 3 + 40 + 3;
  const size_t pageEnd = h.find('\0', pageAt);
  ASSERT_NE(pageEnd, std::string::npos);
  EXPECT_EQ((pageEnd - pageAt) % 2, 0u);
  EXPECT_GE(pageEnd, 32766u);
}

// Slots outside 1-200 and saves outside the story write nothing; LATEST_SAVE follows the saves
// but not those of the automatic and quick pages.
TEST_F(SlotFile, RefusedSlotsAndLatestSave) {
  gGameConfig[kC_SaveColumns] = 2;  // 10 slots a page; automatic page 9, quick page 10
  gGameConfig[kC_SaveRows] = 5;
  gGameConfig[kC_AutoSavePage] = 9;
  gGameConfig[kC_QuickSavePage] = 10;
  gRegistryKey = "TolvSaveTest";
  gRegistrySection = "T";
  const std::string key = "Software\\TolvSaveTest";
  for (int n : {-1, 201, 255}) SaveGame(n);
  EXPECT_TRUE(fs::is_empty(root_ / "save"));
  EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), -9);

  struct Case {
    int slot;
    int latest;
  } cases[] = {{5, 5}, {85, 5}, {100, 5}, {11, 11}, {200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    SaveGame(c.slot);
    char name[32];
    snprintf(name, sizeof name, "save%02d.sav", c.slot);
    EXPECT_TRUE(fs::exists(Slot(name)));
    EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), c.latest);
    EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE_PAGE", -9), -9);  // the screen's to remember
  }
}

// Whichever file operation of a save fails, the save says so and leaves no half-written file:
// the old slot stays byte for byte, the common data is the old file or the new one whole, no
// temporary file is left, the slot is not marked and LATEST_SAVE keeps its value. A failure after
// the slot file is in place (the registry) leaves a save that stands.
TEST_F(SlotFile, FailedWritesKeepTheOldFiles) {
  gGameConfig[kC_ThumbW] = 2;
  gGameConfig[kC_ThumbH] = 1;
  gRegistryKey = "TolvSaveFault";
  gRegistrySection = "T";
  const std::string key = "Software\\TolvSaveFault";
  gVarV[0] = 1;
  ASSERT_TRUE(SaveGame(1));
  RegistryWriteInt(key, "T", "LATEST_SAVE", 7);
  const std::vector<uint8_t> oldSlot = ReadBytes(Slot("save01.sav")), oldCommon = ReadBytes(File());
  gVarV[0] = 2;
  gReadTextBits[0] = 1;
  auto onlySaveFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "save")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names == std::vector<std::string>{"save00.lock", "save00.sav", "save01.sav"};
  };
  std::vector<std::vector<uint8_t>> commonsAfterFailure;
  int failures = 0;
  for (int k = 1;; k++) {
    SCOPED_TRACE(k);
    ASSERT_LT(k, 40);
    WriteBytes(Slot("save01.sav"), oldSlot);
    WriteBytes(File(), oldCommon);
    gSlotExists[0] = 0;
    gConfirmPanelType = kConfirmNone;
    KitFailFileOperation(k, EIO);
    const int before = KitFileOperationCount();
    const bool ok = SaveGame(1);
    const bool reached = KitFileOperationCount() - before >= k;
    KitFailFileOperation(0, 0);
    EXPECT_TRUE(onlySaveFiles());
    if (!reached) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), 1);
      break;
    }
    if (ok) {
      EXPECT_NE(ReadBytes(Slot("save01.sav")), oldSlot);
      EXPECT_EQ(gSlotExists[0], 1);
      continue;
    }
    failures++;
    EXPECT_EQ(ReadBytes(Slot("save01.sav")), oldSlot);
    commonsAfterFailure.push_back(ReadBytes(File()));
    EXPECT_EQ(gSlotExists[0], 0);
    EXPECT_EQ(gConfirmPanelType, kConfirmNone);  // the caller tells the player
    EXPECT_EQ(RegistryReadInt(key, "T", "LATEST_SAVE", -9), 7);
  }
  // The common data: create, write, flush, rename; the slot: create, three writes, flush, rename.
  EXPECT_EQ(failures, 4 + 6);
  const std::vector<uint8_t> newCommon = ReadBytes(File());
  EXPECT_NE(newCommon, oldCommon);
  for (const auto& common : commonsAfterFailure) EXPECT_TRUE(common == oldCommon || common == newCommon);

  // SaveCommonData alone: every failure keeps the old file.
  for (int k = 1; k <= 4; k++) {
    SCOPED_TRACE(k);
    gReadTextBits[1] = uint8_t(k);
    KitFailFileOperation(k, ENOSPC);
    EXPECT_FALSE(SaveCommonData());
    KitFailFileOperation(0, 0);
    EXPECT_EQ(ReadBytes(File()), newCommon);
    EXPECT_TRUE(onlySaveFiles());
  }
  EXPECT_TRUE(SaveCommonData());
  EXPECT_EQ(ReadBytes(File())[4 + 1], 4);
}

// A player killed at any moment of a quick save loses nothing: once start-up has finished what
// was cut short, the ten quick slots hold the saves before the kill, or those after it with the
// new one first, each whole as the loader reads it. Child processes save; they are killed at each
// file operation of a rotation in turn, then at random moments of a loop of saves (four at a
// time, each in a save folder of its own).
TEST_F(SlotFile, KilledQuickSavesLoseNothing) {
  gGameConfig[kC_SaveColumns] = 2;
  gGameConfig[kC_SaveRows] = 5;
  gGameConfig[kC_QuickSavePage] = 10;  // the quick page: slots 91-100
  // The save folders are in memory where the system has one: a killed process leaves its written
  // pages to the kernel, so the disk flushes are no part of this, and they cost most of a save.
  fs::path base = root_;
  std::optional<TempFolder> memory;
  if (fs::is_directory("/dev/shm")) memory.emplace("kill", "/dev/shm");
  if (memory && memory->ok()) {
    base = memory->path();
    ASSERT_EQ(chdir(base.c_str()), 0);  // the save folders are named from the working folder
  }
  // One save folder, and the child saving into it.
  struct Lane {
    std::string name;  // the save folder, from the working folder
    int newest = 0;    // the test's number of the newest save in its slots
    pid_t pid = -1;
    int readyFd = -1;  // the child writes a byte once it is saving
  };
  std::vector<Lane> lanes(4);
  for (size_t i = 0; i < lanes.size(); i++) {
    lanes[i].name = "save" + std::to_string(i);
    fs::create_directory(base / lanes[i].name);
  }
  // V0 of a slot file without thumbnail: the test's number of the save, -1 when there is no file.
  auto mark = [&](const Lane& lane, int n) {
    std::ifstream in(base / lane.name / ("save" + std::to_string(n) + ".sav"), std::ios::binary);
    if (!in) return -1;
    in.seekg(std::streamoff(kSlotHeaderSize));
    int16_t v = -2;
    in.read(reinterpret_cast<char*>(&v), 2);
    return int(v);
  };
  auto quickSaves = [](int from, int to) {
    for (int v = from; v <= to; v++) {
      gVarV[0] = int16_t(v);
      if (QuickSave() != SaveEnd::kWritten) return false;
    }
    return true;
  };
  // Checks the lane's slots after a kill and takes its newest save's number; the child may have
  // saved up to `youngest`.
  auto check = [&](Lane& lane, int youngest) {
    gSaveDir = lane.name;
    EXPECT_TRUE(FinishSlotRotations());
    const int newest = std::max(mark(lane, 91), 0);
    EXPECT_GE(newest, lane.newest) << "a save was lost";
    EXPECT_LE(newest, youngest);
    for (int j = 0; j < 10; j++) {
      const int n = 91 + j;
      if (j >= newest) {
        EXPECT_EQ(mark(lane, n), -1) << n;
        continue;
      }
      EXPECT_TRUE(SlotFileIsWhole(n)) << n;
      EXPECT_EQ(mark(lane, n), newest - j) << n;
    }
    for (const auto& e : fs::directory_iterator(base / lane.name)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.find('%') == std::string::npos || name.find(".tmp") != std::string::npos)
          << name << " left behind";
    }
    lane.newest = newest;
  };
  // Starts `child` in a child process saving into the lane's folder; it calls `ready` once it
  // has begun what may be cut short.
  auto start = [&](Lane& lane, const std::function<void(const std::function<void()>&)>& child) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    gSaveDir = lane.name;
#ifdef TOLV_ASAN
    // Else the sanitizer's quarantine of freed memory is copied into every child.
    __sanitizer_purge_allocator();
#endif
    lane.pid = fork();
    if (lane.pid == 0) {
      close(pipeEnds[0]);
      child([&] { (void)!write(pipeEnds[1], "r", 1); });
      _exit(0);
    }
    close(pipeEnds[1]);
    lane.readyFd = pipeEnds[0];
  };
  auto waitReady = [](Lane& lane) {
    char byte;
    EXPECT_EQ(read(lane.readyFd, &byte, 1), 1);
  };
  // Waits for the lane's child to end; true when it was killed.
  auto reap = [](Lane& lane) {
    close(lane.readyFd);
    int status = 0;
    waitpid(lane.pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    return WIFSIGNALED(status);
  };
  auto files = [&](const Lane& lane) {
    std::map<std::string, std::vector<uint8_t>> all;
    for (const auto& e : fs::directory_iterator(base / lane.name)) all[e.path().filename().string()] = ReadBytes(e.path());
    return all;
  };
  auto putBack = [&](const Lane& lane, const std::map<std::string, std::vector<uint8_t>>& all) {
    for (const auto& e : fs::directory_iterator(base / lane.name)) fs::remove(e.path());
    for (const auto& [name, bytes] : all) WriteBytes(base / lane.name / name, bytes);
  };

  // A kill at each file operation of one rotation, over four saves and over ten.
  Lane& one = lanes[0];
  int kills = 0;
  for (int existing : {4, 10}) {
    putBack(one, {});
    gSaveDir = one.name;
    ASSERT_TRUE(quickSaves(1, existing));
    const auto saved = files(one);
    for (int k = 1;; k++) {
      SCOPED_TRACE(testing::Message() << existing << " saves, killed at file operation " << k);
      ASSERT_LT(k, 40);
      putBack(one, saved);
      one.newest = existing;
      start(one, [&](const std::function<void()>&) {
        KitKillAtFileOperation(k);
        quickSaves(existing + 1, existing + 1);
      });
      const bool killed = reap(one);
      check(one, existing + 1);
      if (!killed) {
        EXPECT_EQ(one.newest, existing + 1);
        break;
      }
      kills++;
    }
  }
  EXPECT_GE(kills, 2 * 10);

  // Random kills of children that save in a loop, at moments spread over about one and a half of
  // a child's saves. Its first save costs most (it copies what it touches of this process), so
  // that is measured in a child first.
  putBack(one, {});
  one.newest = 0;
  auto t0 = std::chrono::steady_clock::now();
  start(one, [&](const std::function<void()>& ready) {
    ready();
    if (!quickSaves(1, 1)) _exit(3);
  });
  waitReady(one);
  EXPECT_FALSE(reap(one));
  const auto childSave = std::chrono::steady_clock::now() - t0;
  check(one, 1);
  const int spread = int(std::chrono::duration_cast<std::chrono::microseconds>(childSave * 3 / 2).count());
  std::mt19937 random(33);
  std::uniform_int_distribution<int> delay(0, spread);
  int cutShort = 0;
  for (int round = 0; round < 200 / int(lanes.size()); round++) {
    SCOPED_TRACE(round);
    std::vector<std::pair<int, Lane*>> kills;  // (microseconds after all are ready, lane)
    for (Lane& lane : lanes) {
      const int from = lane.newest;
      start(lane, [&quickSaves, from](const std::function<void()>& ready) {
        ready();
        if (!quickSaves(from + 1, 32000)) _exit(3);
      });
      kills.emplace_back(delay(random), &lane);
    }
    for (Lane& lane : lanes) waitReady(lane);
    std::sort(kills.begin(), kills.end());
    int slept = 0;
    for (const auto& [at, lane] : kills) {
      usleep(useconds_t(at - slept));
      slept = at;
      kill(lane->pid, SIGKILL);
    }
    for (Lane& lane : lanes) {
      reap(lane);
      cutShort += fs::exists(base / lane.name / "save%new91.sav");
      check(lane, 32000);
    }
    ASSERT_FALSE(HasFailure());
  }
  // The next save removes what the killed writers left half written.
  for (Lane& lane : lanes) {
    gSaveDir = lane.name;
    ASSERT_TRUE(quickSaves(lane.newest + 1, lane.newest + 1));
    EXPECT_EQ(files(lane).size(), 2u + std::min(lane.newest + 1, 10));  // the common data, the lock, the slots
  }
  gSaveDir = "save";
  RecordProperty("rotations_cut_short", cutShort);
  RecordProperty("child_save_microseconds", int(std::chrono::duration_cast<std::chrono::microseconds>(childSave).count()));
}

// A stand-in for the script archive: MAIN (and CALLER, the same code) has three records, on
// source lines 10, 20 and 30.
class SlotLoad : public SlotFile {
 protected:
  std::vector<uint8_t> mainCode = {10, 0, 0, 20, 0, 0, 30, 0, 0};
  void SetUp() override {
    SlotFile::SetUp();
    SetScriptLoader([this](const std::string& name, int slot) {
      if (name != "MAIN" && name != "CALLER") return 1;
      gScriptSlots[slot].code = mainCode;
      return 0;
    });
    gScriptSlots[0].name = "MAIN";
    gScriptSlots[0].code = mainCode;
    gScriptSlots[0].currentLine = 20;
    gSystemVars[kS_RecordPos] = 3;
    gQuitRequested = 0;
  }
  void TearDown() override {
    SetScriptLoader(nullptr);
    SlotFile::TearDown();
  }
};

// A save and a load give back the game: banks, names, page, backlog oldest first, the script
// position and block depth; the player's names, S6 and the common B part stay as they are.
TEST_F(SlotLoad, LoadGivesBackWhatWasSaved) {
  struct Case {
    std::vector<std::string> page, restored;
  } cases[] = {{{}, {}}, {{"a", "b"}, {"a", "b"}}, {{"a", ""}, {"a"}}, {{"", "b"}, {"", "b"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.size());
    gMessageLines = c.page;
    gPlayerNames[0] = "HERO";
    gPlayerNames[9] = "Chapter";
    gBacklogText.clear(), gBacklogBgLines.clear(), gBacklogSpriteLines.clear(), gBacklogVoiceLines.clear();
    AddBacklog("s0", "b0", "v0", "old");
    AddBacklog("s1", "b1", "v1", "new");
    gVarV[5] = 55;
    gVarB[3] = 3;
    gVarB[kVarBCommonFirst + 3] = 1;
    gSystemVars[kS_NamesCustomised] = 0;
    gSystemVars[kFreeS] = 123;
    gCallStack[0] = {"MAIN", 0, 0};
    gCallStack[1] = {"MAIN", 3, 0};
    gCallStack[2] = {"CALLER", 6, 1};
    gCallDepth = 3;
    gBlockDepth = 2;
    gGameMode = kModeChoice;
    gBgName = "BG";
    SaveGame(1);

    gMessageLines = {"other"};
    gPlayerNames[0] = "NEW";
    gPlayerNames[9].clear();
    AddBacklog("s2", "b2", "v2", "later");
    gVarV[5] = 0;
    gVarB[3] = 0;
    gVarB[kVarBCommonFirst + 3] = 2;
    gSystemVars[kS_NamesCustomised] = 1;
    gSystemVars[kFreeS] = 0;
    for (CallStackEntry& e : gCallStack) e = {};
    gCallDepth = gBlockDepth = 0;
    gBgName.clear();
    gScriptSlots[0] = ScriptSlot{};
    gSlotLoaded = 0;
    LoadGame(1);

    EXPECT_EQ(gMessageLines, c.restored);
    EXPECT_EQ(gPlayerNames[0], "NEW");
    EXPECT_EQ(gPlayerNames[9], "Chapter");
    EXPECT_EQ(gBacklogText, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(gBacklogSpriteLines, (std::vector<std::string>{"s0", "s1"}));
    EXPECT_EQ(gVarV[5], 55);
    EXPECT_EQ(gVarB[3], 3);
    EXPECT_EQ(gVarB[kVarBCommonFirst + 3], 2);
    EXPECT_EQ(gSystemVars[kS_NamesCustomised], 1);
    EXPECT_EQ(gSystemVars[kFreeS], 123);
    EXPECT_EQ(gCallStack[2].name, "CALLER");
    EXPECT_EQ(gCallStack[2].returnPosition, 6);
    EXPECT_EQ(gCallDepth, 3);
    EXPECT_EQ(gBlockDepth, 1);
    EXPECT_EQ(gGameMode, kModeMessage);
    EXPECT_EQ(gBgName, "BG");
    EXPECT_EQ(gScriptSlots[0].name, "MAIN");
    EXPECT_EQ(gScriptSlots[0].position, 3);
    EXPECT_EQ(gSlotLoaded, 1);
    // Ready for the next case: the script slot as SetUp left it.
    gScriptSlots[0].currentLine = 20;
    gGameMode = kModeMessage;
  }
}

// A script that changed since the save is found again by the stored source line.
TEST_F(SlotLoad, PlaceIsFoundAgainBySourceLine) {
  struct Case {
    int32_t savedLine;
    int32_t position;
  } cases[] = {{20, 3}, {19, 3}, {25, 6}, {0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.savedLine);
    gScriptSlots[0].currentLine = c.savedLine;
    SaveGame(1);
    LoadGame(1);
    EXPECT_EQ(gScriptSlots[0].position, c.position);
  }
}

// A load that lands inside a move's own frames (the L key while OBJ_MOV runs) ends the move and
// every pending fade and wait before it puts the saved game back: the loaded script stays at its
// place, the moved object keeps its loaded values, no old frame runs on.
TEST_F(SlotLoad, LoadDuringAMoveEndsEveryPendingMotion) {
  int32_t* object = LayerRecord(0);
  object[1] = 11, object[2] = 22;
  SaveGame(1);
  // Another script whose first record moves object 0 over 100 frames (1600 ms).
  gScriptSlots[0] = ScriptSlot{};
  gScriptSlots[0].name = "OLD";
  gScriptSlots[0].code = {5, 0, 11, 61, 2, 0, 0x40, 0x06, 0x14, 0x05, 0x28, 0, 0, 0};
  object[1] = object[2] = 0;
  static int polls;
  struct Frames {
    static bool Poll() {
      // The third frame of the move: a wait, a window fade and a shake are pending, and L loads.
      if (++polls == 3) {
        gWaitTimer = 5000;
        gSystemVars[kS_RefreshRate] = 16;
        OpenMessageWindow(1000);
        StartShake(0, 10, 1000);
        LoadGame(1);
      }
      return false;
    }
  };
  polls = 0;
  gBlockingState = kBlockNone;  // the fade-in of an earlier load is over
  gFrameCalls.pollInput = Frames::Poll;
  gFrameCalls.soundTick = [] {};
  gFrameCalls.composeFrame = [] {};
  gFrameCalls.nowMs = [] { return int32_t{0}; };
  gFrameCalls.present = [] { return 0; };
  StepScript(0);
  gFrameCalls = DefaultFrameCalls();
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(gSlotLoaded, 1);
  EXPECT_EQ(gGameMode, kModeMessage);
  EXPECT_EQ(gScriptSlots[0].name, "MAIN");
  EXPECT_EQ(gScriptSlots[0].position, 3);
  EXPECT_EQ(object[1], 11);
  EXPECT_EQ(object[2], 22);
  EXPECT_EQ(gWaitTimer, 0);
  EXPECT_FALSE(WindowFadeActive());
  EXPECT_EQ(gQuake.stepsLeft, 0);
  EXPECT_NE(gBlockingState, kBlockShakeOrMovie);
}

// Source lines are unsigned 16-bit: a save on line 32768 or above resumes on its own line, and a
// changed script is searched in the same order.
TEST_F(SlotLoad, PlaceAboveLine32767IsFoundAgain) {
  mainCode = {0xFF, 0x7F, 0, 0x00, 0x80, 0, 0x40, 0x9C, 0};  // lines 32767, 32768, 40000
  gScriptSlots[0].code = mainCode;
  struct Case {
    int32_t savedLine, savedPosition, position;
  } cases[] = {{32768, 3, 3}, {40000, 6, 6}, {32768, 6, 6}, {39999, 3, 6}, {32767, 6, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.savedLine);
    gScriptSlots[0].currentLine = c.savedLine;
    gSystemVars[kS_RecordPos] = c.savedPosition;
    SaveGame(1);
    gScriptSlots[0].position = 0;
    LoadGame(1);
    EXPECT_EQ(gSlotLoaded, 1);
    EXPECT_EQ(gScriptSlots[0].position, c.position);
  }
}

// A save made after the script changed and before the next record ran (S right after a drop, a
// jump, a call or a return) resumes where slot 0 then stands: the place of the record run last
// lies in the script left, and found again in the new one by its line it is another place.
TEST_F(SlotLoad, SaveBeforeTheNextRecordResumesWhereTheScriptStands) {
  // Lines 5, 21 and 25 (an END); MAIN's are 10, 20 and 30.
  const std::vector<uint8_t> otherCode = {5, 0, 0, 21, 0, 0, 25, 0, 1, 31};
  SetScriptLoader([&](const std::string& name, int slot) {
    if (name != "MAIN" && name != "OTHER") return 1;
    gScriptSlots[slot].code = name == "MAIN" ? mainCode : otherCode;
    return 0;
  });
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* script;
    int32_t position, depth;
  } cases[] = {
      {"a drop or a jump", [] { JumpToScript("other", 0); }, "OTHER", 0, 0},
      {"a call", [] { JumpToScript("other", 1); }, "OTHER", 0, 1},
      {"a return",
       [&] {
         gCallStack[0] = {"MAIN", 3, 0};
         gCallDepth = 1;
         gScriptSlots[0].name = "OTHER";
         gScriptSlots[0].code = otherCode;
         gScriptSlots[0].position = 6;
         gBlockingState = kBlockNone;  // the fade-in of an earlier load is over
         StepScript(0);
       },
       "MAIN", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // MAIN ran its record at 3 and stands at 6.
    gScriptSlots[0] = ScriptSlot{};
    gScriptSlots[0].name = "MAIN";
    gScriptSlots[0].code = mainCode;
    gScriptSlots[0].position = 6;
    gScriptSlots[0].currentLine = 20;
    gSystemVars[kS_RecordPos] = 3;
    for (CallStackEntry& e : gCallStack) e = {};
    gCallDepth = gBlockDepth = 0;
    c.change();
    ASSERT_EQ(gScriptSlots[0].name, c.script);
    ASSERT_EQ(gScriptSlots[0].position, c.position);
    // Saved before the next record, and saved again at once after the load: the same place.
    for (int round = 0; round < 2; round++) {
      ASSERT_TRUE(SaveGame(1));
      gScriptSlots[0] = ScriptSlot{};
      gSlotLoaded = 0;
      LoadGame(1);
      EXPECT_EQ(gSlotLoaded, 1);
      EXPECT_EQ(gScriptSlots[0].name, c.script);
      EXPECT_EQ(gScriptSlots[0].position, c.position);
      EXPECT_EQ(gCallDepth, c.depth);
    }
  }
}

// Any music number and any window layout is one the engine can have saved (music past 32 plays
// without loop points, an unknown layout changes nothing): the slot loads with them.
TEST_F(SlotLoad, AnyMusicAndLayoutLoads) {
  SaveGame(1);
  const std::vector<uint8_t> good = ReadBytes(Slot("save01.sav"));
  struct Case {
    int s;
    int32_t value;
  } cases[] = {{808, 33}, {808, 40}, {808, 255}, {808, -5}, {808, INT32_MIN}, {808, INT32_MAX},
               {803, 3},  {803, 255}, {803, -2},  {803, INT32_MIN}, {803, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.s) + " = " + std::to_string(c.value));
    std::vector<uint8_t> file = good;
    memcpy(&file[file.size() - 4000 + 4 * c.s], &c.value, 4);
    WriteBytes(Slot("save01.sav"), file);
    gSlotLoaded = 0;
    gConfirmPanelType = kConfirmNone;
    LoadGame(1);
    EXPECT_EQ(gSlotLoaded, 1);
    EXPECT_EQ(gConfirmPanelType, kConfirmNone);
    if (c.s == 803) {
      EXPECT_EQ(gSystemVars[kS_LayoutNumber], c.value);
    }
  }
}

// A slot at call depth 0 that resumes on END or RETURN (the stack may still name a caller of an
// earlier call) stops the game at its first step with the nesting error: it is refused like a
// damaged slot. At depth 1 the same place returns to its caller, and the slot loads.
TEST_F(SlotLoad, SlotThatWouldStopAtOnceIsRefused) {
  mainCode = {10, 0, 0, 20, 0, 1, kOpEnd, 30, 0, 0};
  gScriptSlots[0].code = mainCode;
  gSystemVars[kS_RecordPos] = 3;
  gScriptSlots[0].currentLine = 20;
  gCallStack[0] = {"CALLER", 7, 0};
  for (int depth : {0, 1}) {
    SCOPED_TRACE(depth);
    gCallDepth = depth;
    gVarV[0] = 1;
    ASSERT_TRUE(SaveGame(1));
    gVarV[0] = 2;
    gSlotLoaded = 0;
    EXPECT_EQ(LoadGame(1), depth == 0 ? LoadEnd::kRefused : LoadEnd::kDone);
    EXPECT_EQ(gVarV[0], depth == 0 ? 2 : 1);
    EXPECT_EQ(gSlotLoaded, depth == 0 ? 0 : 1);
  }
}

// A damaged slot or one whose script is gone is refused before anything changes: the game goes
// on, the file stays, the program does not end. A missing file changes nothing.
TEST_F(SlotLoad, DamagedSlotIsRefusedUntouched) {
  gVarV[0] = 1;
  gCallStack[0] = {"CALLER", 6, 0};
  gCallDepth = 1;
  SaveGame(1);
  const std::vector<uint8_t> good = ReadBytes(Slot("save01.sav"));
  auto setS = [](std::vector<uint8_t>& b, int i, int32_t v) { memcpy(&b[b.size() - 4000 + 4 * i], &v, 4); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"one byte long", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"header without NUL", [](std::vector<uint8_t>& b) { memset(&b[2], 'x', 32766); }},
      {"call depth 11", [&](std::vector<uint8_t>& b) { setS(b, 800, 11); }},
      {"block depth -1", [&](std::vector<uint8_t>& b) { setS(b, 801, -1); }},
      {"block depth 10", [&](std::vector<uint8_t>& b) { setS(b, 801, 10); }},
      {"standing count 6", [&](std::vector<uint8_t>& b) { setS(b, 807, 6); }},
      {"text row -1", [&](std::vector<uint8_t>& b) { setS(b, 197, -1); }},
      {"text column past the line", [&](std::vector<uint8_t>& b) { setS(b, 190, 20), setS(b, 196, 45); }},
      {"script gone", [](std::vector<uint8_t>& b) { memcpy(&b[2 + 21], "GONE", 4); }},
      // Places in the code: the resume position (after the search by source line) and every
      // return position in use must each start a record of the script they land in.
      {"place inside a record", [&](std::vector<uint8_t>& b) { setS(b, 802, 4), setS(b, 850, 0); }},
      {"place at the end of the code", [&](std::vector<uint8_t>& b) { setS(b, 802, 9), setS(b, 850, 0); }},
      {"place before the code", [&](std::vector<uint8_t>& b) { setS(b, 802, -3), setS(b, 850, 0); }},
      {"place far past the code", [&](std::vector<uint8_t>& b) { setS(b, 802, 1 << 30), setS(b, 850, 0); }},
      // Another game's script of the same name: the bytes at the place happen to hold the saved
      // line (0x1400 at offset 2), but no record starts there.
      {"line found inside a record", [&](std::vector<uint8_t>& b) { setS(b, 802, 2), setS(b, 850, 0x1400); }},
      {"source line past the script", [&](std::vector<uint8_t>& b) { setS(b, 850, 31); }},
      {"source line past 65535", [&](std::vector<uint8_t>& b) { setS(b, 850, 70000); }},
      {"return inside a record", [&](std::vector<uint8_t>& b) { setS(b, 820, 7); }},
      {"return at the end of the code", [&](std::vector<uint8_t>& b) { setS(b, 820, 9); }},
      {"return before the code", [&](std::vector<uint8_t>& b) { setS(b, 820, -1); }},
      {"caller gone", [](std::vector<uint8_t>& b) { memcpy(&b[2 + 21 + 5], "GONEXX", 6); }},
      {"call depth past the named levels", [&](std::vector<uint8_t>& b) { setS(b, 800, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    WriteBytes(Slot("save01.sav"), bad);
    gVarV[0] = 2;
    EXPECT_EQ(LoadGame(1), LoadEnd::kRefused);
    EXPECT_EQ(gVarV[0], 2);
    EXPECT_EQ(gSlotLoaded, 0);
    EXPECT_EQ(gQuitRequested, 0);
    EXPECT_EQ(gScriptSlots[0].position, 0);
    EXPECT_EQ(ReadBytes(Slot("save01.sav")), bad);
  }
  // The same file with the typewriter at the end of a full line loads.
  std::vector<uint8_t> full = good;
  setS(full, 190, 20), setS(full, 196, 40);
  WriteBytes(Slot("save01.sav"), full);
  gConfirmPanelType = kConfirmNone;
  LoadGame(1);
  EXPECT_EQ(gSlotLoaded, 1);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);

  fs::remove(Slot("save01.sav"));
  gVarV[0] = 2;
  gSlotLoaded = 0;
  LoadGame(1);
  EXPECT_EQ(gVarV[0], 2);
  EXPECT_EQ(gSlotLoaded, 0);
  EXPECT_EQ(gConfirmPanelType, kConfirmNone);
}

}  // namespace
