// Dxa.cpp -- sound archive reader: format, LZ, entries, files, searches, path resolution, cache.
#include "archive/Dxa.h"
#include "archive/Dxa_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "archive/Keys.h"
#include "kit/ByteOrder.h"
#include "kit/FileWrite.h"
#include "core/Sjis.h"
#include "kit/Kit.h"

namespace {

// Lead bytes of the double-byte code pages the format names; other pages are single-byte.
bool IsLeadByte(uint8_t c, uint32_t codePage) {
  // Code page 932 uses the Shift-JIS lead test; 936, 949 and 950 take every byte 0x81 to 0xFE as a
  // lead; any other page has no lead bytes.
  switch (codePage) {
    case 932: return SjisIsLead(c);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits at "\" and "/" that stand outside double-byte characters; empty components are kept.
std::vector<std::string> SplitPath(std::string_view path, uint32_t codePage) {
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < path.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(path[i]);
    // A lead byte takes the next byte with it, so a trail byte of 0x5C in code page 932 stays part
    // of its character and never splits the path. A lead byte at the very end is taken as a single
    // byte.
    if (IsLeadByte(c, codePage) && i + 1 < path.size()) {
      cur += path[i];
      cur += path[++i];
    } else if (IsSeparator(path[i])) {
      parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += path[i];
    }
  }
  // The last component is kept even when empty, so "A\" gives {"A", ""} and "" gives {""}: every
  // result has at least one part.
  parts.push_back(std::move(cur));
  return parts;
}

}  // namespace

// [SECTION] Format

size_t ArchiveHeaderSize(int version) { return version >= 4 ? 28 : 24; }
// From version 2 each file entry holds 4 more bytes, the compressed size at offset 40.
size_t ArchiveEntrySize(int version) { return version >= 2 ? 44 : 40; }

void ScrambleArchiveBytes(uint8_t* data, size_t length, const ArchiveKey& key, uint64_t keyPos) {
  // XOR with a 12-byte key started at keyPos mod 12, so one call both scrambles and unscrambles,
  // and a range done in pieces with their absolute positions matches one pass; keyPos 14 starts at
  // key[2].
  size_t k = static_cast<size_t>(keyPos % 12);
  for (size_t i = 0; i < length; ++i) {
    data[i] ^= key[k];
    if (++k == 12) k = 0;
  }
}

std::string ArchiveUpperName(std::string_view name, uint32_t codePage) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(out[i]);
    // The trail byte of a double-byte character is stepped over so it is never upper-cased; only
    // ASCII a to z change.
    if (IsLeadByte(c, codePage) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::vector<uint8_t> MakeArchiveNameRecord(std::string_view name, uint32_t codePage) {
  std::string upper = ArchiveUpperName(name, codePage);
  // size / 4 + 1 words always leaves at least one zero byte after the name: 3 bytes give 1 word, 4
  // bytes give 2 words (8 bytes).
  size_t words = upper.size() / 4 + 1;
  uint32_t sum = 0;
  // The byte sum of the upper-cased name, stored as its low 16 bits after the 16-bit word count,
  // lets NameRecordEquals reject most names before comparing words.
  for (unsigned char c : upper) sum += c;
  std::vector<uint8_t> rec(4 + words * 4, 0);
  rec[0] = static_cast<uint8_t>(words);
  rec[1] = static_cast<uint8_t>(words >> 8);
  rec[2] = static_cast<uint8_t>(sum);
  rec[3] = static_cast<uint8_t>(sum >> 8);
  std::memcpy(rec.data() + 4, upper.data(), upper.size());
  // The original-case name and a NUL follow the padded words; ReadArchiveEntryName returns this
  // part.
  rec.insert(rec.end(), name.begin(), name.end());
  rec.push_back(0);
  return rec;
}

bool DecodeArchiveLz(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t dstLen) {
  // The stream opens with the decoded size and the encoded size (uint32 each) and the escape byte,
  // as EncodeArchiveLz writes them.
  if (srcLen < kArchiveLzHeaderSize) return false;
  uint32_t decodedSize = LoadU32(src);
  uint32_t encodedSize = LoadU32(src + 4);
  // The decoded size must equal the caller's buffer exactly, and input bytes past the encoded size
  // are ignored.
  if (decodedSize != dstLen || encodedSize < kArchiveLzHeaderSize || encodedSize > srcLen)
    return false;
  const uint8_t esc = src[8];
  size_t in = kArchiveLzHeaderSize, out = 0;
  const size_t end = encodedSize;
  while (out < dstLen) {
    if (in >= end) return false;
    uint8_t b = src[in++];
    if (b != esc) {
      dst[out++] = b;
      continue;
    }
    if (in >= end) return false;
    uint8_t c = src[in++];
    // An escape followed by an escape stands for one literal escape byte.
    if (c == esc) {
      dst[out++] = esc;
      continue;
    }
    // The encoder stores codes at or above the escape one higher so a code never equals it; e.g.
    // escape 0x10 and stored 0x11 give code 0x10.
    uint32_t code = c > esc ? c - 1u : c;
    // Code bits 3-7 are the low 5 bits of the length, bit 2 says a length byte follows with bits
    // 5-12, bits 0-1 give distance bytes minus 1; lengths run from 4 to 8195.
    size_t length = code >> 3;
    if (code & 4) {
      if (in >= end) return false;
      length |= static_cast<size_t>(src[in++]) << 5;
    }
    length += 4;
    size_t fieldBytes = code & 3;
    if (fieldBytes == 3) return false;  // undefined distance form
    ++fieldBytes;
    if (end - in < fieldBytes) return false;
    size_t distance = src[in];
    if (fieldBytes >= 2) distance |= static_cast<size_t>(src[in + 1]) << 8;
    if (fieldBytes == 3) distance |= static_cast<size_t>(src[in + 2]) << 16;
    in += fieldBytes;
    // The stored distance is one less than the real one.
    distance += 1;
    // A copy must start inside the bytes already written and end inside dst; out < dstLen holds
    // here, so the subtraction cannot wrap.
    if (distance > out || length > dstLen - out) return false;
    // Byte by byte: the copy may overlap the bytes it is writing.
    const uint8_t* from = dst + out - distance;
    // With distance 1 and length 5 this repeats the last byte five times.
    for (size_t i = 0; i < length; ++i) dst[out + i] = from[i];
    out += length;
  }
  return true;
}

std::vector<uint8_t> EncodeArchiveLz(const uint8_t* data, size_t length) {
  // The rarest byte is the escape, so literal escapes (two bytes each) cost least.
  size_t freq[256] = {};
  for (size_t i = 0; i < length; ++i) ++freq[data[i]];
  uint8_t esc = 0;
  // Ties keep the lowest byte value, so data that never holds 0x00 gets escape 0.
  for (int b = 1; b < 256; ++b)
    if (freq[b] < freq[esc]) esc = static_cast<uint8_t>(b);

  std::vector<uint8_t> out;
  out.reserve(length + length / 64 + 16);
  AppendU32(out, static_cast<uint32_t>(length));
  AppendU32(out, 0);  // encoded size, patched at the end
  out.push_back(esc);

  // Hash chains over a window of the last 1 MB: memory stays fixed whatever the file's size.
  constexpr int kHashBits = 16;
  constexpr size_t kWindow = size_t(1) << 20;
  constexpr size_t kMaxLength = 8191 + 4;
  constexpr int kMaxChain = 48;
  // head maps a 16-bit hash of the next 4 bytes to the latest position; prev links each position,
  // stored at i mod 1 MB, to the previous one of the same hash.
  std::vector<int64_t> head(size_t(1) << kHashBits, -1);
  std::vector<int64_t> prev(std::min(length, kWindow), -1);
  auto hashAt = [&](size_t i) {
    uint32_t v = LoadU32(data + i);
    // Multiplicative hash of 4 bytes, keeping the top 16 bits as the head index.
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    // Positions with fewer than 4 bytes left are never hashed, since hashAt reads 4 bytes.
    if (i + 4 > length) return;
    uint32_t h = hashAt(i);
    prev[i % kWindow] = head[h];
    head[h] = static_cast<int64_t>(i);
  };

  size_t i = 0;
  while (i < length) {
    size_t bestLen = 0, bestDist = 0;
    if (i + 4 <= length) {
      int64_t cand = head[hashAt(i)];
      size_t maxLen = std::min(kMaxLength, length - i);
      for (int chain = 0; cand >= 0 && chain < kMaxChain; ++chain) {
        size_t dist = i - static_cast<size_t>(cand);
        // A link older than the window shares its prev slot with a newer position and may already
        // point elsewhere.
        if (dist >= kWindow) break;  // its chain link may already be overwritten
        size_t n = 0;
        while (n < maxLen && data[cand + n] == data[i + n]) ++n;
        if (n > bestLen) {
          bestLen = n;
          bestDist = dist;
          if (n == maxLen) break;
        }
        int64_t older = prev[static_cast<size_t>(cand) % kWindow];
        // A link that does not go back in position means the slot was reused, so following it
        // could loop.
        if (older >= cand) break;
        cand = older;
      }
    }
    if (bestLen >= 4) {
      // d is the stored distance; fieldCode is the number of distance bytes minus 1, so d < 256
      // takes one byte and d < 65536 two.
      size_t d = bestDist - 1;
      uint32_t fieldCode = d < 0x100 ? 0 : d < 0x10000 ? 1 : 2;
      size_t lenField = bestLen - 4;
      bool extended = lenField >= 32;
      // Escape, code, optional length byte and distance bytes. A match is used only when longer
      // than its encoding: length 4 with d < 256 costs 3 and is taken; length 4 with d of 65536 or
      // more costs 5 and is written as literals.
      size_t cost = 2 + (extended ? 1 : 0) + fieldCode + 1;
      if (bestLen > cost) {
        // The largest code is (31 << 3) | 4 | 2 = 254, so the increment below gives at most 255
        // and always fits a byte.
        uint32_t code = static_cast<uint32_t>(((lenField & 31) << 3) | (extended ? 4 : 0) | fieldCode);
        out.push_back(esc);
        out.push_back(static_cast<uint8_t>(code >= esc ? code + 1 : code));
        if (extended) out.push_back(static_cast<uint8_t>(lenField >> 5));
        for (uint32_t k = 0; k <= fieldCode; ++k) out.push_back(static_cast<uint8_t>(d >> (8 * k)));
        // Every covered position is hashed so later matches can start inside this one.
        for (size_t k = 0; k < bestLen; ++k) insert(i + k);
        i += bestLen;
        continue;
      }
    }
    out.push_back(data[i]);
    if (data[i] == esc) out.push_back(esc);
    insert(i);
    ++i;
  }
  uint32_t encoded = static_cast<uint32_t>(out.size());
  // The patched size counts the header too, matching the decoder's check against srcLen.
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(encoded >> (8 * k));
  return out;
}

// [SECTION] Open archives

ArchiveKey gDxaKey = kDefaultDxaKey;
ArchiveKey gDxaKey2 = kDefaultDxaKey2;

size_t ReadArchiveRaw(const ArchiveRecord& rec, uint64_t pos, uint8_t* out, size_t length) {
  // A position at or past the end reads nothing; otherwise the length is clipped to the file's
  // end.
  if (pos >= rec.fileSize) return 0;
  length = static_cast<size_t>(std::min<uint64_t>(length, rec.fileSize - pos));
  if (rec.inMemory) {
    std::memcpy(out, rec.image.data() + pos, length);
    return length;
  }
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(rec.fd, out + done, length - done, static_cast<off_t>(pos + done));
    // An interrupted read is retried; an error or end of file stops with the bytes read so far, so
    // the result may be short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

namespace {

// Reads the header with one key; false when it does not unscramble to "DX" or is refused.
bool ReadHeaderWith(const ArchiveRecord& rec, const ArchiveKey& key, ArchiveHeader* h) {
  uint8_t buf[28];
  // The first 8 bytes are unscrambled alone to learn the version, which sets whether the header is
  // 24 or 28 bytes.
  if (ReadArchiveRaw(rec, 0, buf, 8) != 8) return false;
  ScrambleArchiveBytes(buf, 8, key, 0);
  if (buf[0] != 'D' || buf[1] != 'X') return false;
  h->version = LoadU16(buf + 2);
  if (h->version > kArchiveMaxVersion) return false;
  size_t size = ArchiveHeaderSize(h->version);
  if (ReadArchiveRaw(rec, 8, buf + 8, size - 8) != size - 8) return false;
  // Continuing the key at position 8 makes the two reads unscramble as one pass.
  ScrambleArchiveBytes(buf + 8, size - 8, key, 8);
  h->tableSize = LoadU32(buf + 4);
  h->dataOffset = LoadU32(buf + 8);
  h->tableOffset = LoadU32(buf + 12);
  h->fileTableOffset = LoadU32(buf + 16);
  h->dirTableOffset = LoadU32(buf + 20);
  // Headers before version 4 have no code page field, and code page 932 is used.
  h->codePage = h->version >= 4 ? LoadU32(buf + 24) : 932;
  return true;
}

bool LoadTables(ArchiveRecord* rec, const ArchiveKey& key, const ArchiveKey& key2) {
  ArchiveHeader h;
  // The first key is tried before the second; the one that unscrambles the header is kept for
  // every later read of the archive.
  if (ReadHeaderWith(*rec, key, &h)) {
    rec->key = key;
  } else if (ReadHeaderWith(*rec, key2, &h)) {
    rec->key = key2;
  } else {
    return false;
  }
  uint64_t tableEnd = uint64_t(h.tableOffset) + h.tableSize;
  // The table must lie in the file, the file and directory table offsets inside the table, and the
  // directory table must hold at least one record, the root at offset 0.
  if (tableEnd > rec->fileSize || h.dataOffset > rec->fileSize) return false;
  if (h.fileTableOffset > h.tableSize || h.dirTableOffset > h.tableSize ||
      h.tableSize - h.dirTableOffset < kArchiveDirRecordSize)
    return false;
  rec->table.assign(h.tableSize, 0);
  if (ReadArchiveRaw(*rec, h.tableOffset, rec->table.data(), h.tableSize) != h.tableSize)
    return false;
  // From version 5 the table's key position starts at 0, before that at the table's file offset.
  ScrambleArchiveBytes(rec->table.data(), h.tableSize, rec->key,
                       h.version >= 5 ? 0 : h.tableOffset);
  rec->header = h;
  // Path lookups and searches start from the root directory.
  rec->currentDir = 0;
  return true;
}

}  // namespace

bool OpenArchiveImage(std::vector<uint8_t> image, const ArchiveKey& key, const ArchiveKey& key2,
                      ArchiveRecord* rec) {
  // Built in a local and moved into *rec only on success, so a failed open leaves *rec as it was.
  ArchiveRecord r;
  r.inMemory = true;
  r.image = std::move(image);
  r.fileSize = r.image.size();
  if (!LoadTables(&r, key, key2)) return false;
  *rec = std::move(r);
  return true;
}

bool OpenArchiveFileStreamed(const std::string& diskPath, const ArchiveKey& key,
                             const ArchiveKey& key2, ArchiveRecord* rec) {
  uint64_t size = 0;
  const int fd = KitOpenFileForReading(diskPath, &size);
  if (fd < 0) return false;
  ArchiveRecord r;
  r.fd = fd;
  r.fileSize = size;
  r.path = diskPath;
  if (!LoadTables(&r, key, key2)) {
    // On failure the descriptor is closed here; on success the record owns it until
    // CloseArchiveRecord.
    close(fd);
    return false;
  }
  *rec = std::move(r);
  return true;
}

void CloseArchiveRecord(ArchiveRecord* rec) {
  if (rec->fd >= 0) close(rec->fd);
  rec->fd = -1;
  // The header and path stay; only the file, image and table are given up.
  rec->image.clear();
  rec->table.clear();
  rec->fileSize = 0;
}

// [SECTION] Entries and directories

bool ReadArchiveFileEntry(const ArchiveRecord& rec, uint32_t offset, ArchiveFileEntry* out) {
  const ArchiveHeader& h = rec.header;
  size_t size = ArchiveEntrySize(h.version);
  // offset counts from the file table's start; the 64-bit sum cannot wrap before the bound check.
  uint64_t at = uint64_t(h.fileTableOffset) + offset;
  if (at + size > rec.table.size()) return false;
  const uint8_t* p = rec.table.data() + at;
  ArchiveFileEntry e;
  e.offset = offset;
  e.nameOffset = LoadU32(p);
  e.attributes = LoadU32(p + 4);
  e.creationTime = LoadU64(p + 8);
  e.lastAccessTime = LoadU64(p + 16);
  e.lastWriteTime = LoadU64(p + 24);
  e.dataPosition = LoadU32(p + 32);
  e.size = LoadU32(p + 36);
  // Version 1 entries have no compressed size field and are taken as stored.
  e.compressedSize = h.version >= 2 ? LoadU32(p + 40) : kArchiveStored;
  *out = e;
  return true;
}

bool ReadArchiveDirectoryRecord(const ArchiveRecord& rec, uint32_t offset, ArchiveDirectoryRecord* out) {
  uint64_t at = uint64_t(rec.header.dirTableOffset) + offset;
  if (at + kArchiveDirRecordSize > rec.table.size()) return false;
  const uint8_t* p = rec.table.data() + at;
  // The record's first 4 bytes are not read.
  out->parent = LoadU32(p + 4);
  out->count = LoadU32(p + 8);
  out->firstEntry = LoadU32(p + 12);
  return true;
}

namespace {

// Compares the entry's name record with a record made by MakeArchiveNameRecord (word count, sum
// and words).
bool NameRecordEquals(const ArchiveRecord& rec, uint32_t nameOffset, const std::vector<uint8_t>& want) {
  const std::vector<uint8_t>& t = rec.table;
  if (uint64_t(nameOffset) + 4 > t.size()) return false;
  const uint8_t* p = t.data() + nameOffset;
  size_t words = LoadU16(p);
  // Word count and byte sum must match before any name bytes are compared.
  if (words != LoadU16(want.data()) || LoadU16(p + 2) != LoadU16(want.data() + 2)) return false;
  if (uint64_t(nameOffset) + 4 + words * 4 > t.size()) return false;
  // Only the padded upper-cased words are compared, so the lookup ignores ASCII letter case.
  return std::memcmp(p + 4, want.data() + 4, words * 4) == 0;
}

// Entry of dir whose name record matches and whose kind (directory or not) is wanted.
bool FindInDir(const ArchiveRecord& rec, uint32_t dir, std::string_view name, bool wantDir,
               ArchiveFileEntry* out) {
  ArchiveDirectoryRecord d;
  if (!ReadArchiveDirectoryRecord(rec, dir, &d)) return false;
  std::vector<uint8_t> want = MakeArchiveNameRecord(name, rec.header.codePage);
  size_t entrySize = ArchiveEntrySize(rec.header.version);
  for (uint32_t i = 0; i < d.count; ++i) {
    ArchiveFileEntry e;
    // A directory's entries lie back to back from firstEntry; an offset beyond 32 bits or an
    // unreadable entry ends the lookup as not found.
    uint64_t off = uint64_t(d.firstEntry) + uint64_t(i) * entrySize;
    if (off > 0xFFFFFFFFu || !ReadArchiveFileEntry(rec, static_cast<uint32_t>(off), &e)) return false;
    // wantDir keeps a file and a directory of the same name apart.
    if (e.IsDirectory() == wantDir && NameRecordEquals(rec, e.nameOffset, want)) {
      *out = e;
      return true;
    }
  }
  return false;
}

// Walks the directory components of parts[0..count) from dir; false when one is missing.
bool WalkDirs(const ArchiveRecord& rec, const std::vector<std::string>& parts, size_t count,
              uint32_t* dir) {
  uint32_t cur = *dir;
  for (size_t i = 0; i < count; ++i) {
    const std::string& c = parts[i];
    if (c.empty()) {
      if (i == 0) cur = 0;  // a leading separator: the root
      continue;
    }
    if (c == ".") continue;
    if (c == "..") {
      ArchiveDirectoryRecord d;
      if (!ReadArchiveDirectoryRecord(rec, cur, &d) || d.parent == kArchiveNoParent) return false;
      cur = d.parent;
      continue;
    }
    ArchiveFileEntry e;
    if (!FindInDir(rec, cur, c, true, &e)) return false;
    // A directory entry's data position is the offset of its own directory record.
    cur = e.dataPosition;
  }
  *dir = cur;
  return true;
}

}  // namespace

bool ReadArchiveEntryName(const ArchiveRecord& rec, const ArchiveFileEntry& e, std::string* out) {
  const std::vector<uint8_t>& t = rec.table;
  if (uint64_t(e.nameOffset) + 4 > t.size()) return false;
  // The original-case name follows the word area; a word count of 2 puts it at nameOffset + 12.
  uint64_t start = uint64_t(e.nameOffset) + 4 + uint64_t(LoadU16(t.data() + e.nameOffset)) * 4;
  if (start >= t.size()) return false;
  const uint8_t* p = t.data() + start;
  // The name must end with a NUL inside the table.
  const void* nul = std::memchr(p, 0, t.size() - start);
  if (!nul) return false;
  out->assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
  return true;
}

bool FindFileEntryInArchive(const ArchiveRecord& rec, std::string_view innerPath, ArchiveFileEntry* out) {
  std::vector<std::string> parts = SplitPath(innerPath, rec.header.codePage);
  uint32_t dir = rec.currentDir;
  // Directories while they are directories; the first component that is not one is the file,
  // and what follows it is not looked at.
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& c = parts[i];
    bool last = i + 1 == parts.size();
    // Empty and "." components in the middle are skipped, so "A\\B" walks as "A\B".
    if (c.empty() || c == "." || c == "..") {
      if (last) return false;  // the path names a directory
      if (c == "..") {
        ArchiveDirectoryRecord d;
        if (!ReadArchiveDirectoryRecord(rec, dir, &d) || d.parent == kArchiveNoParent) return false;
        dir = d.parent;
      } else if (c.empty() && i == 0) {
        dir = 0;  // a leading separator: the root
      }
      continue;
    }
    ArchiveFileEntry e;
    // A directory is tried first, so with a directory and a file of the same name the directory
    // wins while components remain.
    if (FindInDir(rec, dir, c, true, &e)) {
      if (last) return false;  // the path names a directory
      dir = e.dataPosition;
      continue;
    }
    // E.g. "SE\A.WAV\X" finds the file A.WAV in SE and ignores "X".
    return FindInDir(rec, dir, c, false, out);
  }
  return false;
}

// [SECTION] Cache and files

namespace {

// Each slot owns its record; refCount counts holders, and only records at zero are freed by
// ReleaseIdleArchives.
std::unique_ptr<ArchiveRecord> sCache[kArchiveCacheSlots];
// Kept equal to the number of non-null slots by AddToCache and ReleaseIdleArchives.
int sCacheCount = 0;                 // occupied slots
// Built by UpperKey with '\' separators and a leading '\', e.g. "\GAME\TV_SE".
std::string sLastHitPrefix;          // upper-case full path of the last archive's folder
size_t sLastHitDepth = 0;            // its number of components
int sLastHitSlot = -1;
std::string sLastHitExtension;       // the extension it was found under
// A folder archives may stand in: its full-path parts (Shift-JIS, for comparing) and its disk path.
struct ArchiveFolder {
  std::vector<std::string> parts;
  std::string disk;
};
std::vector<ArchiveFolder> sFolders;  // the game and disc folders
bool sFoldersSet = false;

}  // namespace

ArchiveRecord* ArchiveAt(int slot) {
  if (slot < 0 || slot >= kArchiveCacheSlots) return nullptr;
  return sCache[slot].get();
}

bool OpenFileInArchive(int slot, std::string_view innerPath, ArchiveFile* out) {
  ArchiveRecord* rec = ArchiveAt(slot);
  if (!rec) return false;
  ArchiveFileEntry e;
  if (!FindFileEntryInArchive(*rec, innerPath, &e)) return false;
  const ArchiveHeader& h = rec->header;
  // Absolute file position of the entry's data.
  uint64_t start = uint64_t(h.dataOffset) + e.dataPosition;
  ArchiveFile f;
  f.slot = slot;
  f.entry = e;
  // Compressed entries exist only from version 2; the ratio check below lets a 100-byte stream
  // claim at most 409800 decoded bytes.
  if (h.version >= 2 && e.compressedSize != kArchiveStored) {
    // The whole stream must lie in the archive, and no code can make more than 8195 bytes of
    // 2 bytes of input: a size beyond that ratio is a damaged table, not a file to allocate.
    if (start + e.compressedSize > rec->fileSize || e.compressedSize < kArchiveLzHeaderSize ||
        uint64_t(e.size) > uint64_t(e.compressedSize) * 4098)
      return false;
    std::vector<uint8_t> packed(e.compressedSize);
    if (ReadArchiveRaw(*rec, start, packed.data(), packed.size()) != packed.size()) return false;
    // From version 5 the key position starts at the decoded size, before that at the data's file
    // position.
    ScrambleArchiveBytes(packed.data(), packed.size(), rec->key, h.version >= 5 ? e.size : start);
    // The whole entry is decoded at open, and later reads copy from this buffer.
    f.decoded.resize(e.size);
    if (!DecodeArchiveLz(packed.data(), packed.size(), f.decoded.data(), f.decoded.size()))
      return false;
    f.compressed = true;
  } else if (start + e.size > rec->fileSize) {
    return false;
  }
  *out = std::move(f);
  return true;
}

size_t ReadFileInArchive(ArchiveFile* f, void* buffer, size_t length) {
  // Once the end is reached, reads return 0 until a seek clears the flag.
  if (f->atEnd) return 0;
  uint64_t size = f->entry.size;
  if (f->position >= size) {
    f->atEnd = true;
    return 0;
  }
  // Clipped to the bytes left in the entry.
  length = static_cast<size_t>(std::min<uint64_t>(length, size - f->position));
  size_t got = 0;
  if (f->compressed) {
    std::memcpy(buffer, f->decoded.data() + f->position, length);
    got = length;
  } else {
    ArchiveRecord* rec = ArchiveAt(f->slot);
    if (!rec) return 0;
    const ArchiveHeader& h = rec->header;
    uint64_t at = uint64_t(h.dataOffset) + f->entry.dataPosition + f->position;
    got = ReadArchiveRaw(*rec, at, static_cast<uint8_t*>(buffer), length);
    // The key position follows each byte's place in the entry, so reading in pieces unscrambles as
    // one pass would.
    ScrambleArchiveBytes(static_cast<uint8_t*>(buffer), got, rec->key,
                         h.version >= 5 ? f->entry.size + f->position : at);
  }
  // A short read means the archive file ended early: report it and stop there.
  f->atEnd = got < length;
  f->position += got;
  return got;
}

void SeekFileInArchive(ArchiveFile* f, int64_t offset, int origin) {
  int64_t size = f->entry.size;
  // Origin 0 counts from the start, 1 from the current position, 2 from the end.
  int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(f->position) : size;
  // Any other origin leaves the file as it was.
  if (origin < 0 || origin > 2) return;
  int64_t pos;
  // An overflowing sum goes to the side the offset points; the result is clamped, so -10 from the
  // start gives 0 and a seek past the end gives the size.
  if (__builtin_add_overflow(base, offset, &pos)) pos = offset < 0 ? 0 : size;
  f->position = static_cast<uint64_t>(std::clamp<int64_t>(pos, 0, size));
  f->atEnd = false;
}

int64_t TellFileInArchive(const ArchiveFile* f) { return static_cast<int64_t>(f->position); }
// -1 once a read has reached the end, else 0.
int EofFileInArchive(const ArchiveFile* f) { return f->atEnd ? -1 : 0; }
// Every file reports 1.
int PollFileInArchive(const ArchiveFile*) { return 1; }
void CloseFileInArchive(ArchiveFile* f) {
  // The decoded copy is freed, and slot -1 makes ArchiveAt return nullptr so later reads of a
  // stored entry give 0.
  f->decoded.clear();
  f->decoded.shrink_to_fit();
  f->slot = -1;
}

// [SECTION] Searches

bool ArchiveNameMatches(std::string_view name, std::string_view pattern, uint32_t codePage) {
  std::string n = ArchiveUpperName(name, codePage);
  std::string p = ArchiveUpperName(pattern, codePage);
  // A lead byte with a following byte counts as one two-byte character.
  auto charLen = [&](const std::string& s, size_t i) {
    return IsLeadByte(static_cast<uint8_t>(s[i]), codePage) && i + 1 < s.size() ? 2 : 1;
  };
  size_t i = 0, j = 0;
  while (j < p.size()) {
    if (p[j] == '*') {
      ++j;
      // A trailing '*' matches whatever is left.
      if (j == p.size()) return true;
      // Skip to the first occurrence of the pattern's next character.
      size_t want = charLen(p, j);
      while (i < n.size() && !(n.size() - i >= want && n.compare(i, want, p, j, want) == 0))
        i += charLen(n, i);
      // With no occurrence left the name cannot match; e.g. "*.WAV" against "README" ends here.
      if (i >= n.size()) return false;
      continue;
    }
    if (i >= n.size()) return false;
    size_t ni = charLen(n, i);
    if (p[j] == '?') {
      i += ni;
      ++j;
      continue;
    }
    size_t pj = charLen(p, j);
    // Characters are compared whole, so a lead byte never matches half of another character; both
    // strings were upper-cased, so ASCII case is ignored.
    if (ni != pj || n.compare(i, ni, p, j, pj) != 0) return false;
    i += ni;
    j += pj;
  }
  // The whole name must be used up: "A?" matches "AB" but not "ABC".
  return i == n.size();
}

namespace {

// Fills result with the find's next matching item; false at the end of the directory.
bool NextMatch(ArchiveFindRecord* find, ArchiveFindResult* result) {
  ArchiveRecord* rec = ArchiveAt(find->slot);
  if (!rec) return false;
  ArchiveDirectoryRecord d;
  if (!ReadArchiveDirectoryRecord(*rec, find->dir, &d)) return false;
  uint32_t cp = rec->header.codePage;
  // next -2 and -1 stand for "." and ".." ahead of the real entries 0 to count - 1.
  while (find->next < 0) {
    int which = find->next++;
    const char* name = which == -2 ? "." : "..";
    if (which == -1 && d.parent == kArchiveNoParent) continue;  // the root has no ".."
    if (!ArchiveNameMatches(name, find->pattern, cp)) continue;
    *result = ArchiveFindResult{};
    result->name = name;
    result->attributes = kArchiveDirAttribute;
    return true;
  }
  size_t entrySize = ArchiveEntrySize(rec->header.version);
  while (static_cast<uint32_t>(find->next) < d.count) {
    uint64_t off = uint64_t(d.firstEntry) + uint64_t(find->next) * entrySize;
    ArchiveFileEntry e;
    std::string name;
    if (off > 0xFFFFFFFFu || !ReadArchiveFileEntry(*rec, static_cast<uint32_t>(off), &e) ||
        !ReadArchiveEntryName(*rec, e, &name)) {
      // INT32_MAX stops the next loop at once on every later call.
      find->next = INT32_MAX;  // a damaged table ends the search
      return false;
    }
    ++find->next;
    if (!ArchiveNameMatches(name, find->pattern, cp)) continue;
    result->name = name;
    result->attributes = e.attributes;
    // Directories report size 0.
    result->size = e.IsDirectory() ? 0 : e.size;
    result->creationTime = e.creationTime;
    result->lastWriteTime = e.lastWriteTime;
    return true;
  }
  return false;
}

}  // namespace

bool FindFirstInArchive(int slot, std::string_view pattern, ArchiveFindRecord* find,
                        ArchiveFindResult* result) {
  ArchiveRecord* rec = ArchiveAt(slot);
  if (!rec) return false;
  std::vector<std::string> parts = SplitPath(pattern, rec->header.codePage);
  uint32_t dir = rec->currentDir;
  // Every component but the last is a directory; the last is the pattern, so "SE\*.WAV" walks into
  // SE and matches "*.WAV".
  if (!WalkDirs(*rec, parts, parts.size() - 1, &dir)) return false;
  ArchiveFindRecord f;
  f.slot = slot;
  f.dir = dir;
  f.pattern = parts.back();
  f.next = -2;
  // *find is filled only when a first match exists.
  if (!NextMatch(&f, result)) return false;
  *find = std::move(f);
  return true;
}

bool FindNextInArchive(ArchiveFindRecord* find, ArchiveFindResult* result) {
  return NextMatch(find, result);
}

// Slot -1 makes NextMatch's ArchiveAt fail, so further FindNextInArchive calls return false.
void FindCloseInArchive(ArchiveFindRecord* find) { find->slot = -1; }

// [SECTION] Path resolution and the cache

std::vector<std::string> MakeFullPathParts(std::string_view path, std::string_view base) {
  std::vector<std::string> out;
  auto walk = [&out](std::string_view p) {
    for (std::string& c : SplitPath(p, 932)) {
      // ".." at the root is dropped, so "A\..\..\B" gives {"B"}.
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        if (!out.empty()) out.pop_back();
        continue;
      }
      out.push_back(std::move(c));
    }
  };
  bool absolute = false;
  // A drive prefix is stripped and makes the path absolute, so "C:\X" and "\X" both give {"X"}.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    path.remove_prefix(2);  // no drives here: "X:" is the root
    absolute = true;
  }
  if (!path.empty() && IsSeparator(path[0])) absolute = true;
  // A relative path is appended to the parts of base.
  if (!absolute) walk(base);
  walk(path);
  return out;
}

