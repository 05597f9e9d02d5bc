// The engine's archives on disk: which volumes are found and where, the search order across
// families, script loading with its refusals, music entries, and media extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "archive/ArchiveWriter.h"
#include "archive/File.h"
#include "archive/File_state.h"
#include "archive/Keys.h"
#include "archive/PictureWriter.h"
#include "core/Global.h"
#include "core/Report.h"
#include "core/Sjis.h"
#include "kit/Kit.h"
#include "kit/Registry.h"
#include "script/Bytecode.h"
#include "script/Script.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A compiled image: code bytes (the final 0 added), strings, label names at offsets 0, 1, ...
Bytes MakeImage(Bytes code, const std::vector<std::string>& strings, const std::vector<std::string>& labels,
                uint16_t lines) {
  code.push_back(0);
  Bytes tail;
  for (size_t i = 0; i < labels.size(); i++) {
    tail.push_back(static_cast<uint8_t>(i));
    tail.push_back(0);
  }
  for (const std::string& s : strings) tail.insert(tail.end(), s.begin(), s.end() + 1);
  for (const std::string& s : labels) tail.insert(tail.end(), s.begin(), s.end() + 1);
  uint32_t payload = static_cast<uint32_t>(code.size() + tail.size());
  uint32_t c = static_cast<uint32_t>(code.size());
  const uint8_t header[16] = {static_cast<uint8_t>(payload), static_cast<uint8_t>(payload >> 8), 0, 0,
                              static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 0, 0,
                              static_cast<uint8_t>(strings.size()), 0, static_cast<uint8_t>(labels.size()), 0,
                              static_cast<uint8_t>(lines), static_cast<uint8_t>(lines >> 8), 0, 0};
  // Sized once and filled: GCC 12 takes inserts after a 16-byte start for overflows.
  Bytes img(sizeof header + code.size() + tail.size());
  auto at = std::copy(header, header + sizeof header, img.begin());
  at = std::copy(code.begin(), code.end(), at);
  std::copy(tail.begin(), tail.end(), at);
  return img;
}

class ArchiveFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    ASSERT_TRUE(sandbox_.Enter("game"));
    gDiscDir.clear();
    DeleteExtractedMedia();
    SetBgmStreamOpener(nullptr);
    SetReportSink([this](int, std::string_view text) { reports_.emplace_back(text); });
  }
  void TearDown() override {
    SetReportSink({});
    DeleteExtractedMedia();
  }
  // Writes a volume into the game folder (or `dir`) with the default key.
  void Volume(const std::string& name, ArchiveFamily family, const std::vector<ArchiveInput>& entries,
              const fs::path& dir = "") {
    std::string error;
    fs::path where = dir.empty() ? fs::path(".") : dir;
    ASSERT_TRUE(WriteArchive((where / name).string(), family, entries, kDefaultScriptKey, &error)) << error;
  }
  void Minimal() {
    Volume("tv_scr.tvx", ArchiveFamily::Script, {{"_start", MakeImage({}, {}, {}, 1)}});
    Volume("tv_gra.tvx", ArchiveFamily::Picture, {{"bg", Bytes{1}}});
  }
  std::string Loaded(std::string_view name) {
    ArchiveHit hit;
    if (!FindScriptEntry(name, &hit)) return "";
    return hit.dir->path;
  }

  Sandbox sandbox_{"archive"};  // game/ is the working folder
  std::vector<std::string> reports_;
};

}  // namespace

TEST_F(ArchiveFiles, OnlyScriptAndPictureVolumes) {
  Minimal();
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gScriptArchives[0].entries.size(), 1u);
  EXPECT_EQ(gImageArchives[0].entries.size(), 1u);
  EXPECT_TRUE(gScriptArchives[1].entries.empty());
  EXPECT_TRUE(gImageArchives[9].entries.empty());
  EXPECT_TRUE(gJpegArchive.entries.empty() && gBgmArchive.entries.empty() && gMovieArchive.entries.empty());
  EXPECT_EQ(gAppendPresent, (std::array<int32_t, 10>{}));
  EXPECT_EQ(gBgmFromArchive, 0);
  EXPECT_EQ(gVoiceDirs[0], "tv_cv\\");
  EXPECT_EQ(gVoiceDirs[1], "tv_cv2\\");
  EXPECT_EQ(gSeDirs[9], "tv_se10\\");
}

