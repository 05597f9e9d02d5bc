// Little-endian fields: known bytes in, known numbers out, and back; the high bit is a value bit
// (no sign spreads into a wider load), and appending keeps only the low bytes of a wider value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ByteOrder.h"

namespace {

TEST(ByteOrder, LoadsAndStoresLowByteFirst) {
  const uint8_t bytes[8] = {0x01, 0x82, 0x03, 0xF4, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(LoadU16(bytes), 0x8201u);
  EXPECT_EQ(LoadU32(bytes), 0xF4038201u);
  EXPECT_EQ(LoadI32(bytes), -201096703);
  EXPECT_EQ(LoadU64(bytes), 0x88070605F4038201ull);
  const uint32_t widths[][2] = {{0, 0}, {1, 0x01}, {2, 0x8201}, {3, 0x038201}, {4, 0xF4038201u}};
  for (const auto& w : widths) EXPECT_EQ(LoadLe(bytes, w[0]), w[1]) << w[0] << " bytes";

  uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  StoreU16(out, 0x8201);
  StoreU32(out + 2, 0xF4038201u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x01, 0x82, 0x01, 0x82, 0x03, 0xF4}));
  StoreLe(out, 3, 0x11223344);  // the fourth byte stays
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x82}));
}

TEST(ByteOrder, AppendsTheLowBytes) {
  std::vector<uint8_t> v;
  AppendU16(v, 0x12345678);
  AppendU32(v, static_cast<uint32_t>(-2));
  AppendU64(v, 0x0102030405060708ull);
  EXPECT_EQ(v, (std::vector<uint8_t>{0x78, 0x56, 0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1}));
  std::string s;
  AppendU32(s, 44100);
  EXPECT_EQ(s, std::string("\x44\xAC\x00\x00", 4));
}

}  // namespace
