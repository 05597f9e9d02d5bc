// The kit's file functions: archives standing for folders of the game and disc folders, the
// fallback to loose files, the handle table and stdio-like results.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "archive/Dxa.h"
#include "archive/DxaWriter.h"
#include "archive/Keys.h"
#include "game/Init.h"
#include "kit/KitFile.h"
#include "kit/Registry.h"

namespace {

void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<DxaWriterFile> in;
  for (const auto& [name, text] : files) in.push_back({name, {text.begin(), text.end()}, true, 0, 0});
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(BuildDxaArchive(in, DxaWriteOptions{}, &image, &error)) << error;
  WriteBytes(path, image);
}

std::string ReadAll(const std::string& path) {
  KitFileHandle h = KitFileOpen(path.c_str(), 0, 1, 0);
  if (h == 0) return "<missing>";
  std::string out;
  char buf[4];
  int64_t n;
  while ((n = KitFileRead(buf, 1, sizeof buf, h)) > 0) out.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(KitFileEof(h), -1) << path;
  EXPECT_EQ(KitFileClose(h), 0);
  return out;
}

class DxaFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    root_ = sandbox_.root().string();
    game_ = root_ + "/game";
    disc_ = root_ + "/disc";
    for (const std::string& d : {game_, disc_, game_ + "/tv_se", game_ + "/tv_cv", game_ + "/other",
                                 game_ + "/deep", game_ + "/deep/tv_se", root_ + "/tv_se"})
      mkdir(d.c_str(), 0755);
    WriteArchive(game_ + "/tv_se.TVX", {{"A.ogg", "archived"}, {"sub/C.ogg", "c"}, {"e.ogg", ""}});
    WriteFile(game_ + "/tv_se/A.ogg", "loose");
    WriteFile(game_ + "/tv_se/B.ogg", "loose B");
    WriteFile(game_ + "/tv_cv/V.ogg", "voice loose");
    WriteArchive(game_ + "/other.tvx", {{"A.ogg", "other archived"}});
    WriteFile(game_ + "/other/A.ogg", "other loose");
    WriteArchive(game_ + "/deep/tv_se.tvx", {{"A.ogg", "deep archived"}});
    WriteFile(game_ + "/deep/tv_se/A.ogg", "deep loose");
    WriteArchive(root_ + "/tv_se.tvx", {{"Z.ogg", "ancestor archived"}});
    WriteFile(root_ + "/tv_se/Z.ogg", "outside loose");
    WriteArchive(disc_ + "/tv_cv2.tvx", {{"X.ogg", "disc archived"}});
    SetArchiveExtension("TVX");
    SetArchiveFolders(game_, disc_);
  }
  void TearDown() override {
    EXPECT_EQ(KitOpenFileCount(), 0);
    EndArchiveFileLayer();
    EXPECT_EQ(CachedArchiveCount(), 0);
    gDxaKey = kDefaultDxaKey;
    gDxaKey2 = kDefaultDxaKey2;
  }
  Sandbox sandbox_{"dxa-file"};  // a test may move into the game folder: the sandbox comes back
  std::string root_, game_, disc_;
};