TEST_F(ArchiveFiles, StartFailsOnlyWithoutVolumeZero) {
  struct Case {
    const char* what;
    bool script, picture;  // volume 0 present
    bool scriptRefused;    // present but with a plain ("TVN0") header
    bool disc;             // a disc folder is set (holding nothing)
    int result;
  } cases[] = {
      {"both present", true, true, false, false, 0},
      {"no script volume", false, true, false, false, 1},
      {"no picture volume", true, false, false, false, 1},
      {"script volume refused", true, true, true, false, 0},
      {"disc folder set, file in neither", false, false, false, true, 0},
  };
  for (const Case& c : cases) {
    fs::remove("tv_scr.tvx");
    fs::remove("tv_gra.tvx");
    if (c.script) Volume("tv_scr.tvx", ArchiveFamily::Script, {{"_start", MakeImage({}, {}, {}, 1)}});
    if (c.scriptRefused) {
      Bytes b = ReadBytes("tv_scr.tvx");
      b[2] = 'N';
      WriteBytes("tv_scr.tvx", b);
    }
    if (c.picture) Volume("tv_gra.tvx", ArchiveFamily::Picture, {{"bg", Bytes{1}}});
    gDiscDir = c.disc ? (sandbox_.root() / "empty").string() : "";
    EXPECT_EQ(LoadArchiveDirectories(), c.result) << c.what;
    if (c.scriptRefused) {
      EXPECT_TRUE(gScriptArchives[0].entries.empty()) << c.what;
    }
  }
}

TEST_F(ArchiveFiles, DiscFolderFallback) {
  fs::path disc = sandbox_.root() / "Disc";
  fs::create_directories(disc);
  Volume("tv_scr.tvx", ArchiveFamily::Script, {{"_start", MakeImage({}, {}, {}, 1)}});
  Volume("TV_GRA.TVX", ArchiveFamily::Picture, {{"bg", Bytes{7, 8, 9}}}, disc);  // any letter case
  Volume("tv_apnd1.tvx", ArchiveFamily::Append, {{"x", Bytes{1}, kAppendPicture}}, disc);
  Volume("tv_bgm.tvx", ArchiveFamily::Bgm, {{"M01", Bytes{1}}}, disc);
  WriteBytes(disc / "tv_cv.tvx", Bytes{0});
  WriteBytes("tv_se.tvx", Bytes{0});
  WriteBytes(disc / "tv_se.tvx", Bytes{0});

  // Without the setting the picture volume is missing and the start fails.
  gDiscDir.clear();
  EXPECT_EQ(LoadArchiveDirectories(), 1);

  gDiscDir = disc.string();
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  const std::string prefix = gDiscDir + "\\";
  EXPECT_EQ(gImageArchives[0].path, prefix + "tv_gra.tvx");
  EXPECT_EQ(gScriptArchives[0].path, "tv_scr.tvx");  // present here: no fallback
  EXPECT_EQ(gAppendPresent[1], 0);                    // append volumes never come from the disc
  EXPECT_EQ(gBgmFromArchive, 1);
  EXPECT_EQ(gBgmArchivePath, prefix + "tv_bgm.tvx");
  EXPECT_EQ(gVoiceDirs[0], prefix + "tv_cv\\");
  EXPECT_EQ(gVoiceDirs[1], "tv_cv2\\");  // in neither folder: the plain name
  EXPECT_EQ(gSeDirs[0], "tv_se\\");      // here and there: here wins
  ArchiveHit hit;
  ASSERT_TRUE(FindPictureEntry("BG", &hit));
  Bytes bytes;
  ASSERT_TRUE(ReadArchiveEntry(hit, bytes));
  EXPECT_EQ(bytes, (Bytes{7, 8, 9}));
}

