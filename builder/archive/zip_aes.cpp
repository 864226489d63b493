/*
 * Links the AES routines to members: a cipher object freed through AesRelease, a member opened
 * from its stored salt, and a member written with a fresh salt, its data encrypted in place and
 * its code cut from AesFinish's result.
 */
#include "builder/archive/zip_aes.h"

#include <string.h>


void AesCipherFree::operator()(AesCipher* c) const {
  AesRelease(c);
  delete c;
}

AesCipherPtr NewAesCipher() { return AesCipherPtr(new AesCipher()); }

static const char kNoProvider[] = "the system's cryptographic provider cannot do AES";

bool AesOpenMember(AesCipher* c, const std::string& password, const AesField& field, const uint8_t* header,
                   std::string* why) {
  int opened = AesStart(c, password.c_str(), field.strength, header, header + AesSaltSize(field.strength));
  // Only a result below 0 means no provider and sets `why`; any result other than 1 makes the open
  // fail.
  if (opened < 0) *why = kNoProvider;
  return opened == 1;
}

bool AesStartWriting(MemberCipher* c, const std::string& password, uint8_t header[AES_HEADER_SIZE], std::string* why) {
  c->aes = true;
  if (!c->a) c->a = NewAesCipher();
  // Drops any earlier member's keys, so one MemberCipher can serve member after member.
  AesRelease(c->a.get());
  HCRYPTPROV provider = CryptoProvider();
  if (!provider || !CryptGenRandom(provider, AES_MAX_SALT, header)) {
    *why = "the system's random source gave no salt";
    return false;
  }
  if (AesStart(c->a.get(), password.c_str(), AES_WRITE_STRENGTH, header, header + AES_MAX_SALT) < 0) {
    *why = kNoProvider;
    return false;
  }
  memcpy(header + AES_MAX_SALT, c->a->verifier, AES_VERIFIER_SIZE);
  return true;
}

void MemberEncrypt(MemberCipher* c, uint8_t* data, size_t count) {
  if (c->aes)
    AesEncrypt(c->a.get(), data, (uint32_t)count);
  else
    CipherEncrypt(&c->zip, data, count);
}

bool AesEndWriting(MemberCipher* c, uint8_t code[AES_CODE_SIZE], std::string* why) {
  uint8_t full[SHA1_SIZE];
  if (!AesFinish(c->a.get(), full)) {
    *why = kNoProvider;
    return false;
  }
  memcpy(code, full, AES_CODE_SIZE);
  return true;
}
