#include "codec/crc32.h"

uint32_t Crc32Table[256];
uint32_t crcRegister;

// Three more tables let Crc32Update take four bytes per step; they are
// derived from the first at start-up, like it, and live in zeroed data, so
// the image carries none of them. Results are those of the bytewise update.
static uint32_t crcSlices[3][256];

// Clock the eight bits of index into a zero register, low bit first.
uint32_t Crc32TableEntry(unsigned index) {
  uint32_t r = 0;
  for (unsigned p = 0; p < 8; p++) {
    if ((r ^ (index >> p)) & 1)
      r = (r >> 1) ^ CRC32_POLYNOMIAL;
    else
      r >>= 1;
  }
  return r;
}

void BuildCrc32Table() {
  for (unsigned i = 0; i < 256; i++) Crc32Table[i] = Crc32TableEntry(i);
  for (unsigned i = 0; i < 256; i++) {
    uint32_t r = Crc32Table[i];
    for (int s = 0; s < 3; s++) {
      r = (r >> 8) ^ Crc32Table[r & 0xFF];
      crcSlices[s][i] = r;
    }
  }
}

void Crc32Update(const uint8_t* data, uint32_t count) {
  uint32_t r = crcRegister;
  for (; count >= 4; count -= 4, data += 4) {
    r ^= (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    r = crcSlices[2][r & 0xFF] ^ crcSlices[1][(r >> 8) & 0xFF] ^ crcSlices[0][(r >> 16) & 0xFF] ^
        Crc32Table[r >> 24];
  }
  while (count--) r = (r >> 8) ^ Crc32Table[(r ^ *data++) & 0xFF];
  crcRegister = r;
}
