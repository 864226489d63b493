#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec/crc32.h"

namespace {

uint32_t Crc(const std::string& data, size_t piece) {
  crcRegister = 0xFFFFFFFFu;
  for (size_t at = 0; at < data.size(); at += piece) {
    size_t n = std::min(piece, data.size() - at);
    Crc32Update((const uint8_t*)data.data() + at, (uint32_t)n);
  }
  return ~crcRegister;
}

TEST(Crc32, TableMatchesTheReflectedPolynomial) {
  BuildCrc32Table();
  EXPECT_EQ(Crc32Table[0], 0u);
  EXPECT_EQ(Crc32Table[128], CRC32_POLYNOMIAL);
  // zlib's table is the usual definition (shift eight times); ours clocks
  // the bits in: the two must agree everywhere.
  const z_crc_t* reference = get_crc_table();
  for (int i = 0; i < 256; i++) EXPECT_EQ(Crc32Table[i], reference[i]) << i;
}

TEST(Crc32, KnownValuesAndEmptyInput) {
  BuildCrc32Table();
  EXPECT_EQ(Crc("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc("", 1), 0u);  // what ZIP stores for an empty file
  crcRegister = 0x12345678u;
  Crc32Update(nullptr, 0);
  EXPECT_EQ(crcRegister, 0x12345678u);
}

TEST(Crc32, PiecesGiveTheSameRegisterAsOneRun) {
  BuildCrc32Table();
  std::string data;
  for (int i = 0; i < 10000; i++) data += (char)(i * 131 + (i >> 3));
  uint32_t whole = Crc(data, data.size());
  EXPECT_EQ(whole, (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size()));
  for (size_t piece : {1, 7, 2048}) EXPECT_EQ(Crc(data, piece), whole) << piece;
}

}  // namespace
