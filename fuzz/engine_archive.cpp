// Fuzz target: any bytes as an engine archive volume of every family, and every entry of a
// script volume unscrambled and checked as a compiled image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "archive/Keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ArchiveFamily families[] = {ArchiveFamily::Script, ArchiveFamily::Picture, ArchiveFamily::Append,
                                    ArchiveFamily::Jpeg, ArchiveFamily::Bgm, ArchiveFamily::Movie};
  for (ArchiveFamily family : families) {
    ArchiveDirectory dir;
    if (!ParseArchiveDirectory(data, size, size, family, dir)) continue;
    for (const ArchiveEntry& e : dir.entries) {
      if (uint64_t{e.offset} + e.size > size) __builtin_trap();  // an entry must lie inside the file
      if (family != ArchiveFamily::Script) continue;
      std::vector<uint8_t> entry(data + e.offset, data + e.offset + e.size);
      UnscrambleScriptEntry(entry.data(), entry.size(), kDefaultScriptKey);
      CheckCompiledImage(entry.data(), entry.size(), nullptr);
    }
  }
  return 0;
}