void SetArchiveExtension(const char* ext) { KitSetArchiveExtension(ext ? ext : ""); }

std::string ArchiveExtension() {
  // The kit keeps the setting; a missing or overlong one means the default.
  std::string ext = KitArchiveExtension();
  // An empty or 64-byte-or-longer setting gives "DXA".
  return ext.empty() || ext.size() >= 64 ? "DXA" : ext;
}

namespace {

// The current directory as a disk path (UTF-8), grown to any length.
std::string CurrentDiskDir() {
  std::string buf(256, '\0');
  // The buffer doubles until the path fits; any error other than ERANGE gives "/".
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  // Trims the buffer to the path's length.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string CurrentDir() { return Utf8ToSjis(CurrentDiskDir()); }

// The folders archives may stand in: those set, else the current directory.
std::vector<ArchiveFolder> ArchiveFolders() {
  // Returns a copy, so callers cannot change the stored folders.
  if (sFoldersSet) return sFolders;
  std::string disk = CurrentDiskDir();
  // The parts are Shift-JIS for comparing with engine paths; disk stays UTF-8 for opening files.
  return {{MakeFullPathParts(Utf8ToSjis(disk), "/"), disk}};
}

// The entry of a disk folder named name without regard to ASCII letter case, an exact match first.
std::string FindEntryNoCase(const std::string& folder, const std::string& name) {
  std::string best;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (!SjisEqualNoCase(e->d_name, name)) continue;
      if (name == e->d_name) {
        best = name;
        break;
      }
      // Without an exact match the lowest name by byte order wins, so the result does not depend
      // on readdir's order.
      if (best.empty() || std::string_view(e->d_name) < best) best = e->d_name;
    }
    closedir(d);
  }
  return best;
}