TEST_F(DxaFileTest, ArchivesStandForFoldersOfTheGameAndDisc) {
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {game_ + "/tv_se/A.ogg", "archived"},
      {game_ + "/TV_SE/a.OGG", "archived"},
      {game_ + "\\tv_se\\sub\\C.ogg", "c"},
      {game_ + "/tv_se/../tv_se/./A.ogg", "archived"},
      {game_ + "/tv_se/e.ogg", ""},
      {game_ + "/tv_se/B.ogg", "<missing>"},         // the archive hides the loose file
      {game_ + "/tv_cv/V.ogg", "voice loose"},       // no archive: the loose file
      {game_ + "/other/A.ogg", "other loose"},       // not an archive the engine uses
      {game_ + "/deep/tv_se/A.ogg", "deep loose"},   // not directly below the game folder
      {root_ + "/tv_se/Z.ogg", "outside loose"},     // an ancestor folder is never tried
      {game_ + "/../tv_se/Z.ogg", "outside loose"},
      {disc_ + "/tv_cv2/X.ogg", "disc archived"},
      {game_ + "/tv_se", "<missing>"},
      {game_ + "/nothing.ogg", "<missing>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.path), c.want) << c.path;
  // Relative paths start from the current directory.
  ASSERT_EQ(KitSetCurrentDir(game_.c_str()), 0);
  std::string cwd;
  ASSERT_EQ(KitGetCurrentDir(&cwd), 0);
  EXPECT_EQ(cwd.substr(cwd.size() - 5), "/game");
  EXPECT_EQ(ReadAll("tv_se\\A.ogg"), "archived");
  EXPECT_EQ(ReadAll("tv_cv/v.ogg"), "voice loose");
  EXPECT_EQ(KitSetCurrentDir((root_ + "/none").c_str()), -1);
}

TEST_F(DxaFileTest, HandlesAndStdioResults) {
  for (const std::string& path : {game_ + "/tv_se/A.ogg", game_ + "/tv_cv/V.ogg"}) {
    SCOPED_TRACE(path);
    KitFileHandle h = KitFileOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h & 0xF0000000u, 0xF0000000u);
    EXPECT_EQ(h & 0x7FFFu, 0u);  // the first free slot
    EXPECT_EQ(KitFileIdleCheck(h), 1);
    // 8 or 11 bytes: 3 elements of 4 bytes from position 2 gives the whole elements left.
    int64_t size = path.find("tv_se") != std::string::npos ? 8 : 11;
    ASSERT_EQ(KitFileSeek(h, 2, 0), 0);
    char buf[16];
    EXPECT_EQ(KitFileRead(buf, 4, 3, h), (size - 2) / 4);
    EXPECT_EQ(KitFileRead(buf, 0, 3, h), 0);
    ASSERT_EQ(KitFileSeek(h, -3, 2), 0);
    EXPECT_EQ(KitFileTell(h), size - 3);
    EXPECT_EQ(KitFileRead(buf, 1, 3, h), 3);
    EXPECT_EQ(KitFileEof(h), 0);
    EXPECT_EQ(KitFileRead(buf, 1, 3, h), 0);
    EXPECT_EQ(KitFileEof(h), -1);
    ASSERT_EQ(KitFileSeek(h, 0, 0), 0);
    EXPECT_EQ(KitFileEof(h), 0);
    EXPECT_EQ(KitFileSeek(h, 0, 7), -1);
    EXPECT_EQ(KitFileClose(h), 0);
    // Closed: every function refuses it, also after its slot is reused.
    EXPECT_EQ(KitFileClose(h), -1);
    KitFileHandle again = KitFileOpen(path.c_str(), 0, 1, 0);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(again & 0x7FFFu, 0u);
    EXPECT_NE(again, h);
    EXPECT_EQ(KitFileRead(buf, 1, 1, h), -1);
    EXPECT_EQ(KitFileTell(h), -1);
    EXPECT_EQ(KitFileSeek(h, 0, 0), -1);
    EXPECT_EQ(KitFileEof(h), -1);
    EXPECT_EQ(KitFileIdleCheck(h), -1);
    EXPECT_EQ(KitFileClose(h), -1);
    EXPECT_EQ(KitFileClose(again), 0);
  }
  for (KitFileHandle bad : {0u, 1u, 0xF0007FFFu, 0xFFFFFFFFu}) {
    char c;
    EXPECT_EQ(KitFileRead(&c, 1, 1, bad), -1);
    EXPECT_EQ(KitFileClose(bad), -1);
  }
  // Two files open at once take slots 0 and 1; the archive stays cached while referenced.
  KitFileHandle a = KitFileOpen((game_ + "/tv_se/A.ogg").c_str());
  KitFileHandle b = KitFileOpen((game_ + "/tv_se/sub/C.ogg").c_str());
  EXPECT_EQ(b & 0x7FFFu, 1u);
  EXPECT_EQ(KitOpenFileCount(), 2);
  EXPECT_EQ(KitFileClose(a), 0);
  EXPECT_EQ(KitFileClose(b), 0);
}

