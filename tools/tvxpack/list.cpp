// list.cpp -- tvxpack's "list" subcommand: the entries of an engine archive or a sound archive,
// one a line: name (UTF-8), size in bytes, kind.
//   tvxpack list ARCHIVE
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/Dxa.h"
#include "core/Sjis.h"
#include "kit/FileWrite.h"

namespace {

struct FamilyName {
  char digit;
  ArchiveFamily family;
  const char* name;  // the kind every entry of the family has
};
const FamilyName kFamilyNames[] = {
    {'0', ArchiveFamily::Script, "script"}, {'1', ArchiveFamily::Picture, "picture"},
    {'2', ArchiveFamily::Append, "append"}, {'8', ArchiveFamily::Jpeg, "jpeg"},
    {'4', ArchiveFamily::Bgm, "music"},     {'7', ArchiveFamily::Movie, "movie"},
};

const char* AppendKindName(int8_t kind) {
  switch (kind) {
    case kAppendScript: return "script";
    case kAppendPicture: return "picture";
    case kAppendOgg: return "voice";
    case kAppendMovie: return "movie";
  }
  return "unknown";
}

// An engine volume: false when the header is not one of ours.
bool ListEngineArchive(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kArchiveHeaderSize || bytes[0] != 'T' || bytes[1] != 'V') return false;
  for (const FamilyName& f : kFamilyNames) {
    if (bytes[3] != f.digit) continue;
    ArchiveDirectory dir;
    if (!ParseArchiveDirectory(bytes.data(), bytes.size(), bytes.size(), f.family, dir)) return false;
    std::printf("# engine archive, %s volume, %zu entries\n", f.name, dir.entries.size());
    for (const ArchiveEntry& e : dir.entries) {
      const char* kind = f.family == ArchiveFamily::Append ? AppendKindName(e.kind) : f.name;
      std::printf("%s\t%u\t%s", SjisToUtf8(e.name).c_str(), e.size, kind);
      if (f.family == ArchiveFamily::Script || f.family == ArchiveFamily::Append)
        std::printf("\tline base %u", e.lineBase);
      std::printf("\n");
    }
    return true;
  }
  return false;
}

// Every file below directory record `dir`, under its path ("\" separated). A damaged archive
// whose directories point back at each other is walked once, and nesting stops at 64 levels.
void ListDxaDirectory(const ArchiveRecord& rec, uint32_t dir, const std::string& prefix,
                      std::set<uint32_t>* seen, int depth = 0) {
  if (depth > 64 || !seen->insert(dir).second) return;
  ArchiveDirectoryRecord d;
  if (!ReadArchiveDirectoryRecord(rec, dir, &d)) return;
  size_t entrySize = ArchiveEntrySize(rec.header.version);
  for (uint32_t i = 0; i < d.count; ++i) {
    uint64_t off = uint64_t(d.firstEntry) + uint64_t(i) * entrySize;
    ArchiveFileEntry e;
    std::string name;
    if (off > 0xFFFFFFFFu || !ReadArchiveFileEntry(rec, static_cast<uint32_t>(off), &e) ||
        !ReadArchiveEntryName(rec, e, &name))
      return;
    std::string path = prefix + SjisToUtf8(name);
    if (e.IsDirectory()) {
      ListDxaDirectory(rec, e.dataPosition, path + "\\", seen, depth + 1);
      continue;
    }
    std::printf("%s\t%u\t%s\n", path.c_str(), e.size,
                e.compressedSize == kArchiveStored ? "stored" : "compressed");
  }
}

}  // namespace

int TvxpackList(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tvxpack list ARCHIVE\n", stderr);
    return 2;
  }
  const std::string path = argv[2];
  std::vector<uint8_t> bytes;
  std::string why;
  if (!KitReadInputFile(path, &bytes, &why)) {
    std::fprintf(stderr, "tvxpack: cannot read %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  if (ListEngineArchive(bytes)) return 0;

  LoadArchiveKeys();  // the DXA_KEY settings, else the built-in keys
  ArchiveRecord rec;
  if (!OpenArchiveImage(std::move(bytes), gDxaKey, gDxaKey2, &rec)) {
    std::fprintf(stderr, "tvxpack: %s is neither an engine archive nor a sound archive\n", path.c_str());
    return 1;
  }
  std::set<uint32_t> seen;
  std::printf("# sound archive, version %u\n", rec.header.version);
  ListDxaDirectory(rec, 0, "", &seen);
  CloseArchiveRecord(&rec);
  return 0;
}
