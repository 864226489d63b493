#include "codec/crc32.h"

uint32_t Crc32Table[256];
uint32_t crcRegister;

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
}

void Crc32Update(const uint8_t* data, uint32_t count) {
  uint32_t r = crcRegister;
  while (count--) r = (r >> 8) ^ Crc32Table[(r ^ *data++) & 0xFF];
  crcRegister = r;
}
