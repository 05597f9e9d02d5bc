// Sound archive format: hand-written known answers for the LZ codes and the scrambling, writer
// and reader round trips, and damaged archives that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/Dxa.h"
#include "archive/DxaWriter.h"
#include "archive/Keys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds an LZ stream: the decoded size and the encoded size as little-endian 32-bit values, then
// the escape byte, then the codes. LzStream(3, 0xFF, {'A', 'B', 'C'}) states an encoded size of 12
// and is 12 bytes long.
Bytes LzStream(uint32_t decoded, uint8_t esc, const Bytes& codes) {
  // The encoded size counts the 9 header bytes, so three code bytes give 12.
  uint32_t encoded = static_cast<uint32_t>(9 + codes.size());
  Bytes s = {uint8_t(decoded), uint8_t(decoded >> 8), uint8_t(decoded >> 16), uint8_t(decoded >> 24),
             uint8_t(encoded), uint8_t(encoded >> 8), uint8_t(encoded >> 16), uint8_t(encoded >> 24),
             esc};
  s.insert(s.end(), codes.begin(), codes.end());
  return s;
}

// The output is sized to the expected length before decoding. A stream that would write past it,
// or stop short of filling it, makes DecodeArchiveLz report false through ok; the partly written
// text is returned either way.
std::string Decode(const Bytes& s, size_t size, bool* ok) {
  std::string out(size, '\0');
  *ok = DecodeArchiveLz(s.data(), s.size(), reinterpret_cast<uint8_t*>(out.data()), size);
  return out;
}

