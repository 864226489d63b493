// Linux host layer, cryptography: the CryptoAPI calls the portable code
// makes, with Windows' contracts, over OpenSSL's libcrypto. Only what the
// program asks for exists: one provider, AES keys in ECB mode without a
// final block, HMAC keys, SHA-1, SHA-256 and HMAC over SHA-1.
#if !defined(_WIN32)

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>

#include "platform/host.h"

namespace {

// The only provider handle CryptAcquireContextA hands out; every call that takes a provider
// compares against it and fails on any other value.
const HCRYPTPROV kProvider = 0x5AE5;
// Keys and hashes made by CryptImportKey and CryptCreateHash, minus those destroyed;
// HostLiveCryptObjects reports it so a test can see one left alive.
long liveObjects = 0;

// An HCRYPTKEY is a pointer to one of these; bytes holds the key material copied from the blob,
// and mode stays 0 until CryptSetKeyParam sets it.
struct Key {
  ALG_ID algorithm;
  std::string bytes;
  DWORD mode;
  EVP_CIPHER_CTX* cipher;  // made at the first encryption
};

// An HCRYPTHASH points at one of these; a plain hash uses digest, an HMAC uses key and mac. Once
// finished, value holds the result (20 bytes for SHA-1, 32 for SHA-256) and no more data is taken.
struct Hash {
  ALG_ID algorithm;
  // Not owned: CryptDestroyHash leaves the key alive.
  Key* key;             // an HMAC's key
  ALG_ID macAlgorithm;  // an HMAC's hash, from HP_HMAC_INFO
  EVP_MD_CTX* digest;   // a plain hash's state, made at once
  EVP_MAC_CTX* mac;     // an HMAC's state, made at the first data
  bool finished;
  unsigned char value[64];
  size_t valueLength;
};

const EVP_MD* Digest(ALG_ID algorithm) {
  if (algorithm == CALG_SHA1) return EVP_sha1();
  if (algorithm == CALG_SHA_256) return EVP_sha256();
  return nullptr;
}

const EVP_CIPHER* AesCipher(ALG_ID algorithm) {
  if (algorithm == CALG_AES_128) return EVP_aes_128_ecb();
  if (algorithm == CALG_AES_192) return EVP_aes_192_ecb();
  if (algorithm == CALG_AES_256) return EVP_aes_256_ecb();
  return nullptr;
}

// The HMAC state of `h`, keyed and ready, made on first use.
bool MacReady(Hash* h) {
  // Made once; later data and the final value reuse the same state.
  if (h->mac) return true;
  const EVP_MD* md = Digest(h->macAlgorithm);
  if (!md) return false;
  // The context keeps its own reference to the algorithm, so the fetched one is released right
  // after the context is made.
  EVP_MAC* algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!algorithm) return false;
  h->mac = EVP_MAC_CTX_new(algorithm);
  EVP_MAC_free(algorithm);
  if (!h->mac) return false;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>(EVP_MD_get0_name(md)), 0),
      OSSL_PARAM_construct_end()};
  // An empty key is still a key: libcrypto wants a pointer for it.
  static const unsigned char kNone[1] = {0};
  // The key bytes of the RC2-tagged key imported with CRYPT_IPSEC_HMAC_KEY, of any length, empty
  // included.
  const std::string& k = h->key->bytes;
  return EVP_MAC_init(h->mac, k.empty() ? kNone : (const unsigned char*)k.data(), k.size(), params) == 1;
}

}  // namespace

long HostLiveCryptObjects() { return liveObjects; }

BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR name, DWORD type, DWORD flags) {
  // Only a verify context of PROV_RSA_AES, without a container or provider name, is granted.
  if (type != PROV_RSA_AES || container || name || !(flags & CRYPT_VERIFYCONTEXT)) return FALSE;
  *provider = kProvider;
  return TRUE;
}

// Nothing was allocated for the provider, so release only checks the handle.
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD) { return provider == kProvider; }

BOOL CryptGenRandom(HCRYPTPROV provider, DWORD count, BYTE* buffer) {
  return provider == kProvider && RAND_bytes(buffer, (int)count) == 1;
}

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* blob, DWORD blobLength, HCRYPTKEY unwrapKey, DWORD flags,
                    HCRYPTKEY* key) {
  // The blob is a BLOBHEADER, then a 4-byte key length, then the key bytes; anything shorter than
  // the first two is refused before any read.
  if (provider != kProvider || unwrapKey || blobLength < sizeof(BLOBHEADER) + 4) return FALSE;
  BLOBHEADER header;
  std::memcpy(&header, blob, sizeof header);
  DWORD size;
  std::memcpy(&size, blob + sizeof header, 4);
  // The declared length must fit in what follows: a blob of sizeof header + 4 + 16 bytes allows a
  // size of at most 16.
  if (header.bType != PLAINTEXTKEYBLOB || size > blobLength - sizeof header - 4) return FALSE;
  const EVP_CIPHER* cipher = AesCipher(header.aiKeyAlg);
  // An HMAC key arrives tagged CALG_RC2 with the HMAC flag and may have any length; an AES key
  // must be exactly 16, 24 or 32 bytes for AES-128, -192 or -256.
  bool hmacKey = header.aiKeyAlg == CALG_RC2 && (flags & CRYPT_IPSEC_HMAC_KEY);
  if (!hmacKey && !(cipher && (int)size == EVP_CIPHER_get_key_length(cipher))) return FALSE;
  Key* k = new Key{header.aiKeyAlg, std::string((const char*)blob + sizeof header + 4, size), 0, nullptr};
  liveObjects++;
  *key = (HCRYPTKEY)k;
  return TRUE;
}

BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD) {
  Key* k = (Key*)key;
  // The mode is stored even when it is not ECB, so the FALSE here is followed by CryptEncrypt
  // refusing the key too.
  if (!k || param != KP_MODE) return FALSE;
  std::memcpy(&k->mode, data, 4);
  return k->mode == CRYPT_MODE_ECB;
}

BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD, BYTE* data, DWORD* length, DWORD bufferLength) {
  Key* k = (Key*)key;
  const EVP_CIPHER* cipher = k ? AesCipher(k->algorithm) : nullptr;
  // Only whole blocks in ECB mode, as the program asks: no padding, no hash.
  if (!cipher || k->mode != CRYPT_MODE_ECB || hash || final || *length % 16 || *length > bufferLength) return FALSE;
  // The context is made at the first call and kept; ECB carries nothing from block to block, so
  // later calls encrypt as a fresh context would.
  if (!k->cipher) {
    k->cipher = EVP_CIPHER_CTX_new();
    if (!k->cipher || EVP_EncryptInit_ex(k->cipher, cipher, nullptr, (const unsigned char*)k->bytes.data(), nullptr) != 1)
      return FALSE;
    // Without padding, EncryptUpdate yields exactly the input length, which the return check below
    // demands.
    EVP_CIPHER_CTX_set_padding(k->cipher, 0);
  }
  int out = 0;
  // Encrypts in place: the output overwrites data.
  return EVP_EncryptUpdate(k->cipher, data, &out, data, (int)*length) == 1 && (DWORD)out == *length;
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
  Key* k = (Key*)key;
  if (!k) return FALSE;
  // A key never used for encryption has a null cipher, which EVP_CIPHER_CTX_free ignores.
  EVP_CIPHER_CTX_free(k->cipher);
  delete k;
  liveObjects--;
  return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD, HCRYPTHASH* hash) {
  if (provider != kProvider) return FALSE;
  // Value-initialised: null pointers, finished false, macAlgorithm 0 until CryptSetHashParam.
  Hash* h = new Hash{};
  h->algorithm = algorithm;
  if (algorithm == CALG_HMAC) {
    h->key = (Key*)key;
    // Only a key imported as an HMAC key carries CALG_RC2, so an AES key is refused here.
    if (!h->key || h->key->algorithm != CALG_RC2) {
      delete h;
      return FALSE;
    }
  } else {
    const EVP_MD* md = Digest(algorithm);
    // An unknown algorithm leaves digest null and falls into the failure branch, where freeing
    // null does nothing.
    h->digest = md ? EVP_MD_CTX_new() : nullptr;
    if (!h->digest || EVP_DigestInit_ex(h->digest, md, nullptr) != 1) {
      EVP_MD_CTX_free(h->digest);
      delete h;
      return FALSE;
    }
  }
  liveObjects++;
  *hash = (HCRYPTHASH)h;
  return TRUE;
}

BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD) {
  Hash* h = (Hash*)hash;
  // The hash inside an HMAC can be chosen only before its state exists, that is, before the first
  // data or value.
  if (!h || h->algorithm != CALG_HMAC || param != HP_HMAC_INFO || h->mac) return FALSE;
  HMAC_INFO info;
  std::memcpy(&info, data, sizeof info);
  h->macAlgorithm = info.HashAlgid;
  // An unsupported algorithm is still stored; MacReady then fails on later data.
  return Digest(h->macAlgorithm) != nullptr;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD) {
  Hash* h = (Hash*)hash;
  if (!h || h->finished) return FALSE;
  if (h->digest) return EVP_DigestUpdate(h->digest, data, length) == 1;
  return MacReady(h) && EVP_MAC_update(h->mac, data, length) == 1;
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD) {
  Hash* h = (Hash*)hash;
  if (!h || param != HP_HASHVAL) return FALSE;
  // The first call finalises and keeps the value, so it can be read again any number of times.
  if (!h->finished) {
    if (h->digest) {
      unsigned int n = 0;
      if (EVP_DigestFinal_ex(h->digest, h->value, &n) != 1) return FALSE;
      h->valueLength = n;
    } else {
      if (!MacReady(h) || EVP_MAC_final(h->mac, h->value, &h->valueLength, sizeof h->value) != 1) return FALSE;
    }
    h->finished = true;
  }
  // A buffer too small (under 32 bytes for SHA-256) gets FALSE with *length unchanged, though the
  // hash stays finished.
  if (*length < h->valueLength) return FALSE;
  std::memcpy(data, h->value, h->valueLength);
  *length = (DWORD)h->valueLength;
  return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
  Hash* h = (Hash*)hash;
  if (!h) return FALSE;
  // Only one of the two states exists; freeing the null one does nothing.
  EVP_MD_CTX_free(h->digest);
  EVP_MAC_CTX_free(h->mac);
  delete h;
  liveObjects--;
  return TRUE;
}

#endif