// The archives the engine opens: "tv_cv", "tv_cv2" to "tv_cv10", the same of "tv_se", "tv_ogm".
bool IsEngineArchiveName(std::string_view name) {
  std::string up = SjisUpper(name);
  if (up == "TV_OGM") return true;
  if (up.rfind("TV_CV", 0) != 0 && up.rfind("TV_SE", 0) != 0) return false;
  // The text after the 5-letter prefix: "TV_SE" accepted, "TV_CV1" and "TV_CV11" refused.
  std::string_view n = std::string_view(up).substr(5);
  if (n.empty()) return true;
  return n == "2" || n == "3" || n == "4" || n == "5" || n == "6" || n == "7" || n == "8" ||
         n == "9" || n == "10";
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count, char sep) {
  std::string s;
  // Each part is led by the separator: {"A", "B"} gives "\A\B"; no parts give the separator alone.
  for (size_t i = 0; i < count; ++i) s += sep + parts[i];
  return s.empty() ? std::string(1, sep) : s;
}

std::string UpperKey(const std::vector<std::string>& parts, size_t count) {
  return SjisUpper(JoinParts(parts, count, '\\'));
}

bool StartsWithFolder(const std::vector<std::string>& parts, const std::vector<std::string>& folder) {
  if (parts.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (!SjisEqualNoCase(parts[i], folder[i])) return false;
  return true;
}

void ForgetSlot(int slot) {
  // Clearing the last hit when its slot is freed keeps a later archive in that slot from being
  // taken for it.
  if (sLastHitSlot == slot) {
    sLastHitSlot = -1;
    sLastHitPrefix.clear();
  }
}

}  // namespace

