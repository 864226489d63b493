#include "codec/aes.h"

#include "platform/names.h"

// Written for size first: this is part of the stub. A provider call that
// fails leaves its output as it was, which then fails the comparison after
// it (the verifier, the authentication code); only the provider's absence
// is told apart.
static HCRYPTPROV provider;

HCRYPTPROV CryptoProvider() {
#if defined(_WIN32) && !defined(TARVEX_TOOL)
  if (!provider && BindCrypto())
#else
  if (!provider)
#endif
    CryptAcquireContextA(&provider, 0, 0, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  return provider;
}

// The plaintext key blob every key comes in by: an AES key, or (CALG_RC2
// with CRYPT_IPSEC_HMAC_KEY) a key of any length for HMAC. The key's bytes
// are put in place first.
static struct {
  BLOBHEADER header;
  DWORD size;
  uint8_t key[AES_LONGEST_PASSWORD];
} blob;

static HCRYPTKEY ImportKey(ALG_ID algorithm, DWORD flags, uint32_t count) {
  HCRYPTKEY key = 0;
  blob.header.bType = PLAINTEXTKEYBLOB;
  blob.header.bVersion = CUR_BLOB_VERSION;
  blob.header.aiKeyAlg = algorithm;
  blob.size = count;
  CryptImportKey(provider, (const BYTE*)&blob, sizeof blob.header + sizeof blob.size + count, 0, flags, &key);
  return key;
}

static const HMAC_INFO kHmacSha1 = {CALG_SHA1, 0, 0, 0, 0};

// A new HMAC-SHA1 under `key`.
static HCRYPTHASH StartMac(HCRYPTKEY key) {
  HCRYPTHASH mac = 0;
  CryptCreateHash(provider, CALG_HMAC, key, 0, &mac);
  CryptSetHashParam(mac, HP_HMAC_INFO, (const BYTE*)&kHmacSha1, 0);
  return mac;
}

// The code of `mac` into out, and the hash destroyed. False when the
// provider gave none.
static bool FinishMac(HCRYPTHASH mac, uint8_t out[SHA1_SIZE]) {
  DWORD length = SHA1_SIZE;
  BOOL done = CryptGetHashParam(mac, HP_HASHVAL, out, &length, 0);
  CryptDestroyHash(mac);
  return done;
}

// PBKDF2 over the password in the blob: `blocks` whole blocks of 20 bytes,
// summed into `out`, which starts as zeros.
static void Derive(uint32_t passwordLength, const uint8_t* salt, uint32_t saltLength, uint32_t rounds, uint8_t* out,
                   uint32_t blocks) {
  HCRYPTKEY key = ImportKey(CALG_RC2, CRYPT_IPSEC_HMAC_KEY, passwordLength);
  for (uint32_t block = 1; block <= blocks; block++) {
    // U1 is the code of the salt and the block's number (big-endian),
    // each later U the code of the one before; the block is their sum in
    // exclusive or.
    uint8_t u[AES_LONGEST_SALT + 4];
    __builtin_memcpy(u, salt, saltLength);
    uint32_t number = __builtin_bswap32(block);
    __builtin_memcpy(u + saltLength, &number, 4);
    uint32_t count = saltLength + 4;
    for (uint32_t round = 0; round < rounds; round++) {
      HCRYPTHASH mac = StartMac(key);
      CryptHashData(mac, u, count, 0);
      FinishMac(mac, u);
      count = SHA1_SIZE;
      for (int i = 0; i < SHA1_SIZE; i++) out[i] ^= u[i];
    }
    out += SHA1_SIZE;
  }
  CryptDestroyKey(key);
}

bool Pbkdf2Sha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt, uint32_t saltLength,
                uint32_t rounds, uint8_t* out, uint32_t length) {
  uint8_t whole[AES_DERIVED_BLOCKS * SHA1_SIZE] = {0};
  if (passwordLength > AES_LONGEST_PASSWORD || saltLength > AES_LONGEST_SALT || length > sizeof whole ||
      !CryptoProvider())
    return false;
  __builtin_memcpy(blob.key, password, passwordLength);
  Derive(passwordLength, salt, saltLength, rounds, whole, (length + SHA1_SIZE - 1) / SHA1_SIZE);
  for (uint32_t i = 0; i < length; i++) out[i] = whole[i];
  return true;
}

