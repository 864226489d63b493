// AES encryption of ZIP members (method 99, with its 0x9901 extra field):
// the keys from the password by PBKDF2-HMAC-SHA1, the cipher in counter
// mode with a little-endian block counter from 1, and the 10-byte
// authentication code, HMAC-SHA1 over the encrypted bytes. No cipher or hash
// of our own: every block and digest comes from the system's provider
// (CryptoAPI on Windows, libcrypto through the host layer on Linux).
#pragma once

#include <stdint.h>

#include "codec/aes_format.h"
#include "platform/platform.h"

// One member's cipher. The stream's unused part starts at `used`.
struct AesCipher {
  HCRYPTKEY key;
  HCRYPTKEY macKey;
  HCRYPTHASH mac;
  uint32_t counter;
  uint32_t used;
  uint8_t stream[AES_STREAM_SIZE];
  uint8_t verifier[AES_VERIFIER_SIZE];  // the one the password gave
};

// The process's provider, acquired on first use; 0 when there is none.
HCRYPTPROV CryptoProvider();

// PBKDF2 with HMAC-SHA1: `length` bytes of key (at most 80) from the
// password (at most AES_LONGEST_PASSWORD bytes) and salt (at most
// AES_LONGEST_SALT). False when there is no provider or a length is too
// long.
bool Pbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt, uint32_t saltLength,
                uint32_t rounds, uint8_t* out, uint32_t length);

// Starts `c` for a member of the given strength (1-3) from the password
// (taken as UTF-8; on Windows from the ANSI code page, and converted) and
// the member's salt, and checks the 2-byte password verifier stored after
// it: 1 when the password gives it, 0 when not, -1 when there is no
// provider. Whatever `c` held before is not released.
int AesStart(AesCipher* c, const char* password, uint32_t strength, const uint8_t* salt,
             const uint8_t verifier[AES_VERIFIER_SIZE]);
// Decrypts in place: the bytes go into the authentication code as they
// come, encrypted.
void AesDecrypt(AesCipher* c, uint8_t* data, uint32_t count);
// Encrypts in place, and then takes the encrypted bytes into the code.
void AesEncrypt(AesCipher* c, uint8_t* data, uint32_t count);
// The member's authentication code (its first AES_CODE_SIZE bytes count);
// releases what AesStart made. False when the provider failed.
bool AesFinish(AesCipher* c, uint8_t code[SHA1_SIZE]);
// Releases what AesStart made, if anything (a member cut short).
void AesRelease(AesCipher* c);