void SetArchiveFolders(std::string_view gameFolder, std::string_view discFolder) {
  sFolders.clear();
  std::string cwd = CurrentDir();
  for (std::string_view f : {gameFolder, discFolder}) {
    if (f.empty()) continue;
    // Relative folders are resolved against the current directory.
    std::vector<std::string> parts = MakeFullPathParts(f, cwd);
    sFolders.push_back({parts, KitResolvePath(JoinParts(parts, parts.size(), '/'))});
  }
  // With both folders empty sFoldersSet stays false and the current directory is used; the last
  // hit is cleared because it was found under the old folders.
  sFoldersSet = !sFolders.empty();
  sLastHitPrefix.clear();
  sLastHitSlot = -1;
}

bool ResolveArchivePath(std::string_view path, ArchivePath* out) {
  std::vector<std::string> parts = MakeFullPathParts(path, CurrentDir());
  auto innerOf = [&parts](size_t from) {
    std::string inner;
    for (size_t i = from; i < parts.size(); ++i) inner += (i > from ? "\\" : "") + parts[i];
    return inner;
  };
  // The last hit spares the folder scan when files of one archive are opened in a row.
  const std::string ext = ArchiveExtension();
  // The last hit is used only while its slot still holds a record and the extension setting is
  // unchanged.
  if (sLastHitSlot >= 0 && sCache[sLastHitSlot] && sLastHitExtension == ext) {
    std::string full = UpperKey(parts, parts.size());
    // The path must continue past the prefix with '\' and at least one more character: with prefix
    // "\GAME\TV_SE", "\GAME\TV_SE\A.WAV" hits with inner path "A.WAV".
    if (full.size() > sLastHitPrefix.size() + 1 && full.compare(0, sLastHitPrefix.size(), sLastHitPrefix) == 0 &&
        full[sLastHitPrefix.size()] == '\\') {
      ArchiveRecord* rec = sCache[sLastHitSlot].get();
      // Each resolve takes a reference, given back by ReleaseArchive.
      ++rec->refCount;
      out->slot = sLastHitSlot;
      out->archivePath = rec->path;
      out->innerPath = innerOf(sLastHitDepth);
      return true;
    }
  }
  for (const ArchiveFolder& where : ArchiveFolders()) {
    const std::vector<std::string>& folder = where.parts;
    // The archive stands for a folder directly below the game or disc folder, and a file must
    // follow it: the last component is never an archive.
    if (!StartsWithFolder(parts, folder) || parts.size() < folder.size() + 2) continue;
    const std::string& name = parts[folder.size()];
    if (!IsEngineArchiveName(name)) continue;
    // The disk file is found without regard to ASCII case, so "TV_SE.dxa" serves for "tv_se.DXA".
    std::string file = FindEntryNoCase(where.disk, name + "." + ext);
    if (file.empty()) continue;
    std::string diskPath = where.disk + (where.disk.back() == '/' ? "" : "/") + file;
    // With hint -1 and mode 0 this reuses a slot already open on the same disk path or opens the
    // archive streamed from disk.
    int slot = OpenArchiveCached(diskPath, -1, 0);
    if (slot < 0) continue;
    sLastHitPrefix = UpperKey(parts, folder.size() + 1);
    sLastHitDepth = folder.size() + 1;
    sLastHitExtension = ext;
    sLastHitSlot = slot;
    out->slot = slot;
    out->archivePath = diskPath;
    out->innerPath = innerOf(folder.size() + 1);
    return true;
  }
  return false;
}

