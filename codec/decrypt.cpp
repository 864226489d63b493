#include "codec/decrypt.h"

#include "codec/crc32.h"
#include "platform/platform.h"
#include "startup/errors.h"
#include "startup/state.h"

ZipKeys zipKeys;

void UpdateKeys(uint8_t c) {
  zipKeys.key0 = Crc32Table[(zipKeys.key0 ^ c) & 0xFF] ^ (zipKeys.key0 >> 8);
  zipKeys.key1 = (zipKeys.key1 + (zipKeys.key0 & 0xFF)) * 0x08088405u + 1;
  zipKeys.key2 = Crc32Table[(zipKeys.key2 ^ (zipKeys.key1 >> 24)) & 0xFF] ^ (zipKeys.key2 >> 8);
}

void InitKeys(const char* password) {
  zipKeys.key0 = 0x12345678u;
  zipKeys.key1 = 0x23456789u;
  zipKeys.key2 = 0x34567890u;
  for (const uint8_t* p = (const uint8_t*)password; *p; p++) UpdateKeys(*p);
}

uint8_t DecryptByte() {
  // Unsigned all the way: a 16-bit t would be widened to int, and the
  // product of two values near 0xFFFF overflows a signed int.
  uint32_t t = (zipKeys.key2 | 2) & 0xFFFFu;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

int CheckEncryptionHeader(const uint8_t* header) {
  InitKeys(extractState.password);
  uint8_t plain[ENCRYPTION_HEADER_SIZE];
  for (int i = 0; i < ENCRYPTION_HEADER_SIZE; i++) {
    plain[i] = (uint8_t)(header[i] ^ DecryptByte());
    UpdateKeys(plain[i]);
  }
  const LocalFileHeader& h = extractState.localHeader;
  uint8_t check = (h.flags & 8) ? (uint8_t)(h.modTime >> 8) : (uint8_t)(h.crc32 >> 24);
  return plain[ENCRYPTION_HEADER_SIZE - 1] == check ? 0 : -1;
}

int ReadEncryptionHeader() {
  if (!extractState.password || !extractState.password[0]) return 0;
  // A member too short to hold its header would have the read run into the
  // next record and the member's count wrap round.
  if (extractState.localHeader.compressedSize < ENCRYPTION_HEADER_SIZE) ReadFailure(14);
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  if (_lread(extractState.inputFile, header, ENCRYPTION_HEADER_SIZE) != ENCRYPTION_HEADER_SIZE)
    ReadFailure(14);
  extractState.localHeader.compressedSize -= ENCRYPTION_HEADER_SIZE;
  return CheckEncryptionHeader(header) == 0 ? 1 : 0;
}