TEST_F(ArchiveFiles, SearchOrderAcrossFamilies) {
  Bytes img = MakeImage({}, {}, {}, 1);
  Volume("tv_scr.tvx", ArchiveFamily::Script, {{"s1", img}, {"s2", img}, {"s3", img}});
  Volume("tv_scr3.tvx", ArchiveFamily::Script, {{"s3", img}});
  Volume("tv_apnd3.tvx", ArchiveFamily::Append,
         {{"s1", img, kAppendScript}, {"s2", img, kAppendPicture}, {"p1", {3}, kAppendPicture},
          {"p2", {3}, kAppendPicture}, {"v1", {3}, kAppendOgg}});
  Volume("tv_apnd5.tvx", ArchiveFamily::Append, {{"s1", img, kAppendScript}, {"v1", {5}, kAppendScript}});
  Volume("tv_jpg.tvx", ArchiveFamily::Jpeg, {{"p1", {9}}});
  Volume("tv_gra.tvx", ArchiveFamily::Picture, {{"p2", {0}}, {"p3", {0}}});
  Volume("tv_gra10.tvx", ArchiveFamily::Picture, {{"p3", {10}}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gAppendPresent, (std::array<int32_t, 10>{0, 0, 0, 1, 0, 1, 0, 0, 0, 0}));

  struct Case {
    const char* name;
    const ArchiveDirectory* expect;
  } scripts[] = {
      {"s1", &gAppendArchives[5]},  // the higher append volume wins over everything
      {"S2", &gScriptArchives[0]},  // append kind 1 is passed over for scripts
      {"s3", &gScriptArchives[2]},  // script volume 2 before 0
      {"p1", nullptr},
  };
  for (const Case& c : scripts) {
    ArchiveHit hit;
    bool found = FindScriptEntry(c.name, &hit);
    EXPECT_EQ(found ? hit.dir : nullptr, c.expect) << c.name;
  }
  Case pictures[] = {
      {"p1", &gJpegArchive},        // the JPEG archive first
      {"p2", &gAppendArchives[3]},  // then append volumes
      {"p3", &gImageArchives[9]},   // then picture volumes from the last
      {"s2", &gAppendArchives[3]},
      {"s1", nullptr},
  };
  for (const Case& c : pictures) {
    ArchiveHit hit;
    bool found = FindPictureEntry(c.name, &hit);
    EXPECT_EQ(found ? hit.dir : nullptr, c.expect) << c.name;
  }
  // Voices: kind 2 only; v1 in volume 5 is a script, so volume 3 supplies it.
  ArchiveHit hit;
  ASSERT_TRUE(FindAppendEntry("V1", kAppendOgg, &hit));
  EXPECT_EQ(hit.dir, &gAppendArchives[3]);
}

TEST_F(ArchiveFiles, RefusedVolumesAreAbsent) {
  Minimal();
  Bytes good;
  {
    std::string error;
    good = BuildArchive(ArchiveFamily::Append, {{"x", MakeImage({}, {}, {}, 1)}}, kDefaultScriptKey, &error);
  }
  struct Case {
    const char* what;
    void (*breakIt)(Bytes&);
  } cases[] = {
      {"record size below 13", [](Bytes& b) { b[4] = 12; b[5] = 0; }},
      {"records past the file", [](Bytes& b) { b[6] = 5; }},
      {"shorter than its header", [](Bytes& b) { b.resize(9); }},
      {"empty file", [](Bytes& b) { b.clear(); }},
      {"wrong family", [](Bytes& b) { b[3] = '1'; }},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.breakIt(b);
    WriteBytes("tv_apnd4.tvx", b);
    ASSERT_EQ(LoadArchiveDirectories(), 0) << c.what;
    EXPECT_EQ(gAppendPresent[4], 0) << c.what;
    EXPECT_TRUE(gAppendArchives[4].entries.empty()) << c.what;
  }
  WriteBytes("tv_apnd4.tvx", good);
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gAppendPresent[4], 1);
}

