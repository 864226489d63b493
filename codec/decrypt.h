// Traditional PKWARE encryption: the three keys, their update, the keystream
// byte, and the 12-byte encryption header check. And for AES members, the
// run's side of codec/aes.h: the salt and verifier, the authentication code.
#pragma once

#include <stdint.h>

enum { ENCRYPTION_HEADER_SIZE = 12 };

struct ZipKeys {
  uint32_t key0, key1, key2;
};
extern ZipKeys zipKeys;

void InitKeys(const char* password);
void UpdateKeys(uint8_t c);
uint8_t DecryptByte();
int ReadEncryptionHeader();  // 1: accepted; 0: no password or check failed
int CheckEncryptionHeader(const uint8_t* header);  // 0: match; -1: no match

struct AesCipher;
extern AesCipher memberCipher;  // the AES member being unpacked

// The 0x9901 field among a method-99 member's `length` bytes of extra
// fields, read from the archive: for an encrypted member with a field of
// strength 1-3, the local header's method becomes the one inside and
// aesStrength and aesVersion are set.
void TakeAesField(uint32_t length);
// Reads the salt and verifier and derives the keys: 1 when the password
// gives the verifier; 0 with no password or a wrong one. The member's count
// is left at its encrypted data.
int ReadAesHeader();
// Reads the stored authentication code after the member's data: true when
// it matches the code of the data read.
bool AesCodeMatches();
