// Fuzz target: any bytes as a sound archive image (scrambled with the default key), then every
// folder searched, every file opened, read and sought; the same bytes as an LZ stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/Dxa.h"

namespace {

void Walk(int slot, const std::string& folder, int depth) {
  if (depth > 4) return;
  ArchiveFindRecord find;
  ArchiveFindResult r;
  if (!FindFirstInArchive(slot, folder + "*", &find, &r)) return;
  std::vector<ArchiveFindResult> found;
  do found.push_back(r);
  while (FindNextInArchive(&find, &r) && found.size() < 64);
  FindCloseInArchive(&find);
  for (const ArchiveFindResult& e : found) {
    if (e.name == "." || e.name == "..") continue;
    if (e.attributes & kArchiveDirAttribute) {
      Walk(slot, folder + e.name + "\\", depth + 1);
      continue;
    }
    ArchiveFile f;
    if (!OpenFileInArchive(slot, folder + e.name, &f)) continue;
    uint8_t buf[4096];
    for (int i = 0; i < 64 && ReadFileInArchive(&f, buf, sizeof buf) > 0; ++i) {
    }
    SeekFileInArchive(&f, -3, 2);
    ReadFileInArchive(&f, buf, 7);
    CloseFileInArchive(&f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int slot = OpenArchiveFromMemory(std::vector<uint8_t>(data, data + size), "fuzz");
  if (slot >= 0) {
    Walk(slot, "", 0);
    ReleaseArchive(slot);
  }
  ReleaseIdleArchives();
  if (size >= 4) {
    size_t out = (data[0] | (data[1] << 8) | (data[2] << 16)) & 0xFFFFF;
    std::vector<uint8_t> dst(out);
    DecodeArchiveLz(data, size, dst.data(), dst.size());
  }
  return 0;
}