// Puts an opened archive into the first free cache slot with one reference; -1 when all are taken.
static int AddToCache(std::unique_ptr<ArchiveRecord> rec) {
  // The opener holds the first reference; when every slot is taken, rec is destroyed on return.
  rec->refCount = 1;
  for (int i = 0; i < kArchiveCacheSlots; ++i) {
    if (!sCache[i]) {
      sCache[i] = std::move(rec);
      ++sCacheCount;
      return i;
    }
  }
  return -1;
}

int OpenArchiveCached(const std::string& diskPath, int slotHint, int mode) {
  // The hint is tried first; ArchiveAt gives nullptr for out-of-range hints such as -1.
  if (ArchiveRecord* hinted = ArchiveAt(slotHint); hinted && hinted->path == diskPath) {
    ++hinted->refCount;
    return slotHint;
  }
  for (int i = 0; i < kArchiveCacheSlots; ++i) {
    // Paths compare exactly, so two spellings of one file open two records.
    if (sCache[i] && sCache[i]->path == diskPath) {
      ++sCache[i]->refCount;
      return i;
    }
  }
  if (sCacheCount >= kArchiveCacheSlots) {
    // Only records with no references are evicted; if none are idle the open fails.
    ReleaseIdleArchives();
    if (sCacheCount >= kArchiveCacheSlots) return -1;
  }
  auto rec = std::make_unique<ArchiveRecord>();
  // Mode 1 reads the whole file into memory; any other mode streams it through a file descriptor.
  if (mode == 1) {
    std::vector<uint8_t> image;
    if (!KitReadFile(diskPath, &image) || !OpenArchiveImage(std::move(image), gDxaKey, gDxaKey2, rec.get())) return -1;
    // Set after the open because OpenArchiveImage moves a fresh record, with an empty path, over
    // *rec.
    rec->path = diskPath;
  } else if (!OpenArchiveFileStreamed(diskPath, gDxaKey, gDxaKey2, rec.get())) {
    return -1;
  }
  return AddToCache(std::move(rec));
}