// Each case pairs a stream with the text it must decode to, and the decode must also report
// success.
TEST(DxaLz, DecodesEachCodeForm) {
  // 300 literal bytes (never the escape 0xFF), for the two-byte distance.
  Bytes lit300;
  // The letters a..z repeat and never equal the escape 0xFF, so every byte is taken as a literal.
  for (int i = 0; i < 300; ++i) lit300.push_back(uint8_t('a' + i % 26));
  std::string want300(lit300.begin(), lit300.end());
  Bytes twoByte = lit300;
  // 0x01 selects a two-byte distance field. Little-endian 0x012B = 299, plus 1 gives 300, which
  // reaches back to the first literal and copies "abcd".
  twoByte.insert(twoByte.end(), {0xFF, 0x01, 0x2B, 0x01});  // length 4, distance 299 + 1
  // 70000 literal bytes, then a three-byte distance of 70000: field 69999 = 0x01116F.
  Bytes lit70k;
  // i % 251 keeps every byte below 251, so none is the escape.
  for (int i = 0; i < 70000; ++i) lit70k.push_back(uint8_t(i % 251));
  Bytes threeByte = lit70k;
  // 0x02 selects a three-byte field, 0x6F 0x11 0x01 = 0x01116F = 69999. Plus 1 gives 70000, which
  // reaches back to offset 0.
  threeByte.insert(threeByte.end(), {0xFF, 0x02, 0x6F, 0x11, 0x01});
  std::string want70k(lit70k.begin(), lit70k.end());
  struct Case {
    const char* what;
    Bytes stream;
    std::string want;
  } cases[] = {
      {"literals", LzStream(3, 0xFF, {'A', 'B', 'C'}), "ABC"},
      {"escaped escape", LzStream(2, 'A', {'A', 'A', 'B'}), "AB"},
      // c' = 0: length 4, one-byte distance field 3 -> distance 4.
      {"short copy", LzStream(8, 0xFF, {'a', 'b', 'c', 'd', 0xFF, 0x00, 0x03}), "abcdabcd"},
      // E = 2, c = 9 > E so c' = 8: length 5, distance 2, copying over its own output.
      {"code above escape", LzStream(7, 0x02, {'x', 'y', 0x02, 0x09, 0x01}), "xyxyxyx"},
      // c' = 0x0C: length bits 1, extension n = 1 -> (1 | 1 << 5) + 4 = 37, distance 1.
      {"extended length", LzStream(38, 0xFF, {'a', 0xFF, 0x0C, 0x01, 0x00}), std::string(38, 'a')},
      {"two-byte distance", LzStream(304, 0xFF, twoByte), want300 + want300.substr(0, 4)},
      {"three-byte distance", LzStream(70004, 0xFF, threeByte), want70k + want70k.substr(0, 4)},
  };
  // The buffer size comes from the wanted text, so it matches the decoded size each stream states.
  for (const Case& c : cases) {
    bool ok = false;
    std::string got = Decode(c.stream, c.want.size(), &ok);
    EXPECT_TRUE(ok) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// Each stream must be refused. In "header size disagrees" the buffer of 4 does not match the
// stated decoded size of 3.
TEST(DxaLz, RefusesMalformedStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    size_t size;
  } cases[] = {
      {"distance before the start", LzStream(5, 0xFF, {'a', 0xFF, 0x00, 0x01}), 5},
      {"copy at the very start", LzStream(4, 0xFF, {0xFF, 0x00, 0x00}), 4},
      {"undefined distance form", LzStream(6, 0xFF, {'a', 'b', 0xFF, 0x03, 0, 0, 0, 0}), 6},
      {"copy past the output", LzStream(4, 0xFF, {'a', 0xFF, 0x00, 0x00}), 4},
      {"ends inside a code", LzStream(5, 0xFF, {'a', 0xFF}), 5},
      {"ends before the distance", LzStream(6, 0xFF, {'a', 'b', 0xFF, 0x01, 0x00}), 6},
      {"ends before the output is full", LzStream(4, 0xFF, {'a', 'b'}), 4},
      {"header size disagrees", LzStream(3, 0xFF, {'a', 'b', 'c'}), 4},
  };
  // ok starts true, so only a reported failure clears it.
  for (const Case& c : cases) {
    bool ok = true;
    Decode(c.stream, c.size, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
  // An encoded size beyond the bytes given.
  Bytes s = LzStream(1, 0xFF, {'a'});
  // Byte 4 is the low byte of the encoded size; 200 claims far more than the 10 bytes the stream
  // has.
  s[4] = 200;
  bool ok = true;
  Decode(s, 1, &ok);
  EXPECT_FALSE(ok);
}

// The inputs cover empty input, a lone byte equal to the usual escape, a run of 5000 equal bytes,
// varied text and noise, and each must come back unchanged.
TEST(DxaLz, EncoderRoundTrips) {
  std::vector<Bytes> inputs = {{}, {0xFF}, Bytes(5000, 7)};
  Bytes text;
  // XOR with i / 997 changes the phrase every 997 bytes, so not every repeat lies at distance 20.
  for (int i = 0; i < 20000; ++i) text.push_back(uint8_t("the quick brown fox "[i % 20] ^ (i / 997)));
  inputs.push_back(text);
  Bytes noise;
  uint32_t x = 1;
  // A linear congruential step; its upper bits give noise with few local repeats.
  for (int i = 0; i < 100000; ++i) noise.push_back(uint8_t((x = x * 1103515245 + 12345) >> 16));
  // The appended copy starts 100000 bytes after its source, beyond the 65536 a two-byte field plus
  // 1 can reach, so only a three-byte distance can match it.
  noise.insert(noise.end(), noise.begin(), noise.begin() + 70000);  // a far repeat
  inputs.push_back(noise);
  for (const Bytes& in : inputs) {
    Bytes enc = EncodeArchiveLz(in.data(), in.size());
    Bytes out(in.size());
    ASSERT_TRUE(DecodeArchiveLz(enc.data(), enc.size(), out.data(), out.size())) << in.size();
    EXPECT_EQ(out, in);
  }
  // A run of 5000 equal bytes must shrink below 100 bytes, which needs long copies that overlap
  // their own output.
  EXPECT_LT(EncodeArchiveLz(inputs[2].data(), inputs[2].size()).size(), 100u);
}

// A name record holds the word count W and the byte sum as 16-bit values, then the upper-cased
// name filling W words, then the name as given ending in NUL. W = length / 4 + 1 always leaves at
// least one NUL after the upper-cased copy.
TEST(DxaFormat, NameRecordsAndUpperCase) {
  // "ab.Og": W = 5 / 4 + 1 = 2, sum of "AB.OG" = 65+66+46+79+71 = 327 = 0x0147.
  Bytes rec = MakeArchiveNameRecord("ab.Og", 932);
  Bytes want = {2, 0, 0x47, 0x01, 'A', 'B', '.', 'O', 'G', 0, 0, 0, 'a', 'b', '.', 'O', 'g', 0};
  EXPECT_EQ(rec, want);
  // The trail byte of a double-byte character is not a letter to upper-case.
  EXPECT_EQ(ArchiveUpperName("\x82\x61x", 932), "\x82\x61X");
  // Under the single-byte setting each byte stands alone, so 0x61 becomes 0x41 as well.
  EXPECT_EQ(ArchiveUpperName("\x82\x61x", 1252), "\x82\x41X");
}

// An archive with no files still gets a full header, checked here byte by byte after scrambling.
TEST(DxaFormat, WriterHeaderKnownAnswer) {
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(BuildDxaArchive({}, DxaWriteOptions{}, &image, &error)) << error;
  // "DX", version 5, low byte of the table size: each XORed with the default key from byte 0.
  ASSERT_GE(image.size(), 28u);
  // Header bytes are scrambled with the key byte of their file position, starting at key[0] for
  // byte 0.
  EXPECT_EQ(image[0], 0x44 ^ 0x5A);
  EXPECT_EQ(image[1], 0x58 ^ 0x3C);
  EXPECT_EQ(image[2], 0x05 ^ 0x96);
  EXPECT_EQ(image[3], 0x00 ^ 0x1E);
  // Data area right after the 28-byte header: 0x1C ^ key[8].
  EXPECT_EQ(image[8], 0x1C ^ 0x0F);
}

// [SECTION] A hand-laid archive read by the reader

// Version 1 (40-byte entries, nothing compressed) or 5, one file "Se1.ogg" in the root, laid out
// by hand from the format: header, data, then names, file table and directory table.
Bytes HandArchive(int version, const ArchiveKey& key, const std::string& content) {
  // Appends v as four little-endian bytes.
  auto put32 = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  // From version 4 the header grows by the 4-byte field written last; from version 2 each entry
  // grows by a compressed-size field.
  size_t headerSize = version >= 4 ? 28 : 24;
  size_t entrySize = version >= 2 ? 44 : 40;
  // The root's record has W = 1, sum 0 and eight zero bytes, so the file's record starts at table
  // offset 12.
  Bytes names = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // root: empty name, W 1, sum 0, NUL
  uint32_t fileName = uint32_t(names.size());
  // "SE1.OGG": W = 2, sum 83+69+49+46+79+71+71 = 468 = 0x01D4.
  Bytes rec = {2, 0, 0xD4, 0x01, 'S', 'E', '1', '.', 'O', 'G', 'G', 0, 'S', 'e', '1', '.', 'o', 'g', 'g', 0};
  names.insert(names.end(), rec.begin(), rec.end());
  Bytes files;
  // Entry layout: name offset at 0, attributes at 4, 24 zero bytes, data position at 32, size at
  // 36, and from version 2 the compressed size at 40. All ones there makes the reader read the
  // data as stored.
  auto entry = [&](uint32_t name, uint32_t attr, uint32_t pos, uint32_t size) {
    put32(files, name);
    put32(files, attr);
    for (int i = 0; i < 24; ++i) files.push_back(0);
    put32(files, pos);
    put32(files, size);
    if (version >= 2) put32(files, 0xFFFFFFFF);
  };
  // The root directory entry (attribute 0x10) sits at file-table offset 0, and the file's entry
  // follows it at entrySize.
  entry(0, 0x10, 0, 0);
  entry(fileName, 0x20, 0, uint32_t(content.size()));
  // The root's directory record points at entry 0, holds all ones in its second field, and lists
  // one entry starting at entrySize, which is the file's.
  Bytes dirs;
  put32(dirs, 0);
  put32(dirs, 0xFFFFFFFF);
  put32(dirs, 1);
  put32(dirs, uint32_t(entrySize));
  // The table block holds names, then the file table, then the directory table. The offsets kept
  // in the header are relative to the block's start.
  Bytes table = names;
  uint32_t fileTable = uint32_t(table.size());
  table.insert(table.end(), files.begin(), files.end());
  uint32_t dirTable = uint32_t(table.size());
  table.insert(table.end(), dirs.begin(), dirs.end());
  // The table follows the header and the content, so with a 16-byte content and a 28-byte header
  // it starts at 44.
  uint32_t tableOffset = uint32_t(headerSize + content.size());
  // Header fields, in order: "DX", the version, a zero byte, the table size, the data offset, the
  // table offset, the file-table and directory-table offsets, and from version 4 one more field.
  Bytes img = {'D', 'X', uint8_t(version), 0};
  put32(img, uint32_t(table.size()));
  put32(img, uint32_t(headerSize));
  put32(img, tableOffset);
  put32(img, fileTable);
  put32(img, dirTable);
  if (version >= 4) put32(img, 932);
  img.insert(img.end(), content.begin(), content.end());
  img.insert(img.end(), table.begin(), table.end());
  // Key positions: the header by file position; versions up to 4 everything by file position;
  // version 5 the table from its own start and the data from the file's size on.
  for (size_t i = 0; i < img.size(); ++i) {
    // With version 5, 16 bytes of content and a 28-byte header, byte 44 (the table's first) uses
    // key[0], and byte 28 (the first data byte) uses key[16 % 12] = key[4].
    size_t k = i;
    if (version >= 5 && i >= tableOffset) k = i - tableOffset;
    if (version >= 5 && i >= headerSize && i < tableOffset) k = content.size() + (i - headerSize);
    img[i] ^= key[k % 12];
  }
  return img;
}

// Reads in pieces of 3 bytes, so most reads stop in the middle of the data; "<missing>" means the
// open failed.
std::string ReadAllIn(int slot, const std::string& path) {
  ArchiveFile f;
  if (!OpenFileInArchive(slot, path, &f)) return "<missing>";
  std::string out;
  char buf[3];
  size_t n;
  while ((n = ReadFileInArchive(&f, buf, sizeof buf)) > 0) out.append(buf, n);
  CloseFileInArchive(&f);
  return out;
}

// For both versions and both built-in keys, the reader must find the key itself and match names
// ignoring case and a leading backslash.
TEST(DxaReader, ReadsHandLaidArchives) {
  for (int version : {1, 5}) {
    for (const ArchiveKey* key : {&kDefaultDxaKey, &kDefaultDxaKey2}) {
      int slot = OpenArchiveFromMemory(HandArchive(version, *key, "0123456789abcdef"), "hand");
      ASSERT_GE(slot, 0) << version;
      EXPECT_EQ(ReadAllIn(slot, "se1.OGG"), "0123456789abcdef") << version;
      EXPECT_EQ(ReadAllIn(slot, "\\SE1.ogg"), "0123456789abcdef") << version;
      EXPECT_EQ(ReadAllIn(slot, "se2.ogg"), "<missing>");
      ReleaseArchive(slot);
      ReleaseIdleArchives();
    }
  }
  // Version 6 is refused; so is a header neither key unscrambles.
  Bytes v6 = HandArchive(1, kDefaultDxaKey, "x");
  // Byte 2 is the scrambled version. XOR with 1 ^ 6 turns a scrambled 1 into a scrambled 6 without
  // needing the key byte.
  v6[2] ^= 1 ^ 6;
  EXPECT_LT(OpenArchiveFromMemory(v6, "v6"), 0);
  ArchiveKey other{};
  // An archive scrambled with a key that is neither built-in key is refused.
  EXPECT_LT(OpenArchiveFromMemory(HandArchive(1, other, "x"), "other"), 0);
  // Neither refused image may stay in the archive cache.
  EXPECT_EQ(CachedArchiveCount(), 0);
}

// [SECTION] Writer and reader round trips

std::vector<DxaWriterFile> SampleFiles() {
  // The fields are name, data, whether to compress, creation time and last-write time.
  Bytes big;
  for (int i = 0; i < 40000; ++i) big.push_back(uint8_t("voice data "[i % 11]));
  return {
      {"A.ogg", Bytes{'a', 'a', 'a'}, true, 1, 2},
      {"sub/Deep/x.OGG", big, true, 3, 4},
      {"sub\\b.ogg", Bytes(big.begin(), big.begin() + 1000), false, 0, 0},
      {"AD", Bytes{'1'}, true, 0, 0},  // same word count and byte sum as "BC"
      {"BC", Bytes{'2'}, true, 0, 0},
      {"\x83\x5C" "a.ogg", Bytes{'s'}, true, 0, 0},  // trail byte 0x5C is not a separator
      {"\x82\x61.ogg", Bytes{'w'}, true, 0, 0},
      {"empty.ogg", Bytes{}, true, 0, 0},
  };
}

// Every version from 0 to 5 is written with each built-in key and read back through the same
// lookups.
TEST(DxaReader, WriterRoundTripsEveryVersionAndKey) {
  std::vector<DxaWriterFile> files = SampleFiles();
  for (int version = 0; version <= 5; ++version) {
    for (const ArchiveKey* key : {&kDefaultDxaKey, &kDefaultDxaKey2}) {
      DxaWriteOptions o;
      o.version = version;
      o.key = *key;
      Bytes image;
      std::string error;
      ASSERT_TRUE(BuildDxaArchive(files, o, &image, &error)) << error;
      int slot = OpenArchiveFromMemory(image, "rt");
      ASSERT_GE(slot, 0) << version;
      // The record is kept for looking up entries directly, below the file functions.
      ArchiveRecord* rec = ArchiveAt(slot);
      struct Lookup {
        const char* path;
        std::string want;
      } lookups[] = {
          {"a.OGG", "aaa"},
          {"SUB\\deep\\X.ogg", std::string(files[1].data.begin(), files[1].data.end())},
          {"sub/b.ogg", std::string(files[2].data.begin(), files[2].data.end())},
          {"sub\\.\\Deep\\..\\b.ogg", std::string(files[2].data.begin(), files[2].data.end())},
          {"ad", "1"},
          {"bc", "2"},
          {"\x83\x5C" "A.OGG", "s"},
          {"\x82\x41.ogg", "<missing>"},  // 0x82 0x61 is one character, not "A"
          {"\x82\x61.OGG", "w"},
          {"empty.ogg", ""},
          {"sub", "<missing>"},       // a directory is no file
          {"sub\\deep", "<missing>"},
          {"..\\A.ogg", "<missing>"}, // no parent above the root
          {"nothere.ogg", "<missing>"},
      };
      for (const Lookup& l : lookups)
        EXPECT_EQ(ReadAllIn(slot, l.path), l.want) << "v" << version << " " << l.path;
      // Compression is used from version 2 where it pays.
      ArchiveFileEntry e;
      // x.ogg asks for compression and gets it only from version 2.
      ASSERT_TRUE(FindFileEntryInArchive(*rec, "sub\\deep\\x.ogg", &e));
      EXPECT_EQ(e.compressedSize != kArchiveStored, version >= 2);
      EXPECT_EQ(e.creationTime, 3u);
      // b.ogg asks for none and stays stored at every version.
      ASSERT_TRUE(FindFileEntryInArchive(*rec, "sub\\b.ogg", &e));
      EXPECT_EQ(e.compressedSize, kArchiveStored);
      ReleaseArchive(slot);
      ReleaseIdleArchives();
    }
  }
}

// Origin 0 is the start, 1 the current place and 2 the end. Seeks are clamped to 0 .. size, and
// the end flag is set only by a read that gets nothing.
TEST(DxaReader, SeekTellAndEndFlag) {
  for (bool compress : {false, true}) {
    Bytes data;
    for (int i = 0; i < 100; ++i) data.push_back(uint8_t(i % 10));
    Bytes image;
    std::string error;
    ASSERT_TRUE(BuildDxaArchive({{"f", data, compress, 0, 0}}, DxaWriteOptions{}, &image, &error));
    int slot = OpenArchiveFromMemory(image, "seek");
    ArchiveFile f;
    ASSERT_TRUE(OpenFileInArchive(slot, "F", &f));
    EXPECT_EQ(f.compressed, compress);
    uint8_t buf[10];
    // -4 from the end of 100 bytes is 96, and data[96] = 96 % 10 = 6.
    SeekFileInArchive(&f, -4, 2);
    EXPECT_EQ(TellFileInArchive(&f), 96);
    EXPECT_EQ(ReadFileInArchive(&f, buf, 10), 4u);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(EofFileInArchive(&f), 0);
    EXPECT_EQ(ReadFileInArchive(&f, buf, 10), 0u);
    EXPECT_EQ(EofFileInArchive(&f), -1);
    SeekFileInArchive(&f, 0, 1);
    EXPECT_EQ(EofFileInArchive(&f), 0);
    SeekFileInArchive(&f, -5, 0);
    EXPECT_EQ(TellFileInArchive(&f), 0);
    SeekFileInArchive(&f, 1000, 1);
    EXPECT_EQ(TellFileInArchive(&f), 100);
    // INT64_MIN from the current place must clamp to 0, with no wrap-around.
    SeekFileInArchive(&f, INT64_MIN, 1);
    EXPECT_EQ(TellFileInArchive(&f), 0);
    // Position 13 holds 13 % 10 = 3, followed by 4.
    SeekFileInArchive(&f, 13, 0);
    EXPECT_EQ(ReadFileInArchive(&f, buf, 2), 2u);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1], 4);
    CloseFileInArchive(&f);
    ReleaseArchive(slot);
    ReleaseIdleArchives();
  }
}

// Results come in entry order. The root lists "." but no "..", while a subfolder lists both.
TEST(DxaReader, WildcardSearch) {
  Bytes image;
  std::string error;
  ASSERT_TRUE(BuildDxaArchive(SampleFiles(), DxaWriteOptions{}, &image, &error));
  int slot = OpenArchiveFromMemory(image, "find");
  auto names = [&](const char* pattern) {
    std::string out;
    ArchiveFindRecord find;
    ArchiveFindResult r;
    if (!FindFirstInArchive(slot, pattern, &find, &r)) return std::string("-");
    do out += r.name + "|";
    while (FindNextInArchive(&find, &r));
    FindCloseInArchive(&find);
    return out;
  };
  struct Case {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"*", ".|A.ogg|sub|AD|BC|\x83\x5C" "a.ogg|\x82\x61.ogg|empty.ogg|"},
      {"*.OGG", "A.ogg|\x83\x5C" "a.ogg|\x82\x61.ogg|empty.ogg|"},
      {"?D", "AD|"},
      {"sub\\*", ".|..|Deep|b.ogg|"},
      {"SUB/deep/*.ogg", "x.OGG|"},
      {"sub\\?.ogg", "b.ogg|"},
      {"nothing*", "-"},
      {"missing\\*", "-"},
  };
  // "-" marks a search that found nothing.
  for (const Case& c : cases) EXPECT_EQ(names(c.pattern), c.want) << c.pattern;
  ArchiveFindRecord find;
  ArchiveFindResult r;
  // A pattern with no wildcard finds the one entry and gives its size and times.
  ASSERT_TRUE(FindFirstInArchive(slot, "a.ogg", &find, &r));
  EXPECT_EQ(r.size, 3u);
  EXPECT_EQ(r.creationTime, 1u);
  EXPECT_EQ(r.lastWriteTime, 2u);
  EXPECT_EQ(r.attributes & kArchiveDirAttribute, 0u);
  ReleaseArchive(slot);
  ReleaseIdleArchives();
}

