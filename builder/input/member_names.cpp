#include "builder/input/member_names.h"

#include <zlib.h>

#include "builder/archive/archive_writer.h"
#include "builder/image/sfx_format.h"

bool AllAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string Cp437ToUtf8(const std::string& bytes) {
  static const uint16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
      0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
      0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
      0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
      0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
      0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
      0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
      0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
      0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  for (unsigned char c : bytes) AppendUtf8(&out, c < 0x80 ? c : kHigh[c - 0x80]);
  return out;
}

// The UTF-8 name of an Info-ZIP Unicode path field, when the field is of
// version 1 and was made for exactly the stored name.
static bool UnicodePathField(const uint8_t* extra, size_t length, const std::string& stored, std::string* name) {
  size_t at = 0;
  while (at + 4 <= length) {
    uint16_t id = GetU16(extra + at), size = GetU16(extra + at + 2);
    if (at + 4 + size > length) return false;
    const uint8_t* p = extra + at + 4;
    if (id == UNICODE_PATH_EXTRA_ID && size >= 5 && p[0] == 1 &&
        GetU32(p + 1) == (uint32_t)crc32(0, (const Bytef*)stored.data(), (uInt)stored.size())) {
      std::string text((const char*)p + 5, size - 5);
      if (!ValidUtf8(text)) return false;
      *name = text;
      return true;
    }
    at += 4 + size;
  }
  return false;
}

bool DecodeZipName(const uint8_t* h, std::string* name) {
  uint16_t nameLength = GetU16(h + CH_NAME_LENGTH);
  std::string stored((const char*)h + CENTRAL_HEADER_SIZE, nameLength);
  if (GetU16(h + CH_FLAGS) & FLAG_UTF8_NAME) {
    *name = stored;
    return ValidUtf8(stored);
  }
  // Checked before the plain-ASCII case: on Windows, Info-ZIP's zip stores
  // '?' in the header for what the code page cannot hold.
  if (UnicodePathField(h + CENTRAL_HEADER_SIZE + nameLength, GetU16(h + CH_EXTRA_LENGTH), stored, name)) return true;
  if (AllAscii(stored)) {
    *name = stored;
    return true;
  }
  // The hosts whose tools wrote names in the PC's code page: DOS (FAT),
  // OS/2 (HPFS) and Windows NT (NTFS).
  unsigned host = GetU16(h + CH_MADE_BY) >> 8;
  bool pcHost = host == 0 || host == 6 || host == 11;
  *name = !pcHost && ValidUtf8(stored) ? stored : Cp437ToUtf8(stored);
  return true;
}
