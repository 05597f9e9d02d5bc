// Fuzz target: any bytes as a picture entry. A picture that decodes has the size its header gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedPicture picture;
  if (DecodeArchiveImageBytes(data, size, &picture) &&
      picture.bgra.size() != size_t(picture.width) * picture.height * 4)
    std::abort();
  return 0;
}