// "*" matches up to the first "." only, and "?" takes a whole double-byte character.
TEST(DxaFormat, PatternMatchingRules) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc.ogg", "*.OGG", true},  {"abc.ogg", "a?c*", true}, {"abc.ogg", "*", true},
      {"abc", "ab", false},        {"ab", "abc", false},      {"abc", "*c", true},
      {"a.b.c", "*.c", false},     // "*" stops at the first "."
      {"\x83\x5C" "x", "?x", true},  // "?" takes the whole double-byte character
      {"", "*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArchiveNameMatches(c.name, c.pattern, 932), c.match) << c.name << " " << c.pattern;
}

// Refused: version 6, names that differ only in case, a name used both as a file and as a folder
// (in either order), an empty name, an empty path part, and a parent step.
TEST(DxaWriter, RefusesBadInput) {
  Bytes image;
  std::string error;
  DxaWriteOptions o;
  o.version = 6;
  EXPECT_FALSE(BuildDxaArchive({}, o, &image, &error));
  struct Case {
    std::vector<DxaWriterFile> files;
  } cases[] = {
      {{{"a", {}, true, 0, 0}, {"A", {}, true, 0, 0}}},
      {{{"a/b", {}, true, 0, 0}, {"a", {}, true, 0, 0}}},
      {{{"a", {}, true, 0, 0}, {"a/b", {}, true, 0, 0}}},
      {{{"", {}, true, 0, 0}}},
      {{{"a//b", {}, true, 0, 0}}},
      {{{"../b", {}, true, 0, 0}}},
  };
  for (const Case& c : cases) EXPECT_FALSE(BuildDxaArchive(c.files, DxaWriteOptions{}, &image, &error));
}

