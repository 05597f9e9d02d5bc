// DxaWriter.h -- writes sound archives in the form the reader of Dxa.h reads (versions 0 to 5).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/Dxa.h"
#include "archive/Keys.h"

struct DxaWriterFile {
  std::string path;                 // path inside the archive, "\" or "/" separated, stored case
  std::vector<uint8_t> data;
  bool compress = true;             // tried from version 2; stored when it does not pay
  uint64_t creationTime = 0, lastWriteTime = 0;  // FILETIME
};

struct DxaWriteOptions {
  int version = 5;                  // 0 to 5
  ArchiveKey key = kDefaultDxaKey;
  uint32_t codePage = 932;          // written from version 4
};

// The archive image, scrambled with the key. Folders are made from the files' paths (names
// compare without letter case, as the reader's do); files keep their order within a folder.
// False with a message in *error for a bad version, an empty or duplicate path, or an archive
// beyond 4 GB.
bool BuildDxaArchive(const std::vector<DxaWriterFile>& files, const DxaWriteOptions& options,
                     std::vector<uint8_t>* out, std::string* error);
