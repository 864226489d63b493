// Traditional PKWARE encryption: the three keys, their update, the keystream
// byte, and the 12-byte encryption header check.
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
