/*
 * The traditional ZIP cipher: three 32-bit keys, advanced by each plain byte through the CRC-32
 * table and a multiply, and a key-stream byte taken from key2. CipherStartMember keys the cipher
 * and encrypts its own 12-byte header, so the member's data must follow through the same
 * ZipCipher.
 */
#include "builder/archive/zip_crypt.h"

#include <zlib.h>

#include "builder/archive/sha256.h"

static void Update(ZipCipher* c, uint8_t plain) {
  const z_crc_t* table = get_crc_table();
  c->key0 = table[(c->key0 ^ plain) & 0xFF] ^ (c->key0 >> 8);
  c->key1 = (c->key1 + (c->key0 & 0xFF)) * 0x08088405u + 1;
  c->key2 = table[(c->key2 ^ (c->key1 >> 24)) & 0xFF] ^ (c->key2 >> 8);
}

static uint8_t KeyStream(const ZipCipher* c) {
  uint32_t t = (c->key2 | 2) & 0xFFFF;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

void CipherStart(ZipCipher* c, const std::string& password) {
  c->key0 = 0x12345678u;
  c->key1 = 0x23456789u;
  c->key2 = 0x34567890u;
  for (unsigned char ch : password) Update(c, ch);
}

void CipherEncrypt(ZipCipher* c, uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; i++) {
    uint8_t plain = data[i];
    data[i] = plain ^ KeyStream(c);
    Update(c, plain);
  }
}

void CipherDecrypt(ZipCipher* c, uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; i++) {
    data[i] ^= KeyStream(c);
    // Update is given the byte after decryption, which is the plain one, so both directions
    // advance the keys in the same way.
    Update(c, data[i]);
  }
}

void CipherStartMember(ZipCipher* c, const std::string& password, const std::string& salt, uint8_t checkByte,
                       uint8_t header[CRYPT_HEADER_SIZE]) {
  static const char kLabel[] = "tarvex-sfx encryption header";
  Sha256 h;
  Sha256Start(&h);
  Sha256Add(&h, kLabel, sizeof kLabel);  // with its NUL, as a separator
  uint8_t length[4];
  // The length goes in as four little-endian bytes ahead of the password, so the password and the
  // salt cannot run into each other; a length of 5 gives 05 00 00 00.
  for (int i = 0; i < 4; i++) length[i] = (uint8_t)(password.size() >> (8 * i));
  Sha256Add(&h, length, sizeof length);
  Sha256Add(&h, password.data(), password.size());
  Sha256Add(&h, salt.data(), salt.size());
  uint8_t digest[32];
  Sha256Finish(&h, digest);
  for (int i = 0; i < CRYPT_HEADER_SIZE - 1; i++) header[i] = digest[i];
  header[CRYPT_HEADER_SIZE - 1] = checkByte;
  CipherStart(c, password);
  CipherEncrypt(c, header, CRYPT_HEADER_SIZE);
}
