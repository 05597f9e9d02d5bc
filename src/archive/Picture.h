// Picture.h -- picture entries: the decoder of the engine's compressed picture format and of JPEG
// entries, into kit soft images.
//
// A picture entry: a 16-byte header (byte 2 stage flags, byte 3 bytes per pixel, 32-bit compressed
// size at 4, 32-bit LZ output size at 8 when flag 0x40 is set, 16-bit width at 12 and height at 14,
// little-endian) and the compressed data. The data goes through an LZ stage, then a run-length
// stage (flag 0x40), then a delta stage (flag 0x80), giving width x height pixels of B,G,R,A.
//
// Every decoder takes the entry's bytes with their length and refuses (false / -1) what does not
// fit: data past the entry or the compressed size, an LZ distance before the output's start, bytes
// per pixel other than 4, an empty or oversized picture. Copies that would run past a stage's
// output stop at its end (an encoder's last token may overshoot).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Kit.h"

inline constexpr uint8_t kPictureRunLength = 0x40;  // a run-length stage follows the LZ stage
inline constexpr uint8_t kPictureDelta = 0x80;      // a delta stage ends the decoding
inline constexpr size_t kPictureHeaderSize = 16;

// A decoded picture: rows of width x 4 bytes B,G,R,A, top row first.
struct DecodedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

// Decodes a picture entry of `size` bytes. true with `out` filled; false (out untouched) refused.
bool DecodeArchiveImageBytes(const uint8_t* data, size_t size, DecodedPicture* out);
// The same into a new soft image with alpha; -1 when refused.
KitHandle DecodeArchiveImage(const uint8_t* data, size_t size);

// Decodes a JPEG entry (libjpeg); every alpha is 255. false when libjpeg refuses the data.
bool DecodeJpegImageBytes(const uint8_t* data, size_t size, DecodedPicture* out);
// The same into a new soft image; -1 when refused.
KitHandle DecodeJpegImage(const uint8_t* data, size_t size);

// A new soft image holding the picture; -1 when the kit refuses its size.
KitHandle SoftImageFromPicture(const DecodedPicture& picture);

// [SECTION] Loading by name

// The picture `name` (any case) from the archives: the JPEG archive, then append volumes 9..1
// (kind 1), then picture volumes 9..0. A new soft image owned by the caller, or -1 when no archive
// holds the name or its entry cannot be read or decoded.
KitHandle LoadArchiveImage(std::string_view name);
// The same operation, under the name the message-window parts loader and the save screen use.
inline KitHandle LoadArchiveImageMarked(std::string_view name) { return LoadArchiveImage(name); }

// Whether a picture name can be shown: false for ""; a "#" name when the set finder knows it; "S"
// and three hexadecimal digits (a solid colour); otherwise when an archive holds the name.
bool ArchiveImageExists(std::string_view name);
// Answers whether the expanded sprite-set or background-set lines hold a "#" name (upper-cased).
// Installed by the start-up; until then no "#" name exists.
using PictureSetFinder = bool (*)(std::string_view upperName);
void SetPictureSetFinder(PictureSetFinder finder);

// Writes a 32-bit soft image as a 32-bit Windows bitmap at the engine path. 0 ok, -1 failure.
int SaveSoftImageAsBitmap(std::string_view path, KitHandle image);
