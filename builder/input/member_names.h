// Member names in the archives the builder writes: UTF-8, with flag bit 11
// set on every name that holds more than ASCII, whatever the input called
// its names. The self-extractor then has one rule: a flagged name is UTF-8.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/utf8.h"

enum : uint16_t { FLAG_UTF8_NAME = 0x0800 };
enum : uint16_t { UNICODE_PATH_EXTRA_ID = 0x7075 };

bool AllAscii(const std::string& text);
// Code page 437 (the original PC character set) to UTF-8.
std::string Cp437ToUtf8(const std::string& bytes);

// The name a member of an input ZIP archive gets, as UTF-8, from its
// central header `h` (46 bytes, then name and extra field): a flagged name
// as it is; else the Info-ZIP Unicode path field (0x7075) when its CRC
// matches the stored name; else code page 437 for a name made on DOS, OS/2
// or Windows (host 0, 6, 11); else the name itself when it is UTF-8; else
// code page 437, the format's default. False when a flagged name is not
// UTF-8.
bool DecodeZipName(const uint8_t* h, std::string* name);
