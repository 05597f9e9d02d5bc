// The common save data: its byte layout, the merge against the file on disk, and what a damaged
// file does at start-up and at the next write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/Global.h"
#include "screens/Save.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

class CommonData : public ::testing::Test {
 protected:
  fs::path root_, oldCwd_;
  void SetUp() override {
    oldCwd_ = fs::current_path();
    root_ = fs::temp_directory_path() / ("tolv_save_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "save");
    ASSERT_EQ(chdir(root_.c_str()), 0);
    gSaveDir = "save";
    Clear();
    gGameConfig.fill(0);
    gSystemVars.fill(0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    fs::remove_all(root_);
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
  gSettings[0] = -1;
  gSettings[99] = 0x01020304;
  gVarB[19999] = 7;  // not common
  gVarB[20000] = 0xAB;
  gVarB[29999] = 0xCD;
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
  EXPECT_EQ(gSettings[0], -1);
  EXPECT_EQ(gSettings[99], 0x01020304);
  EXPECT_EQ(gVarB[20000], 0xAB);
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
  gSettings[5] = 9;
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

// A slot save outside the story writes nothing at all, not even the common data.
TEST_F(CommonData, SlotSaveOutsideTheStoryWritesNothing) {
  gSystemVars[kS_PlayState] = 0;
  SaveGame(3);
  EXPECT_FALSE(fs::exists(File()));
}

// Damaged or missing common data loads the defaults; a damaged file is copied to save00.bak
// before its first rewrite. A file of the wrong size is not merged into the new one; a file whose
// checksum fails still gives its flags to the merge.
TEST_F(CommonData, DamagedFileGivesDefaultsAndIsKeptAside) {
  enum Damage { kMissing, kShort, kLong, kBadChecksum };
  struct Case {
    Damage damage;
    bool mergedAfter;
  } cases[] = {{kMissing, false}, {kShort, false}, {kLong, false}, {kBadChecksum, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.damage));
    fs::remove(File());
    fs::remove(root_ / "save" / "save00.bak");
    Clear();
    gReadTextBits[7] = 0x40;
    gSettings[66] = 77;
    gVarB[20001] = 5;
    ASSERT_TRUE(SaveCommonData());
    std::vector<uint8_t> bytes = ReadBytes(File());
    if (c.damage == kMissing) fs::remove(File());
    if (c.damage == kShort) bytes.pop_back();
    if (c.damage == kLong) bytes.push_back(0);
    if (c.damage == kBadChecksum) bytes[68625] ^= 1;
    if (c.damage != kMissing) WriteBytes(File(), bytes);

    Clear();
    gSettings[12] = 3;
    gGameConfig[242] = 2;  // G66
    gGameConfig[203] = 200;  // G67
    gGameConfig[254] = 1;  // G65
    gGameConfig[248] = 99;  // read by no default
    LoadGame(0);
    EXPECT_EQ(gReadTextBits[7], 0);
    EXPECT_EQ(gVarB[20001], 0);
    EXPECT_EQ(gSettings[66], 2);
    EXPECT_EQ(gSettings[67], 200);
    EXPECT_EQ(gSettings[65], 1);
    EXPECT_EQ(gSettings[12], 0);
    int nonZeroSettings = 0;
    for (int32_t g : gSettings) nonZeroSettings += g != 0;
    EXPECT_EQ(nonZeroSettings, 3);

    SaveGame(0);
    const std::vector<uint8_t> after = ReadBytes(File());
    ASSERT_EQ(after.size(), 78629u);
    EXPECT_EQ(after[4 + 7], c.mergedAfter ? 0x40 : 0x00);
    const fs::path bak = root_ / "save" / "save00.bak";
    if (c.damage == kMissing) {
      EXPECT_FALSE(fs::exists(bak));
    } else {
      EXPECT_EQ(ReadBytes(bak), bytes);
    }
    // Only the first rewrite keeps the damaged file aside.
    fs::remove(bak);
    SaveGame(0);
    EXPECT_FALSE(fs::exists(bak));
  }
}

}  // namespace
