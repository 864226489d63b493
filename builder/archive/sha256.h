// SHA-256, for deriving the encryption headers' filler bytes from the
// password: the provider's (libcrypto on Linux, CryptoAPI on Windows), as
// every digest of ours is.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

struct Sha256 {
  HCRYPTHASH hash;  // 0 when the provider has none to give
};

void Sha256Start(Sha256* h);
void Sha256Add(Sha256* h, const void* data, size_t count);
// The digest, and the hash released; all zeros when the provider failed.
void Sha256Finish(Sha256* h, uint8_t digest[32]);
