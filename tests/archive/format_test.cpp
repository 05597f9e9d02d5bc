// The archive format: hand-written known-answer bytes against both the writer and the reader,
// round trips for every family, and the refusals of corrupt volumes and images.
#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/Files.h"
#include "../fixtures/Sandbox.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveWriter.h"
#include "archive/Keys.h"
#include "script/Bytecode.h"

namespace {

using Bytes = std::vector<uint8_t>;

const ScriptKey kKey = kDefaultScriptKey;  // "TolvScriptKey"

// Two compiled images, plain.
// "A": code size 1 (the final 0), no strings or labels, 3 source lines.
const Bytes kImageA = {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0x00};
// "bc": code size 1, one string "x", no labels, 2 source lines.
const Bytes kImageBC = {0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x00, 'x', 0x00};

// The script volume holding them, written out by hand. Record size = 2 + 13 = 15; data from
// 16 + 2 * 15 = 46. Position p of an entry from 16 on is stored minus key[p % 13]; key index 3
// is 'v' (0x76), 4 'S' (0x53), 5 'c' (0x63).
const Bytes kScriptVolume = {
    'T', 'V', 'E', '0', 0x0F, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
    // record 0: "A", NUL, kind 0, line base 0, size 17, offset 46
    'A', 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 0x2E, 0, 0, 0,
    // record 1: "BC", kind 0 (the NUL of the longest name), line base 3, size 19, offset 63
    'B', 'C', 0, 0x03, 0, 0, 0, 0x13, 0, 0, 0, 0x3F, 0, 0, 0,
    // entry A at 46: header plain, byte 16 = 0x00 - 0x76
    0x01, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0x8A,
    // entry BC at 63: 0x00 - 0x76, 'x' (0x78) - 0x53, 0x00 - 0x63
    0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x8A, 0x25, 0x9D};

Bytes EntryBytes(const Bytes& volume, const ArchiveEntry& e) {
  return Bytes(volume.begin() + e.offset, volume.begin() + e.offset + e.size);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(ArchiveFormat, KnownScriptVolumeMatchesWriterAndReader) {
  std::string error;
  Bytes written = BuildArchive(ArchiveFamily::Script, {{"a", kImageA}, {"bc", kImageBC}}, kKey, &error);
  EXPECT_EQ(written, kScriptVolume) << error;

  ArchiveDirectory dir;
  ASSERT_TRUE(ParseArchiveDirectory(kScriptVolume.data(), kScriptVolume.size(), kScriptVolume.size(),
                                    ArchiveFamily::Script, dir));
  ASSERT_EQ(dir.entries.size(), 2u);
  EXPECT_TRUE(dir.scrambled);
  EXPECT_EQ(dir.entries[0].name, "A");
  EXPECT_EQ(dir.entries[1].name, "BC");
  EXPECT_EQ(dir.entries[0].lineBase, 0u);
  EXPECT_EQ(dir.entries[1].lineBase, 3u);
  EXPECT_EQ(dir.Find("BC"), 1);
  EXPECT_EQ(dir.Find("bc"), -1);  // callers upper-case first

  Bytes a = EntryBytes(kScriptVolume, dir.entries[0]);
  Bytes bc = EntryBytes(kScriptVolume, dir.entries[1]);
  UnscrambleScriptEntry(a.data(), a.size(), kKey);
  UnscrambleScriptEntry(bc.data(), bc.size(), kKey);
  EXPECT_EQ(a, kImageA);
  EXPECT_EQ(bc, kImageBC);

  ScriptImage image;
  ASSERT_TRUE(CheckCompiledImage(bc.data(), bc.size(), nullptr));
  ASSERT_TRUE(ParseScriptImage(bc.data(), bc.size(), &image));
  EXPECT_EQ(image.code, Bytes{0});
  EXPECT_EQ(image.strings, std::vector<std::string>{"x"});
  EXPECT_TRUE(image.labelNames.empty());
}

TEST(ArchiveFormat, UnscramblingStartsAtByte16WithKeyIndex3) {
  Bytes entry(30, 0);
  UnscrambleScriptEntry(entry.data(), entry.size(), kKey);
  for (size_t p = 0; p < 16; p++) EXPECT_EQ(entry[p], 0) << p;
  for (size_t p = 16; p < entry.size(); p++) EXPECT_EQ(entry[p], kKey[p % 13]) << p;
  EXPECT_EQ(entry[16], 'v');
  // Wraps modulo 256.
  Bytes high(17, 0xF0);
  UnscrambleScriptEntry(high.data(), high.size(), kKey);
  EXPECT_EQ(high[16], static_cast<uint8_t>(0xF0 + 0x76));
  // An entry of 16 bytes or less is left as it is.
  Bytes small(16, 7);
  UnscrambleScriptEntry(small.data(), small.size(), kKey);
  EXPECT_EQ(small, Bytes(16, 7));
}

TEST(ArchiveFormat, RoundTripEveryFamily) {
  struct Case {
    ArchiveFamily family;
    bool keepsLineBase;
    bool keepsKind;
  } cases[] = {
      {ArchiveFamily::Picture, false, false}, {ArchiveFamily::Append, true, true},
      {ArchiveFamily::Jpeg, false, false},    {ArchiveFamily::Bgm, false, false},
      {ArchiveFamily::Movie, false, false},
  };
  std::vector<ArchiveInput> inputs = {
      {"bg01", Bytes{1, 2, 3}, kAppendPicture, 7},
      {"voice\x83\x5c", Bytes(40, 9), kAppendOgg, 9},  // a double-byte name is kept as it is
      {"longer_name", Bytes{}, kAppendMovie, 11},
  };
  for (const Case& c : cases) {
    std::string error;
    Bytes volume = BuildArchive(c.family, inputs, kKey, &error);
    ASSERT_FALSE(volume.empty()) << error;
    ArchiveDirectory dir;
    ASSERT_TRUE(ParseArchiveDirectory(volume.data(), volume.size(), volume.size(), c.family, dir));
    ASSERT_EQ(dir.entries.size(), inputs.size());
    EXPECT_FALSE(dir.scrambled);
    const char* names[] = {"BG01", "VOICE\x83\x5c", "LONGER_NAME"};
    for (size_t i = 0; i < inputs.size(); i++) {
      const ArchiveEntry& e = dir.entries[i];
      EXPECT_EQ(e.name, names[i]);
      EXPECT_EQ(EntryBytes(volume, e), inputs[i].data);
      EXPECT_EQ(e.lineBase, c.keepsLineBase ? inputs[i].lineBase : 0u);
      EXPECT_EQ(e.kind, c.keepsKind ? inputs[i].kind : 0);
    }
  }
}

TEST(ArchiveFormat, ScriptLineBasesAddUpSourceLines) {
  // Three images of 100, 50 and 70 source lines give line bases 0, 100 and 150.
  std::vector<ScriptVolumeEntry> entries;
  const uint16_t lines[] = {100, 50, 70};
  for (int i = 0; i < 3; i++) {
    Bytes image = kImageA;
    image[12] = static_cast<uint8_t>(lines[i]);
    entries.push_back({"s" + std::to_string(i), image});
  }
  const TempFolder folder("lines");
  ASSERT_TRUE(folder.ok());
  const std::string path = (folder.path() / "tv_scr.tvx").string();
  std::string error;
  ASSERT_TRUE(WriteScriptVolume(path, entries, kKey, &error)) << error;
  const Bytes volume = ReadBytes(path);
  ArchiveDirectory dir;
  ASSERT_TRUE(ParseArchiveDirectory(volume.data(), volume.size(), volume.size(), ArchiveFamily::Script, dir));
  ASSERT_EQ(dir.entries.size(), 3u);
  EXPECT_EQ(dir.entries[0].lineBase, 0u);
  EXPECT_EQ(dir.entries[1].lineBase, 100u);
  EXPECT_EQ(dir.entries[2].lineBase, 150u);
}

TEST(ArchiveFormat, WriterRefusesBadInput) {
  struct Case {
    const char* what;
    ArchiveFamily family;
    std::vector<ArchiveInput> inputs;
  } cases[] = {
      {"same name twice, in any case", ArchiveFamily::Picture, {{"bg", {1}}, {"BG", {2}}}},
      {"empty name", ArchiveFamily::Picture, {{"", {1}}}},
      {"NUL in a name", ArchiveFamily::Picture, {{std::string("a\0b", 3), {1}}}},
      {"the sound family", ArchiveFamily::Ogg, {{"bgm01", {1}}}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_TRUE(BuildArchive(c.family, c.inputs, kKey, &error).empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A script image the engine would refuse is never written.
  std::string error;
  Bytes truncated(kImageBC.begin(), kImageBC.end() - 1);  // its string loses the NUL
  const TempFolder folder("never");
  ASSERT_TRUE(folder.ok());
  const std::string never = (folder.path() / "never.tvx").string();
  EXPECT_FALSE(WriteScriptVolume(never, {{"x", truncated}}, kKey, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(never));
  // An empty volume is a valid volume.
  Bytes empty = BuildArchive(ArchiveFamily::Picture, {}, kKey, &error);
  ArchiveDirectory dir;
  ASSERT_TRUE(ParseArchiveDirectory(empty.data(), empty.size(), empty.size(), ArchiveFamily::Picture, dir));
  EXPECT_TRUE(dir.entries.empty());
}

TEST(ArchiveFormat, RefusesCorruptVolumes) {
  // Start from a good picture volume of two entries and break one thing each time.
  std::string error;
  const Bytes good = BuildArchive(ArchiveFamily::Picture, {{"p1", Bytes(8, 1)}, {"p2", Bytes(8, 2)}}, kKey, &error);
  const size_t r = 2 + 13;
  const size_t rec1 = 16 + r;
  struct Case {
    const char* what;
    ArchiveFamily family;
    void (*breakIt)(Bytes&);
    bool accepted;
    size_t entries;
  } cases[] = {
      {"intact", ArchiveFamily::Picture, [](Bytes&) {}, true, 2},
      {"record size 12", ArchiveFamily::Picture, [](Bytes& b) { b[4] = 12; }, false, 0},
      {"record size 0", ArchiveFamily::Bgm, [](Bytes& b) { b[4] = 0; }, false, 0},
      {"records run past the file", ArchiveFamily::Picture, [](Bytes& b) { b[6] = 200; }, false, 0},
      {"file shorter than its header", ArchiveFamily::Movie, [](Bytes& b) { b.resize(10); }, false, 0},
      {"wrong tag", ArchiveFamily::Picture, [](Bytes& b) { b[1] = 'X'; }, false, 0},
      {"picture volume read as script", ArchiveFamily::Script, [](Bytes&) {}, false, 0},
      {"picture volume read as append", ArchiveFamily::Append, [](Bytes&) {}, false, 0},
      {"unchecked family takes any tag", ArchiveFamily::Bgm, [](Bytes& b) { b[0] = b[1] = b[3] = 'Z'; }, true, 2},
      {"entry past the end is left out", ArchiveFamily::Picture,
       [](Bytes& b) { Put32(b, 16 + r - 8, 100); }, true, 1},
      {"offset + size wraps 32 bits", ArchiveFamily::Picture,
       [](Bytes& b) { Put32(b, rec1 + r - 4, 0xFFFFFFF8u); Put32(b, rec1 + r - 8, 0x10); }, true, 1},
      {"record count 0", ArchiveFamily::Picture, [](Bytes& b) { b[6] = 0; }, true, 0},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.breakIt(b);
    ArchiveDirectory dir;
    dir.path = "stale";
    EXPECT_EQ(ParseArchiveDirectory(b.data(), b.size(), b.size(), c.family, dir), c.accepted) << c.what;
    EXPECT_EQ(dir.entries.size(), c.entries) << c.what;
    if (!c.accepted) {
      EXPECT_TRUE(dir.path.empty() && dir.byName.empty()) << c.what;
    }
  }
  // A script volume whose variant is "N" (plain) is refused.
  Bytes plain = kScriptVolume;
  plain[2] = 'N';
  ArchiveDirectory dir;
  EXPECT_FALSE(ParseArchiveDirectory(plain.data(), plain.size(), plain.size(), ArchiveFamily::Script, dir));
  // Records that the caller did not supply all of are refused even when the file is long enough.
  EXPECT_FALSE(ParseArchiveDirectory(good.data(), 20, good.size(), ArchiveFamily::Picture, dir));
}

TEST(ArchiveFormat, NamesEndAtNulOrFieldEndAndFirstRecordWins) {
  // Record size 16: name field of 3 bytes. Record 0 "ab" + NUL; record 1 "xyz" filling the field
  // (its kind byte 1 follows at once); record 2 "AB" again, later data.
  Bytes v(16 + 3 * 16 + 6, 0);
  v[0] = 'T'; v[1] = 'V'; v[2] = 'N'; v[3] = '2'; v[4] = 16; v[6] = 3;
  auto rec = [&](size_t i, const char* name, size_t len, int8_t kind, uint32_t off) {
    size_t at = 16 + i * 16;
    std::memcpy(&v[at], name, len);
    v[at + 3] = static_cast<uint8_t>(kind);
    Put32(v, at + 8, 2);
    Put32(v, at + 12, off);
  };
  rec(0, "ab", 2, 0, 64);
  rec(1, "xyz", 3, 1, 66);
  rec(2, "AB", 2, 2, 68);
  ArchiveDirectory dir;
  ASSERT_TRUE(ParseArchiveDirectory(v.data(), v.size(), v.size(), ArchiveFamily::Append, dir));
  ASSERT_EQ(dir.entries.size(), 3u);
  EXPECT_EQ(dir.entries[1].name, "XYZ");
  EXPECT_EQ(dir.entries[1].kind, 1);
  EXPECT_EQ(dir.Find("AB"), 0);  // the first record of a name wins
  EXPECT_EQ(dir.entries[dir.Find("AB")].kind, 0);
}

TEST(ArchiveFormat, RefusesCorruptScriptImages) {
  // A good image: code "01 02 00" (3 bytes), one label at offset 2 named "L", strings "s", "".
  const Bytes good = {9, 0, 0, 0, 3, 0, 0, 0, 2, 0, 1, 0, 5, 0, 0, 0,  // header
                      1, 2, 0,                                          // code
                      2, 0,                                             // label offset
                      's', 0, 0,                                        // strings
                      'L', 0};                                          // label name
  struct Case {
    const char* what;
    void (*breakIt)(Bytes&);
    bool accepted;
  } cases[] = {
      {"intact", [](Bytes&) {}, true},
      {"shorter than its header", [](Bytes& b) { b.resize(15); }, false},
      {"code above the code area", [](Bytes& b) { Put32(b, 4, 60001); }, false},
      {"code runs off the end", [](Bytes& b) { Put32(b, 4, 40); }, false},
      {"label count above the table", [](Bytes& b) { b[10] = 0x01; b[11] = 0x01; }, false},
      {"label table runs off the end", [](Bytes& b) { b.resize(20); }, false},
      {"strings run off the end", [](Bytes& b) { b[8] = 4; }, false},
      {"label name without its NUL", [](Bytes& b) { b.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.breakIt(b);
    std::string why;
    EXPECT_EQ(CheckCompiledImage(b.data(), b.size(), &why), c.accepted) << c.what;
    EXPECT_EQ(why.empty(), c.accepted) << c.what;
  }
}

TEST(ArchiveFormat, ScriptKeyFromHex) {
  EXPECT_EQ(ParseScriptKeyHex("546F6C76536372697074 4B6579"), kKey);
  EXPECT_EQ(ParseScriptKeyHex("546f6c76536372697074 4b6579"), kKey);
  EXPECT_FALSE(ParseScriptKeyHex(""));
  EXPECT_FALSE(ParseScriptKeyHex("546F6C76536372697074 4B65"));      // short
  EXPECT_FALSE(ParseScriptKeyHex("546F6C76536372697074 4B657900"));  // long
  EXPECT_FALSE(ParseScriptKeyHex("546F6C76536372697074 4B65GG"));    // not hex
}

TEST(ArchiveFormat, RandomDamageNeverReadsOutOfBounds) {
  // Every byte of a real volume and image damaged at random, and every length cut: the parsers
  // may refuse or accept, but under the sanitizers they must never read outside what they got.
  std::string error;
  const Bytes volume = BuildArchive(ArchiveFamily::Append,
                                    {{"a", kImageA, kAppendScript, 1}, {"bc", kImageBC, kAppendOgg, 2}}, kKey, &error);
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 22695477u + 1u; };
  for (int round = 0; round < 4000; round++) {
    const Bytes& base = round % 2 ? volume : kImageBC;
    Bytes b = base;
    for (int k = next() % 4; k >= 0; k--) b[(next() >> 8) % b.size()] = static_cast<uint8_t>(next() >> 16);
    size_t cut = (next() >> 4) % (b.size() + 1);
    std::vector<uint8_t> heap(b.begin(), b.begin() + cut);  // exact-size allocation for ASan
    if (round % 2) {
      ArchiveDirectory dir;
      if (ParseArchiveDirectory(heap.data(), heap.size(), heap.size(), ArchiveFamily::Append, dir)) {
        for (const ArchiveEntry& e : dir.entries) EXPECT_LE(uint64_t{e.offset} + e.size, heap.size());
      }
    } else {
      CheckCompiledImage(heap.data(), heap.size(), nullptr);
    }
  }
}