TEST_F(DxaFileTest, SearchesInArchivesAndOnDisk) {
  auto names = [](const std::string& pattern) {
    KitFindData d;
    KitFindHandle f = KitFindFirst(pattern.c_str(), &d);
    if (f < 0) return std::string("-");
    std::string out;
    do out += d.name + "|";
    while (KitFindNext(f, &d) == 0);
    EXPECT_EQ(KitFindClose(f), 0);
    EXPECT_EQ(KitFindClose(f), -1);
    return out;
  };
  EXPECT_EQ(names(game_ + "/tv_se/*.ogg"), "A.ogg|e.ogg|");
  EXPECT_EQ(names(game_ + "/tv_se/sub/*"), ".|..|C.ogg|");
  EXPECT_EQ(names(game_ + "/tv_cv/*.OGG"), "V.ogg|");
  EXPECT_EQ(names(game_ + "/tv_se/none*"), "-");
  EXPECT_EQ(names(game_ + "/missing/*"), "-");
  KitFindData d;
  EXPECT_EQ(KitFindNext(-1, &d), -1);
}

TEST_F(DxaFileTest, ToolWritesWhatTheFileFunctionsRead) {
  std::string src = root_ + "/src";
  for (const std::string& d : {src, src + "/sub"}) mkdir(d.c_str(), 0755);
  // The tool packs only sounds that decode: two of them, told apart by their length.
  const std::string one = MakeVorbisFile(src + "/One.ogg", 0.5), two = MakeVorbisFile(src + "/sub/two.ogg", 0.2);
  if (one.empty() || two.empty()) GTEST_SKIP() << "sox makes the sounds";
  std::string tool = std::string(TOLV_BIN_DIR) + "/tvxpack sound ";
  auto run = [&](const std::string& args) { return std::system((tool + args + " 2>/dev/null").c_str()); };
  ASSERT_EQ(run(game_ + "/tv_cv.tvx --version 3 --store " + src), 0);
  ASSERT_EQ(run(game_ + "/tv_cv3.tvx --key 000102030405060708090a0b " + src + "/sub/two.ogg"), 0);
  EXPECT_NE(run(game_ + "/bad.tvx --version 6 " + src), 0);
  EXPECT_NE(run(game_ + "/bad.tvx --key 00 " + src), 0);
  EXPECT_NE(run(game_ + "/bad.tvx " + root_ + "/none"), 0);
  EXPECT_EQ(ReadAll(game_ + "/tv_cv/one.ogg"), one);
  EXPECT_EQ(ReadAll(game_ + "/tv_cv/SUB/two.ogg"), two);
  EXPECT_EQ(ReadAll(game_ + "/tv_cv3/two.ogg"), "<missing>");  // a key the reader does not have
  // The keys are settings: with DXA_KEY set, that archive opens.
  EndArchiveFileLayer();
  ASSERT_TRUE(RegistryWriteString("Software\\Quindarrow", "TOLV", "DXA_KEY", "000102030405060708090A0B"));
  EXPECT_EQ(ReadAll(game_ + "/tv_cv3/two.ogg"), two);
}

// The keys are the settings of the file layer's start: a key taken out of them is gone at the
// next start, and a reset puts the built-in keys back as the program loads them.
TEST_F(DxaFileTest, KeysComeFromTheSettingsOfEachStartAndGoAtAReset) {
  const ArchiveKey custom = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  auto start = [] {
    EndArchiveFileLayer();
    InitArchiveFileLayer();
  };
  ASSERT_TRUE(RegistryWriteString(kEngineRegistryKey, kEngineRegistrySection, "DXA_KEY", "000102030405060708090A0B"));
  ASSERT_TRUE(RegistryWriteString(kEngineRegistryKey, kEngineRegistrySection, "DXA_KEY2", "000102030405060708090A0B"));
  start();
  EXPECT_EQ(gDxaKey, custom);
  EXPECT_EQ(gDxaKey2, custom);
  ASSERT_EQ(unlink(RegistryKeyPath(kEngineRegistryKey).c_str()), 0);
  start();
  EXPECT_EQ(gDxaKey, kDefaultDxaKey);
  EXPECT_EQ(gDxaKey2, kDefaultDxaKey2);

  ASSERT_TRUE(RegistryWriteString(kEngineRegistryKey, kEngineRegistrySection, "DXA_KEY", "000102030405060708090A0B"));
  start();
  EndArchiveFileLayer();
  ResetEngineState();
  EXPECT_EQ(gDxaKey, kDefaultDxaKey);
}

}  // namespace
