#include "codec/decrypt.h"

#include "codec/aes.h"
#include "codec/crc32.h"
#include "extract/input_reader.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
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

AesCipher memberCipher;

void TakeAesField(uint32_t length) {
  ExtractState& s = extractState;
  // Extra fields are at most 65,535 bytes: the input buffer holds them.
  uint8_t* field = s.inputBuffer;
  if (_lread(s.inputFile, field, length) != length) ReadFailure(4);
  uint8_t* end = field + length;
  for (; field + 4 + AES_EXTRA_SIZE <= end; field += 4 + (field[2] | field[3] << 8)) {
    uint8_t strength = field[8];
    if ((field[0] | field[1] << 8) == AES_EXTRA_TAG && strength - 1u < 3 && s.encrypted) {
      s.aesStrength = strength;
      s.aesVersion = field[4];
      s.localHeader.method = (uint16_t)(field[9] | field[10] << 8);
    }
  }
}

int ReadAesHeader() {
  ExtractState& s = extractState;
  if (!s.password || !s.password[0]) return 0;
  uint32_t head = AesSaltSize(s.aesStrength) + AES_VERIFIER_SIZE;
  uint8_t header[AES_MAX_SALT + AES_VERIFIER_SIZE];
  if (s.localHeader.compressedSize < head + AES_CODE_SIZE || _lread(s.inputFile, header, head) != head)
    ReadFailure(14);
  s.localHeader.compressedSize -= head + AES_CODE_SIZE;
  int opened = AesStart(&memberCipher, s.password, s.aesStrength, header, header + head - AES_VERIFIER_SIZE);
  // A system without the AES provider cannot unpack the member at all.
  if (opened < 0) FatalMessage(MessageText(29));
  return opened;
}

bool AesCodeMatches() {
  // The code follows the data the decoder read to its end; a stream that
  // ended before its data did leaves the file short of it, and the bytes
  // read there do not match.
  uint8_t stored[AES_CODE_SIZE], code[SHA1_SIZE];
  if (_lread(extractState.inputFile, stored, AES_CODE_SIZE) != AES_CODE_SIZE || !AesFinish(&memberCipher, code)) return false;
  for (int i = 0; i < AES_CODE_SIZE; i++)
    if (stored[i] != code[i]) return false;
  return true;
}
