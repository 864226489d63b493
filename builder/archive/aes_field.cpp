/*
 * Reads the little-endian tag, length and data records of a member's extra fields to find the
 * 0x9901 one, and builds the field make writes.
 */
#include "builder/archive/aes_field.h"

AesField FindAesField(const uint8_t* extra, size_t length) {
  AesField f;
  size_t at = 0;
  while (at + 4 <= length) {
    uint16_t tag = (uint16_t)(extra[at] | extra[at + 1] << 8);
    size_t size = (size_t)(extra[at + 2] | extra[at + 3] << 8);
    const uint8_t* d = extra + at + 4;
    // The whole fixed-size body must lie within `length`, whatever size the field declares, before
    // d[0] to d[6] are read; a field with a bad strength is stepped over.
    if (tag == AES_EXTRA_TAG && size >= AES_EXTRA_SIZE && at + 4 + AES_EXTRA_SIZE <= length && d[4] >= 1 &&
        d[4] <= 3) {
      f.version = (uint16_t)(d[0] | d[1] << 8);
      f.strength = d[4];
      f.method = (uint16_t)(d[5] | d[6] << 8);
      return f;
    }
    at += 4 + size;
  }
  return f;
}

std::vector<uint8_t> AesExtraField(uint16_t method) {
  return {(uint8_t)(AES_EXTRA_TAG & 0xFF), (uint8_t)(AES_EXTRA_TAG >> 8), AES_EXTRA_SIZE, 0,
          AES_WRITE_VERSION, 0, 'A', 'E', AES_WRITE_STRENGTH, (uint8_t)method, (uint8_t)(method >> 8)};
}

// Strength 1 gives 64 + 64 = 128, and 3 gives 256.
std::string AesName(uint8_t strength) { return "AES-" + std::to_string(64 + 64 * strength); }
