// SHA-256, for deriving the encryption headers' filler bytes from the
// password: the builder needs no other hashing.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Sha256 {
  uint32_t state[8];
  uint64_t length;  // bytes hashed so far
  uint8_t block[64];
  size_t used;      // bytes waiting in block
};

void Sha256Start(Sha256* h);
void Sha256Add(Sha256* h, const void* data, size_t count);
void Sha256Finish(Sha256* h, uint8_t digest[32]);
