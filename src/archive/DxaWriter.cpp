// DxaWriter.cpp -- sound archive writer: folder tree, name records, tables, data, scrambling.
#include "archive/DxaWriter.h"

#include <deque>

#include "core/Sjis.h"
#include "kit/ByteOrder.h"

namespace {

// One tree node, where node 0 is the root folder. Folders use record and children, files use file,
// and every node gets an entry in the file table.
struct Node {
  std::string name;
  bool dir = false;
  int file = -1;               // index into the files, for a file
  std::vector<int> children;
  // Breadth-first folder index × kArchiveDirRecordSize.
  uint32_t record = 0;         // directory record offset, for a folder
  uint32_t entry = 0;          // own entry offset in the file table
  // Offset of the node's name record within the name table.
  uint32_t nameOffset = 0;
};

}  // namespace

bool BuildDxaArchive(const std::vector<DxaWriterFile>& files, const DxaWriteOptions& options,
                     std::vector<uint8_t>* out, std::string* error) {
  const int version = options.version;
  if (version < 0 || version > kArchiveMaxVersion) {
    *error = "version must be 0 to 5";
    return false;
  }
  // Before version 4 no code page is written, so 932 is used whatever the options say.
  const uint32_t cp = version >= 4 ? options.codePage : 932;

  // Folder tree from the paths.
  std::vector<Node> nodes(1);
  nodes[0].dir = true;
  for (size_t f = 0; f < files.size(); ++f) {
    std::vector<std::string> parts;
    std::string cur;
    const std::string& p = files[f].path;
    for (size_t i = 0; i < p.size(); ++i) {
      // In code page 932 a lead byte and the byte after it stay together, so a trail byte equal to
      // '\\' or '/' does not split the name. Other code pages split on every separator byte.
      if (SjisIsLead(static_cast<unsigned char>(p[i])) && i + 1 < p.size() && cp == 932) {
        cur += p[i];
        cur += p[++i];
      } else if (p[i] == '\\' || p[i] == '/') {
        parts.push_back(std::move(cur));
        cur.clear();
      } else {
        cur += p[i];
      }
    }
    parts.push_back(std::move(cur));
    for (const std::string& c : parts) {
      // Leading, trailing or doubled separators make an empty part and fail, as in "bgm//a.ogg".
      if (c.empty() || c == "." || c == "..") {
        *error = "bad path in archive: \"" + p + "\"";
        return false;
      }
    }
    int at = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
      bool last = k + 1 == parts.size();
      std::string up = ArchiveUpperName(parts[k], cp);
      int found = -1;
      for (int child : nodes[at].children)
        if (ArchiveUpperName(nodes[child].name, cp) == up) found = child;
      // Names compare upper-cased, so "Se/A.wav" and "se/a.WAV" collide. A clash fails when the
      // last part already exists or when a folder is needed where a file stands: adding "a" and
      // then "a/b" fails at "a".
      if (found >= 0 && (last || !nodes[found].dir)) {
        *error = "duplicate path in archive: \"" + p + "\"";
        return false;
      }
      if (found < 0) {
        Node n;
        n.name = parts[k];
        n.dir = !last;
        n.file = last ? static_cast<int>(f) : -1;
        nodes.push_back(std::move(n));
        found = static_cast<int>(nodes.size()) - 1;
        nodes[at].children.push_back(found);
      }
      at = found;
    }
  }

  // Folders in breadth-first order: their records, and their children's entries, in that order.
  std::vector<int> dirs;
  // The breadth-first walk from the root fixes each folder's record offset by its place in dirs.
  std::deque<int> queue{0};
  while (!queue.empty()) {
    int d = queue.front();
    queue.pop_front();
    nodes[d].record = static_cast<uint32_t>(dirs.size() * kArchiveDirRecordSize);
    dirs.push_back(d);
    for (int c : nodes[d].children)
      if (nodes[c].dir) queue.push_back(c);
  }
  const uint32_t entrySize = static_cast<uint32_t>(ArchiveEntrySize(version));
  // Entries follow folder order with each folder's children consecutive, so a folder record needs
  // only a count and its first child's entry. Example: a root holding folder se and file x, with
  // se holding y, gives root 0, se entrySize, x 2 × entrySize, y 3 × entrySize.
  uint32_t nextEntry = entrySize;  // the root's own entry comes first
  std::vector<int> entryOrder{0};
  for (int d : dirs) {
    for (int c : nodes[d].children) {
      nodes[c].entry = nextEntry;
      nextEntry += entrySize;
      entryOrder.push_back(c);
    }
  }

  // Name table.
  std::vector<uint8_t> names;
  for (int n : entryOrder) {
    nodes[n].nameOffset = static_cast<uint32_t>(names.size());
    // Each name record is padded with zeros to a multiple of four bytes, so every nameOffset is
    // 4-aligned.
    std::vector<uint8_t> rec = MakeArchiveNameRecord(nodes[n].name, cp);
    names.insert(names.end(), rec.begin(), rec.end());
    while (names.size() % 4) names.push_back(0);
  }

  // Data area, scrambled as it goes.
  const uint32_t dataOffset = static_cast<uint32_t>(ArchiveHeaderSize(version));
  // The first dataOffset bytes stay zero for the header, which is built last and copied over them.
  std::vector<uint8_t> image(dataOffset, 0);
  struct Placed {
    uint32_t position = 0, compressed = kArchiveStored;
  };
  std::vector<Placed> placed(files.size());
  for (int n : entryOrder) {
    if (nodes[n].dir) continue;
    const DxaWriterFile& file = files[nodes[n].file];
    if (file.data.size() > 0xFFFFFFFFu) {
      *error = "file too large: \"" + file.path + "\"";
      return false;
    }
    std::vector<uint8_t> stored = file.data;
    uint32_t compressed = kArchiveStored;
    // Compression is tried only from version 2 and only for non-empty data. The packed form is
    // kept only when strictly smaller, and compressed then holds the packed size instead of
    // kArchiveStored.
    if (version >= 2 && file.compress && !file.data.empty()) {
      std::vector<uint8_t> packed = EncodeArchiveLz(file.data.data(), file.data.size());
      if (packed.size() < file.data.size()) {
        stored = std::move(packed);
        compressed = static_cast<uint32_t>(stored.size());
      }
    }
    uint64_t filePos = image.size();
    if (filePos + stored.size() > 0xFFFFFFFFu) {
      *error = "archive beyond 4 GB";
      return false;
    }
    // From version 5 the scramble is keyed by the file's unpacked size. Earlier versions key it by
    // the file's byte position in the archive.
    ScrambleArchiveBytes(stored.data(), stored.size(), options.key,
                         version >= 5 ? file.data.size() : filePos);
    // Positions are stored relative to the start of the data area.
    placed[nodes[n].file] = {static_cast<uint32_t>(filePos - dataOffset), compressed};
    image.insert(image.end(), stored.begin(), stored.end());
  }

  // File table and directory table.
  std::vector<uint8_t> entries, records;
  for (int n : entryOrder) {
    const Node& node = nodes[n];
    AppendU32(entries, node.nameOffset);
    AppendU32(entries, node.dir ? kArchiveDirAttribute : 0x20);
    uint64_t created = node.dir ? 0 : files[node.file].creationTime;
    uint64_t written = node.dir ? 0 : files[node.file].lastWriteTime;
    AppendU64(entries, created);
    AppendU64(entries, written);
    // The third time field repeats the last-write time.
    AppendU64(entries, written);
    // For a folder, the position field holds its directory record offset and the size field holds
    // 0.
    AppendU32(entries, node.dir ? node.record : placed[node.file].position);
    AppendU32(entries, node.dir ? 0 : static_cast<uint32_t>(files[node.file].data.size()));
    if (version >= 2) AppendU32(entries, node.dir ? kArchiveStored : placed[node.file].compressed);
  }
  for (int d : dirs) {
    const Node& node = nodes[d];
    AppendU32(records, node.entry);
    uint32_t parent = kArchiveNoParent;
    // The parent is found by scanning every folder's children. The root matches none and keeps
    // kArchiveNoParent.
    for (int p : dirs)
      for (int c : nodes[p].children)
        if (c == d) parent = nodes[p].record;
    AppendU32(records, parent);
    AppendU32(records, static_cast<uint32_t>(node.children.size()));
    AppendU32(records, node.children.empty() ? 0 : nodes[node.children[0]].entry);
  }
  // The table holds names, then file entries, then folder records. The offsets written into the
  // header are relative to the table's start.
  std::vector<uint8_t> table = names;
  const uint32_t fileTableOffset = static_cast<uint32_t>(table.size());
  table.insert(table.end(), entries.begin(), entries.end());
  const uint32_t dirTableOffset = static_cast<uint32_t>(table.size());
  table.insert(table.end(), records.begin(), records.end());
  const uint64_t tableOffset = image.size();
  if (tableOffset + table.size() > 0xFFFFFFFFu) {
    *error = "archive beyond 4 GB";
    return false;
  }
  // Version 5 scrambles the table from offset 0, while earlier versions use its position in the
  // archive.
  ScrambleArchiveBytes(table.data(), table.size(), options.key, version >= 5 ? 0 : tableOffset);
  image.insert(image.end(), table.begin(), table.end());

  std::vector<uint8_t> header;
  header.push_back('D');
  header.push_back('X');
  AppendU16(header, static_cast<uint32_t>(version));
  AppendU32(header, static_cast<uint32_t>(table.size()));
  AppendU32(header, dataOffset);
  AppendU32(header, static_cast<uint32_t>(tableOffset));
  AppendU32(header, fileTableOffset);
  AppendU32(header, dirTableOffset);
  if (version >= 4) AppendU32(header, options.codePage);
  // The header is scrambled from offset 0 in every version.
  ScrambleArchiveBytes(header.data(), header.size(), options.key, 0);
  std::copy(header.begin(), header.end(), image.begin());
  *out = std::move(image);
  return true;
}
