// AES encryption on the builder's side. make writes AE-2 members with
// 256-bit keys: a fresh salt from the system's random source, the password
// verifier, the data in counter mode, the 10-byte authentication code after
// it, and the 0x9901 extra field naming the method inside. An input ZIP's
// AES members are opened with the same routines for their check.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "builder/archive/aes_field.h"
#include "builder/archive/zip_crypt.h"
#include "codec/aes.h"

struct AesCipherFree {
  void operator()(AesCipher* c) const;
};
typedef std::unique_ptr<AesCipher, AesCipherFree> AesCipherPtr;
AesCipherPtr NewAesCipher();

// Starts a member's AES decryption from its salt and verifier (`header`,
// AesSaltSize + 2 bytes): false when the password does not give the
// verifier, or there is no provider (then `why` says so). The password is
// taken as AesStart takes it: UTF-8, on Windows converted from ANSI.
bool AesOpenMember(AesCipher* c, const std::string& password, const AesField& field, const uint8_t* header,
                   std::string* why);

// One member's encryption as make writes it, traditional or AES.
struct MemberCipher {
  bool aes = false;
  ZipCipher zip;
  AesCipherPtr a;
};
// AES with a fresh salt: `header` gets the salt and the verifier. False
// when the provider or the random source failed (`why` says so).
bool AesStartWriting(MemberCipher* c, const std::string& password, uint8_t header[AES_HEADER_SIZE], std::string* why);
void MemberEncrypt(MemberCipher* c, uint8_t* data, size_t count);
// The authentication code that follows an AES member's data.
bool AesEndWriting(MemberCipher* c, uint8_t code[AES_CODE_SIZE], std::string* why);