void AesRelease(AesCipher* c) {
  // Without a provider nothing was made (and in the stub nothing is bound).
  if (!provider) return;
  CryptDestroyHash(c->mac);
  CryptDestroyKey(c->macKey);
  CryptDestroyKey(c->key);
  c->mac = c->macKey = c->key = 0;
}

int AesStart(AesCipher* c, const char* password, uint32_t strength, const uint8_t* salt,
             const uint8_t verifier[AES_VERIFIER_SIZE]) {
  if (!CryptoProvider()) return -1;
  // The keys come from the password's UTF-8 bytes (ASCII is the same
  // either way); on Windows it comes in the ANSI code page.
  char* bytes = (char*)blob.key;
  lstrcpynA(bytes, password, AES_LONGEST_PASSWORD);
#if defined(_WIN32)
  MakeUtf8(bytes, AES_LONGEST_PASSWORD, false);
#endif
  // The derived bytes: the AES key, the HMAC key, the verifier (34, 50 or
  // 66 bytes: two, three or four blocks).
  uint32_t size = AesKeySize(strength);
  uint8_t derived[AES_DERIVED_BLOCKS * SHA1_SIZE] = {0};
  Derive(lstrlenA(bytes), salt, AesSaltSize(strength), AES_ROUNDS, derived, strength + 1);
  static const DWORD kEcb = CRYPT_MODE_ECB;
  __builtin_memcpy(blob.key, derived, size);
  c->key = ImportKey(CALG_AES_128 - 1 + strength, 0, size);
  CryptSetKeyParam(c->key, KP_MODE, (const BYTE*)&kEcb, 0);
  __builtin_memcpy(blob.key, derived + size, size);
  c->macKey = ImportKey(CALG_RC2, CRYPT_IPSEC_HMAC_KEY, size);
  c->mac = StartMac(c->macKey);
  c->counter = 0;
  c->used = AES_STREAM_SIZE;
  c->verifier[0] = derived[2 * size];
  c->verifier[1] = derived[2 * size + 1];
  // Without a key the member cannot be decrypted: it is refused as a wrong
  // password would be.
  return c->key && c->verifier[0] == verifier[0] && c->verifier[1] == verifier[1];
}

// XORs the key stream into data. The stream is made AES_STREAM_SIZE bytes
// at a time: the counter blocks (the block's number in the first four
// bytes, little-endian as on every machine we build for, the rest zero: a
// member of at most 4 GiB never needs more) encrypted in one call, with a
// key AesStart has checked it has.
static void ApplyStream(AesCipher* c, uint8_t* data, uint32_t count) {
  uint32_t* words = (uint32_t*)c->stream;
  while (count) {
    if (c->used == AES_STREAM_SIZE) {
      for (uint32_t i = 0; i < AES_STREAM_SIZE / 4; i++) words[i] = i & 3 ? 0 : ++c->counter;
      DWORD length = AES_STREAM_SIZE;
      CryptEncrypt(c->key, 0, FALSE, 0, c->stream, &length, AES_STREAM_SIZE);
      c->used = 0;
    }
    // As much as the stream has left, in a loop that keeps to registers.
    uint32_t n = AES_STREAM_SIZE - c->used;
    if (n > count) n = count;
    const uint8_t* key = c->stream + c->used;
    c->used += n;
    count -= n;
    while (n--) *data++ ^= *key++;
  }
}

void AesDecrypt(AesCipher* c, uint8_t* data, uint32_t count) {
  CryptHashData(c->mac, data, count, 0);
  ApplyStream(c, data, count);
}

void AesEncrypt(AesCipher* c, uint8_t* data, uint32_t count) {
  ApplyStream(c, data, count);
  CryptHashData(c->mac, data, count, 0);
}

bool AesFinish(AesCipher* c, uint8_t code[SHA1_SIZE]) {
  bool done = FinishMac(c->mac, code);
  c->mac = 0;
  AesRelease(c);
  return done;
}
