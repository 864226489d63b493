#include "codec/crc32.h"

uint32_t Crc32Table[256];
uint32_t crcRegister;

// Seven more tables let Crc32Update take eight bytes per step (table k
// holds the first one's entries carried k + 1 bytes further); they are
// derived from the first at start-up, like it, and live in zeroed data, so
// the image carries none of them. Results are those of the bytewise update.
static uint32_t crcSlices[7][256];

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
    for (int s = 0; s < 7; s++) {
      r = (r >> 8) ^ Crc32Table[r & 0xFF];
      crcSlices[s][i] = r;
    }
  }
}

static inline uint32_t Word(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void Crc32Update(const uint8_t* data, uint32_t count) {
  uint32_t r = crcRegister;
  for (; count >= 8; count -= 8, data += 8) {
    uint32_t a = r ^ Word(data), b = Word(data + 4);
    r = crcSlices[6][a & 0xFF] ^ crcSlices[5][(a >> 8) & 0xFF] ^ crcSlices[4][(a >> 16) & 0xFF] ^
        crcSlices[3][a >> 24] ^ crcSlices[2][b & 0xFF] ^ crcSlices[1][(b >> 8) & 0xFF] ^
        crcSlices[0][(b >> 16) & 0xFF] ^ Crc32Table[b >> 24];
  }
  while (count--) r = (r >> 8) ^ Crc32Table[(r ^ *data++) & 0xFF];
  crcRegister = r;
}
