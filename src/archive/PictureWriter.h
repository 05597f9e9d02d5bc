// PictureWriter.h -- the picture entry encoder of the tools: B,G,R,A pixels (from PNG files) to the
// engine's compressed picture format, each stage optional, so that the decoder reads them back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/Picture.h"

// Encodes width x height pixels (rows of width x 4 bytes B,G,R,A) with the stages of `flags`
// (kPictureRunLength, kPictureDelta; the LZ stage always). Width and height: 1..65535.
std::vector<uint8_t> EncodeArchiveImage(const uint8_t* bgra, int width, int height, uint8_t flags);

// Reads a PNG file (any colour type; libpng) at the UTF-8 disk path as B,G,R,A.
// false with `error` set when the file cannot be read.
bool ReadPngPicture(const std::string& diskPath, DecodedPicture* out, std::string* error);