// The script volume changed under a running game (cut, or replaced by a FIFO, a folder or a sparse
// file of 2 GiB): a script read from it then, and the next start, end at once; what is no regular
// file is reported with its reason, never waited on.
TEST_F(ArchiveFiles, AVolumeChangedWhileInUse) {
  struct Case {
    const char* what;
    int kind;             // 0 cut to its header, 1 FIFO, 2 folder, 3 2 GiB sparse
    int read, start;      // LoadCompiledScript's and LoadArchiveDirectories' results
    const char* report;   // in the reports, when not null
  } cases[] = {
      {"cut", 0, 1, 0, nullptr},
      {"fifo", 1, 1, 1, "tv_scr.tvx: is not a regular file"},
      {"folder", 2, 1, 1, "tv_scr.tvx: is a folder"},
      {"2 GiB sparse", 3, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("tv_scr.tvx");
    Minimal();
    Volume("tv_scr.tvx", ArchiveFamily::Script,
           {{"_start", MakeImage({}, {}, {}, 1)}, {"second", MakeImage({3}, {}, {}, 2)}});
    ASSERT_EQ(LoadArchiveDirectories(), 0);
    reports_.clear();
    if (c.kind == 0) fs::resize_file("tv_scr.tvx", 16);
    if (c.kind == 1 || c.kind == 2) fs::remove("tv_scr.tvx");
    if (c.kind == 1) {
      ASSERT_EQ(mkfifo("tv_scr.tvx", 0600), 0);
    }
    if (c.kind == 2) fs::create_directory("tv_scr.tvx");
    if (c.kind == 3) fs::resize_file("tv_scr.tvx", uintmax_t(2) << 30);
    EXPECT_EQ(LoadCompiledScript("second", 1), c.read);
    EXPECT_EQ(LoadArchiveDirectories(), c.start);
    if (c.report) {
      EXPECT_NE(std::find(reports_.begin(), reports_.end(), c.report), reports_.end())
          << testing::PrintToString(reports_);
    }
  }
  fs::remove_all("tv_scr.tvx");
}

TEST_F(ArchiveFiles, MusicSourceFollowsTheOggArchive) {
  Minimal();
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gBgmFromArchive, 0);
  Volume("tv_bgm.tvx", ArchiveFamily::Bgm, {{"M05", Bytes(10, 5)}, {"M112", Bytes(4, 1)}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gBgmFromArchive, 1);
  // The Ogg music archive is a sound archive: its presence alone selects Ogg music, its bytes are
  // never read as a directory.
  WriteBytes("TV_OGM.TVX", Bytes{'D', 'X', 1, 2, 3});
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gBgmFromArchive, 0);
  EXPECT_TRUE(gOggArchive.entries.empty());
  EXPECT_EQ(ExtractArchivedMovie("anything", 1), "");
}

namespace {
struct StreamCall {
  std::string path;
  uint32_t offset = 0, size = 0;
  int calls = 0;
  int result = 0;
} gStream;
int FakeStreamer(const std::string& path, uint32_t offset, uint32_t size) {
  gStream.path = path;
  gStream.offset = offset;
  gStream.size = size;
  gStream.calls++;
  return gStream.result;
}
}  // namespace

