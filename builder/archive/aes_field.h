// The 0x9901 extra field of an AES member: finding it among a member's
// extra fields, and the one make writes. Apart from the cryptography
// (builder/archive/zip_aes.h), so that readers of the layout alone need
// nothing of the system's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "codec/aes_format.h"

enum {
  AES_WRITE_STRENGTH = 3,  // 256-bit keys
  AES_WRITE_VERSION = 2,   // AE-2: no CRC-32 stored, the code covers the data
  AES_VERSION_NEEDED = 51,
  AES_HEADER_SIZE = AES_MAX_SALT + AES_VERIFIER_SIZE,  // as make writes it
  AES_FIELD_SIZE = 4 + AES_EXTRA_SIZE,
};

// A member's 0x9901 field.
struct AesField {
  uint16_t version = 0;  // 1 (AE-1) or 2 (AE-2)
  uint8_t strength = 0;  // 1-3; 0 when there is no valid field
  uint16_t method = 0;   // the compression inside
};

// Looks for the field among `length` bytes of extra fields; a field of
// another strength than 1-3 counts as none.
AesField FindAesField(const uint8_t* extra, size_t length);
// The field of a member make encrypts: AE-2, 256-bit, `method` inside.
std::vector<uint8_t> AesExtraField(uint16_t method);
// "AES-128", "AES-192", "AES-256".
std::string AesName(uint8_t strength);
