// Traditional ZIP encryption on the builder's side: the cipher that the
// self-extractor's decryption undoes, and the 12-byte encryption header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

enum { CRYPT_HEADER_SIZE = 12, PASSWORD_MAX = 254 };

struct ZipCipher {
  uint32_t key0, key1, key2;
};

// Keys set from the password.
void CipherStart(ZipCipher* c, const std::string& password);
// Encrypts data in place and advances the keys over the plain bytes.
void CipherEncrypt(ZipCipher* c, uint8_t* data, size_t count);

// Decrypts data in place and advances the keys over the plain bytes.
void CipherDecrypt(ZipCipher* c, uint8_t* data, size_t count);

// Starts the cipher for one member and writes its encrypted 12-byte header
// to `header`; the keys are then ready for the member's data. The eleven
// filler bytes come from a hash of the password and `salt` (the member's
// name, CRC and sizes), not from a random source: the same input then gives
// the same output, and without the password nobody can predict them, so the
// header gives away no known plain text. The last byte is `checkByte`.
void CipherStartMember(ZipCipher* c, const std::string& password, const std::string& salt, uint8_t checkByte,
                       uint8_t header[CRYPT_HEADER_SIZE]);