TEST_F(ArchiveFiles, ArchivedMusicHandsItsEntryToTheStreamer) {
  Minimal();
  Volume("tv_bgm.tvx", ArchiveFamily::Bgm, {{"M05", Bytes(10, 5)}, {"M112", Bytes(4, 1)}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(PlayArchivedBgm(5), 1);  // no streamer installed yet
  SetBgmStreamOpener(FakeStreamer);
  gStream = {};
  EXPECT_EQ(PlayArchivedBgm(5), 0);
  EXPECT_EQ(gStream.path, "tv_bgm.tvx");
  EXPECT_EQ(gStream.size, 10u);
  EXPECT_EQ(ReadBytes("tv_bgm.tvx")[gStream.offset], 5);
  EXPECT_EQ(PlayArchivedBgm(112), 0);
  EXPECT_EQ(gStream.size, 4u);
  EXPECT_EQ(PlayArchivedBgm(7), 1);  // no M07
  gStream.result = -1;
  EXPECT_EQ(PlayArchivedBgm(5), 1);  // the streamer's failure is passed on
  EXPECT_EQ(gStream.calls, 3);
}

TEST_F(ArchiveFiles, LoadsScriptsFromBothFamilies) {
  Bytes a = MakeImage({1, 2}, {"one", ""}, {"Top"}, 40);
  Bytes b = MakeImage({3}, {}, {}, 25);
  Bytes c = MakeImage({4}, {"patch"}, {}, 9);
  Volume("tv_scr.tvx", ArchiveFamily::Script, {{"_start", a}, {"second", b}});
  Volume("tv_gra.tvx", ArchiveFamily::Picture, {});
  Volume("tv_apnd5.tvx", ArchiveFamily::Append, {{"patched", c, kAppendScript, 7000}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);

  gLineBase = 123;
  ASSERT_EQ(LoadCompiledScript("Second", 1), 0);
  EXPECT_EQ(gScriptSlots[1].code, (Bytes{3, 0}));
  EXPECT_EQ(gLineBase, 123);  // slot 1 leaves it alone
  Bytes plain;
  int32_t base = -1;
  ASSERT_EQ(ReadCompiledScript("second", plain, &base), 0);
  EXPECT_EQ(plain, b);  // unscrambled back to the image as written
  EXPECT_EQ(base, 40);  // the line count of the entry before it

  ASSERT_EQ(LoadCompiledScript("_START", 0), 0);
  const ScriptSlot& s0 = gScriptSlots[0];
  EXPECT_EQ(gLineBase, 0);
  EXPECT_EQ(s0.code, (Bytes{1, 2, 0}));
  EXPECT_EQ(s0.strings, (std::vector<std::string>{"one", ""}));
  EXPECT_EQ(s0.labelNames, std::vector<std::string>{"Top"});
  EXPECT_EQ(s0.labelOffsets[0], 0);
  // Append entries are stored plain and carry their own line base.
  ASSERT_EQ(LoadCompiledScript("patched", 0), 0);
  EXPECT_EQ(gScriptSlots[0].strings, std::vector<std::string>{"patch"});
  EXPECT_EQ(gLineBase, 7000);
  EXPECT_EQ(LoadCompiledScript("missing", 0), 1);
  EXPECT_EQ(gLineBase, 7000);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ArchiveFiles, ScriptKeyComesFromTheSetting) {
  ScriptKey other = kDefaultScriptKey;
  other[3] = 0x11;
  Bytes img = MakeImage({5, 6, 7}, {"text"}, {}, 3);
  std::string error;
  ASSERT_TRUE(WriteScriptVolume("tv_scr.tvx", {{"_start", img}}, other, &error)) << error;
  Volume("tv_gra.tvx", ArchiveFamily::Picture, {});
  ASSERT_TRUE(RegistryWriteString("Software\\Quindarrow", "TOLV", "SCRIPT_KEY", "546F6C11536372697074 4B6579"));
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gScriptKey, other);
  ASSERT_EQ(LoadCompiledScript("_start", 1), 0);
  EXPECT_EQ(gScriptSlots[1].code, (Bytes{5, 6, 7, 0}));
  EXPECT_EQ(gScriptSlots[1].strings, std::vector<std::string>{"text"});
  // A setting that is not a key falls back to the default.
  ASSERT_TRUE(RegistryWriteString("Software\\Quindarrow", "TOLV", "SCRIPT_KEY", "zz"));
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gScriptKey, kDefaultScriptKey);
  // The tools read the same setting, and are told when it was not a key.
  bool malformed = false;
  EXPECT_EQ(ReadScriptKeySetting(&malformed), kDefaultScriptKey);
  EXPECT_TRUE(malformed);
  ASSERT_TRUE(RegistryWriteString("Software\\Quindarrow", "TOLV", "SCRIPT_KEY", "546F6C11536372697074 4B6579"));
  EXPECT_EQ(ReadScriptKeySetting(&malformed), other);
  EXPECT_FALSE(malformed);
}

TEST_F(ArchiveFiles, CorruptScriptEntriesLoadNothing) {
  // Each corrupt image sits in an append volume (stored plain) so the bytes are exactly these.
  Bytes good = MakeImage({1}, {"s"}, {"L"}, 2);
  auto with = [&](void (*breakIt)(Bytes&)) {
    Bytes b = good;
    breakIt(b);
    return b;
  };
  struct Case {
    const char* name;
    Bytes image;
  } cases[] = {
      {"short", Bytes(good.begin(), good.begin() + 12)},
      {"bigcode", with([](Bytes& b) { b[4] = 0x61; b[5] = 0xEA; })},  // 60001
      {"manylabels", with([](Bytes& b) { b[10] = 1; b[11] = 1; })},   // 257
      {"runoff", with([](Bytes& b) { b[8] = 3; })},                   // more strings than there are
      {"cut", Bytes(good.begin(), good.end() - 1)},                   // the last NUL is missing
  };
  std::vector<ArchiveInput> inputs;
  for (const Case& c : cases) inputs.push_back({c.name, c.image, kAppendScript, 77});
  Volume("tv_apnd1.tvx", ArchiveFamily::Append, inputs);
  Minimal();
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  for (const Case& c : cases) {
    gScriptSlots[0].strings = {"kept"};
    gScriptSlots[0].code = {9};
    gLineBase = 5;
    reports_.clear();
    EXPECT_EQ(LoadCompiledScript(c.name, 0), 1) << c.name;
    EXPECT_EQ(gScriptSlots[0].strings, std::vector<std::string>{"kept"}) << c.name;
    EXPECT_EQ(gScriptSlots[0].code, Bytes{9}) << c.name;
    EXPECT_EQ(gLineBase, 5) << c.name;
    EXPECT_EQ(reports_.size(), 1u) << c.name;
  }
  // A volume cut short after its directory was read: the entry cannot be read whole.
  Bytes vol = ReadBytes("tv_scr.tvx");
  vol.pop_back();
  WriteBytes("tv_scr.tvx", vol);
  EXPECT_EQ(LoadCompiledScript("_start", 0), 1);
}

TEST_F(ArchiveFiles, ExtractsMoviesIntoThePrivateFolder) {
  Minimal();
  Volume("tv_anim.tvx", ArchiveFamily::Movie, {{"op", Bytes(100, 0xAB)}, {"ed", Bytes(3, 0xCD)}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  const std::string temp = KitTempDir();
  ASSERT_FALSE(temp.empty());

  std::string first = ExtractArchivedMovie("op.mpg", 0);
  EXPECT_EQ(first, Utf8ToSjis(temp) + "OP.mpg");
  EXPECT_EQ(gExtractedMoviePath, first);
  EXPECT_EQ(ReadBytes(temp + "OP.mpg"), Bytes(100, 0xAB));
  EXPECT_EQ(ExtractArchivedMovie("OP", 0), first);  // the same entry, the same file
  EXPECT_EQ(ExtractArchivedMovie("nothing", 0), "");
  EXPECT_EQ(gExtractedMoviePath, first);            // a miss leaves the remembered path

  // A new extraction replaces the old file: one file left.
  std::string second = ExtractArchivedMovie("ed", 0);
  EXPECT_EQ(second, Utf8ToSjis(temp) + "ED.mpg");
  EXPECT_FALSE(fs::exists(temp + "OP.mpg"));
  EXPECT_EQ(ReadBytes(temp + "ED.mpg"), Bytes(3, 0xCD));

  DeleteExtractedMedia();
  EXPECT_FALSE(fs::exists(temp + "ED.mpg"));
  EXPECT_TRUE(gExtractedMoviePath.empty());
  DeleteExtractedMedia();  // nothing left to do
  EXPECT_TRUE(gExtractedMoviePath.empty());
}

TEST_F(ArchiveFiles, ExtractsAppendVoicesOnlyOfTheirKind) {
  Minimal();
  Volume("tv_apnd2.tvx", ArchiveFamily::Append,
         {{"v_script", Bytes(4, 1), kAppendScript}, {"v1", Bytes(5, 2), kAppendOgg},
          {"mv", Bytes(6, 3), kAppendMovie}, {"\x83\x5C" "1", Bytes(2, 4), kAppendOgg}});
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  const std::string temp = KitTempDir();
  EXPECT_EQ(ExtractAppendMedia("v_script", 0), "");  // kind 0 only: not a voice
  std::string voice = ExtractAppendMedia("v1", 0);
  EXPECT_EQ(voice, Utf8ToSjis(temp) + "V1.ogg");
  EXPECT_EQ(ReadBytes(temp + "V1.ogg"), Bytes(5, 2));
  EXPECT_EQ(ExtractAppendMedia("mv", 1), Utf8ToSjis(temp) + "MV.mpg");
  EXPECT_FALSE(fs::exists(temp + "V1.ogg"));
  // A double-byte name whose trail byte is "\" stays one file name inside the folder.
  std::string sjis = ExtractAppendMedia("\x83\x5C" "1", 0);
  ASSERT_FALSE(sjis.empty());
  EXPECT_EQ(ReadBytes(KitResolvePath(sjis)), Bytes(2, 4));
  EXPECT_EQ(fs::path(KitResolvePath(sjis)).parent_path(), fs::path(temp).parent_path());
}

TEST_F(ArchiveFiles, RefusesExtractionNamesThatLeaveTheFolder) {
  const char* bad[] = {"../X", "..\\X", "A/B", "A\\B", "C:X", ("A\x01" "B"), "A..B", "\x7F"};
  std::vector<ArchiveInput> inputs;
  for (const char* name : bad) inputs.push_back({name, Bytes{1}, kAppendOgg});
  Minimal();
  Volume("tv_anim.tvx", ArchiveFamily::Movie, inputs);
  Volume("tv_apnd1.tvx", ArchiveFamily::Append, inputs);
  ASSERT_EQ(LoadArchiveDirectories(), 0);
  const std::string temp = KitTempDir();
  for (const char* name : bad) {
    EXPECT_FALSE(IsSafeMediaName(name)) << name;
    EXPECT_EQ(ExtractArchivedMovie(name, 0), "") << name;
    EXPECT_EQ(ExtractAppendMedia(name, 0), "") << name;
  }
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_FALSE(fs::exists(sandbox_.root() / "X.mpg"));
  EXPECT_FALSE(fs::exists(sandbox_.root() / "X.ogg"));
  EXPECT_TRUE(IsSafeMediaName("OP"));
  EXPECT_TRUE(IsSafeMediaName("\x83\x5C"));
}

TEST_F(ArchiveFiles, GameFolderMadeByTvxpack) {
  const std::string tool = std::string(TOLV_BIN_DIR) + "/tvxpack";
  fs::path src = sandbox_.root() / "src";
  fs::create_directories(src);
  Bytes start = MakeImage({1}, {"hello"}, {"Main"}, 12);
  Bytes defs = MakeImage({}, {"#RULE_ETC", "A,1"}, {}, 2);
  Bytes patch = MakeImage({2}, {}, {}, 4);
  WriteBytes(src / "_start.cmp", start);
  WriteBytes(src / "_system.cmp", defs);
  WriteBytes(src / "patch.cmp", patch);
  const Bytes pixels(2 * 2 * 4, 9);
  WriteBytes(src / "bg01.pic", EncodeArchiveImage(pixels.data(), 2, 2, 0));
  Bytes movie(32, 7);  // a movie is checked only for its kind; a voice must decode
  std::memcpy(movie.data(), "\0\0\1\xBA", 4);
  WriteBytes(src / "op.mpg", movie);
  const std::string made = MakeVorbisFile(src / "voice1.ogg");
  if (made.empty()) GTEST_SKIP() << "sox makes the voice";
  const Bytes voice(made.begin(), made.end());
  auto run = [&](const std::string& args) {
    return std::system((tool + " " + args + " >/dev/null 2>&1").c_str());
  };
  std::string s = src.string() + "/";
  ASSERT_EQ(run("script tv_scr.tvx " + s + "_start.cmp " + s + "_system.cmp"), 0);
  ASSERT_EQ(run("picture TV_GRA.TVX " + s + "bg01.pic"), 0);
  ASSERT_EQ(run("movie tv_anim.tvx " + s + "op.mpg"), 0);
  ASSERT_EQ(run("append tv_apnd2.tvx --line-base 500 " + s + "patch.cmp " + s + "voice1.ogg"), 0);
  EXPECT_NE(run("picture x.tvx " + s + "missing.pic"), 0);
  ASSERT_EQ(run("sound tv_cv.tvx " + s + "voice1.ogg"), 0);
  EXPECT_NE(run("append x.tvx --kind 0 " + s + "bg01.pic"), 0);  // not a loadable script
  EXPECT_NE(run("bogus x.tvx " + s + "bg01.pic"), 0);
  EXPECT_EQ(run("--help"), 0);

  ASSERT_EQ(LoadArchiveDirectories(), 0);
  EXPECT_EQ(gAppendPresent[2], 1);
  // Through the interpreter's own loading by name.
  ASSERT_EQ(LoadScriptIntoSlot("_start", 0), 0);
  EXPECT_EQ(gScriptSlots[0].name, "_START");
  EXPECT_EQ(gScriptSlots[0].strings, std::vector<std::string>{"hello"});
  EXPECT_EQ(gScriptSlots[0].labelNames, std::vector<std::string>{"Main"});
  EXPECT_EQ(gLineBase, 0);
  ASSERT_EQ(LoadScriptIntoSlot("_SYSTEM", 1), 0);
  EXPECT_EQ(gScriptSlots[1].strings, (std::vector<std::string>{"#RULE_ETC", "A,1"}));
  ASSERT_EQ(LoadScriptIntoSlot("patch", 0), 0);
  EXPECT_EQ(gLineBase, 500);
  EXPECT_EQ(LoadScriptIntoSlot("nothing", 0), 1);
  ArchiveHit hit;
  EXPECT_TRUE(FindPictureEntry("bg01", &hit));
  EXPECT_EQ(ReadBytes(KitResolvePath(ExtractArchivedMovie("op", 0))), movie);
  EXPECT_EQ(ReadBytes(KitResolvePath(ExtractAppendMedia("voice1", 0))), voice);
  // The script volume's line bases follow the images' line counts.
  EXPECT_EQ(gScriptArchives[0].entries[1].lineBase, 12u);
}