// [SECTION] Damaged archives

// Writes a 32-bit value into the (scrambled) table block of a version-5 archive.
void PokeTable(Bytes& img, uint32_t offsetInTable, uint32_t value) {
  // Opens the image first to learn the table offset and the key it unscrambles with. Table byte k
  // uses key[k % 12], counted from the block's start as in version 5.
  ArchiveRecord rec;
  ASSERT_TRUE(OpenArchiveImage(img, kDefaultDxaKey, kDefaultDxaKey2, &rec));
  for (int i = 0; i < 4; ++i) {
    uint32_t k = offsetInTable + i;
    img[rec.header.tableOffset + k] = uint8_t(value >> (8 * i)) ^ rec.key[k % 12];
  }
}
// Scrambles by file position with the default key, so it fits only archives written with that key.
void PokeHeader(Bytes& img, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) img[at + i] = uint8_t(value >> (8 * i)) ^ kDefaultDxaKey[(at + i) % 12];
}

TEST(DxaReader, DamagedArchivesFailCleanly) {
  std::vector<DxaWriterFile> files = {{"a.ogg", Bytes(3000, 'q'), true, 0, 0},
                                      {"d/b.ogg", Bytes{'1', '2', '3'}, false, 0, 0}};
  Bytes good;
  std::string error;
  ASSERT_TRUE(BuildDxaArchive(files, DxaWriteOptions{}, &good, &error));
  ArchiveRecord rec;
  ASSERT_TRUE(OpenArchiveImage(good, kDefaultDxaKey, kDefaultDxaKey2, &rec));
  // a.offset is the entry's place in the file table; adding 32, 36 or 40 reaches its data
  // position, size or compressed size.
  const uint32_t ft = rec.header.fileTableOffset;  // root entry, then a.ogg, then d
  const uint32_t dt = rec.header.dirTableOffset;
  ArchiveFileEntry a;
  ASSERT_TRUE(FindFileEntryInArchive(rec, "a.ogg", &a));
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    bool opens;  // the archive itself still opens
    bool found = false;  // a.ogg is still read whole
  } cases[] = {
      {"table beyond the file", [](Bytes& b) { PokeHeader(b, 12, 0xFFFFFF00); }, false},
      {"table size beyond the file", [](Bytes& b) { PokeHeader(b, 4, 0x7FFFFFFF); }, false},
      {"directory table outside the block", [](Bytes& b) { PokeHeader(b, 20, 0xFFFFFFF0); }, false},
      {"data area beyond the file", [](Bytes& b) { PokeHeader(b, 8, 0xFFFFFFF0); }, false},
      {"name record far away", [&](Bytes& b) { PokeTable(b, ft + a.offset, 0xFFFFFFF0); }, true},
      {"name word count huge", [&](Bytes& b) { PokeTable(b, a.nameOffset, 0x0147FFFF); }, true},
      {"data position beyond the file", [&](Bytes& b) { PokeTable(b, ft + a.offset + 32, 0xFFFFFF00); }, true},
      {"compressed size beyond the file", [&](Bytes& b) { PokeTable(b, ft + a.offset + 40, 0x7FFFFFFF); }, true},
      {"decoded size beyond any stream", [&](Bytes& b) { PokeTable(b, ft + a.offset + 36, 0xFFFFFFFF); }, true},
      {"decoded size disagrees", [&](Bytes& b) { PokeTable(b, ft + a.offset + 36, 2999); }, true},
      {"root entries far away", [&](Bytes& b) { PokeTable(b, dt + 12, 0xFFFFFF00); }, true},
      {"root entry count huge", [&](Bytes& b) { PokeTable(b, dt + 8, 0xFFFFFFFF); }, true, true},
  };
  for (const Case& c : cases) {
    Bytes img = good;
    c.damage(img);
    int slot = OpenArchiveFromMemory(img, "bad");
    EXPECT_EQ(slot >= 0, c.opens) << c.what;
    if (slot < 0) continue;
    EXPECT_EQ(ReadAllIn(slot, "a.ogg"), c.found ? std::string(3000, 'q') : "<missing>") << c.what;
    EXPECT_EQ(ReadAllIn(slot, "nothere"), "<missing>") << c.what;
    ArchiveFindRecord find;
    ArchiveFindResult r;
    // The search is walked to its end only so it runs over the damaged tables; its results are not
    // checked.
    if (FindFirstInArchive(slot, "*", &find, &r))
      while (FindNextInArchive(&find, &r)) {
      }
    ReleaseArchive(slot);
    ReleaseIdleArchives();
  }
  // Every cut of the archive and every single-byte change opens, reads and searches safely.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    // Images cut every 7 bytes, starting from empty; the results are ignored, and each step must
    // return.
    Bytes img(good.begin(), good.begin() + cut);
    int slot = OpenArchiveFromMemory(img, "cut");
    if (slot < 0) continue;
    ReadAllIn(slot, "a.ogg");
    ReadAllIn(slot, "d\\b.ogg");
    ReleaseArchive(slot);
    ReleaseIdleArchives();
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // Every byte is flipped three ways: its lowest bit, its highest bit, and all its bits.
    for (uint8_t x : {0x01, 0x80, 0xFF}) {
      Bytes img = good;
      img[at] ^= x;
      int slot = OpenArchiveFromMemory(img, "flip");
      if (slot < 0) continue;
      ReadAllIn(slot, "a.ogg");
      ReadAllIn(slot, "d\\b.ogg");
      ArchiveFindRecord find;
      ArchiveFindResult r;
      if (FindFirstInArchive(slot, "d\\*", &find, &r))
        while (FindNextInArchive(&find, &r)) {
        }
      ReleaseArchive(slot);
      ReleaseIdleArchives();
    }
  }
  // Each slot was released and idle archives dropped, so nothing may stay cached.
  EXPECT_EQ(CachedArchiveCount(), 0);
}

}  // namespace
