/*
 * Wraps a SHA-256 hash object of the system's provider. A failed start leaves hash at 0, after
 * which Add does nothing and Finish gives 32 zero bytes.
 */
#include "builder/archive/sha256.h"

#include <string.h>

#include "codec/aes.h"

void Sha256Start(Sha256* h) {
  h->hash = 0;
  HCRYPTPROV provider = CryptoProvider();
  if (provider && !CryptCreateHash(provider, CALG_SHA_256, 0, 0, &h->hash)) h->hash = 0;
}

void Sha256Add(Sha256* h, const void* data, size_t count) {
  if (h->hash) CryptHashData(h->hash, (const BYTE*)data, (DWORD)count, 0);
}

void Sha256Finish(Sha256* h, uint8_t digest[32]) {
  DWORD length = 32;
  if (!h->hash || !CryptGetHashParam(h->hash, HP_HASHVAL, digest, &length, 0) || length != 32) memset(digest, 0, 32);
  if (h->hash) CryptDestroyHash(h->hash);
  h->hash = 0;
}
