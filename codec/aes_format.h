// The AES method of the ZIP format (method 99, extra field 0x9901): its
// sizes and constants, for the program and for the builder's readers and
// writers alike. The cryptography itself is codec/aes.h.
#pragma once

#include <stdint.h>

enum {
  AES_METHOD = 99,
  AES_EXTRA_TAG = 0x9901,
  AES_EXTRA_SIZE = 7,  // vendor version, "AE", strength, the method inside
  AES_VERIFIER_SIZE = 2,
  AES_CODE_SIZE = 10,
  AES_MAX_SALT = 16,
  AES_LONGEST_SALT = 64,  // what the key derivation takes beyond the members' salts
  // A password's bytes at most: 254 characters of an ANSI code page, each
  // up to three bytes of UTF-8.
  AES_LONGEST_PASSWORD = 1024,
  AES_MAX_KEY = 32,
  AES_ROUNDS = 1000,
  SHA1_SIZE = 20,
  AES_DERIVED_BLOCKS = 4,  // of SHA1_SIZE bytes: enough for two 256-bit keys and the verifier
  // The key stream is made this much at a time: one call to the provider
  // encrypts 4,096 counter blocks.
  AES_STREAM_SIZE = 65536,
};

// Strength 1, 2 and 3 of the extra field: 128, 192 and 256-bit keys, with
// salts of 8, 12 and 16 bytes.
inline uint32_t AesKeySize(uint32_t strength) { return 8 + 8 * strength; }
inline uint32_t AesSaltSize(uint32_t strength) { return 4 + 4 * strength; }