int OpenArchiveFromMemory(std::vector<uint8_t> image, const std::string& name) {
  // Not checked again after the release: AddToCache returns -1 when no slot is free.
  if (sCacheCount >= kArchiveCacheSlots) ReleaseIdleArchives();
  auto rec = std::make_unique<ArchiveRecord>();
  if (!OpenArchiveImage(std::move(image), gDxaKey, gDxaKey2, rec.get())) return -1;
  rec->path = name;
  return AddToCache(std::move(rec));
}

void ReleaseArchive(int slot) {
  // The count never goes below 0, and the record stays cached until ReleaseIdleArchives finds it
  // at zero.
  if (ArchiveRecord* rec = ArchiveAt(slot); rec && rec->refCount > 0) --rec->refCount;
}

void ReleaseIdleArchives() {
  for (int i = 0; i < kArchiveCacheSlots; ++i) {
    if (sCache[i] && sCache[i]->refCount < 1) {
      CloseArchiveRecord(sCache[i].get());
      // Closing first frees the descriptor and buffers; reset then destroys the record.
      sCache[i].reset();
      --sCacheCount;
      ForgetSlot(i);
    }
  }
}

int CachedArchiveCount() { return sCacheCount; }

// [SECTION] Reset for the tests

void ResetDxaState() {
  // Only the two keys are restored; the cache and folders are left as they are.
  gDxaKey = kDefaultDxaKey;
  gDxaKey2 = kDefaultDxaKey2;
}
