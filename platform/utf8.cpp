/*
 * Checks and writes strict UTF-8: ValidUtf8 walks the text one sequence at a time using the length
 * Utf8SequenceAt returns, and AppendUtf8 encodes one code point.
 */
#include "platform/utf8.h"

size_t Utf8SequenceAt(const std::string& text, size_t at) {
  const uint8_t* p = (const uint8_t*)text.data() + at;
  const uint8_t* end = (const uint8_t*)text.data() + text.size();
  if (p >= end) return 0;
  unsigned c = *p++;
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 are refused because they could only start overlong two-byte forms; bytes
  // above F4 would start values past U+10FFFF.
  int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
  if (more < 0 || end - p < more) return 0;
  size_t length = (size_t)more + 1;
  // The mask keeps the lead byte's payload bits; for example, more = 2 gives 0x0F.
  uint32_t v = c & (0x3F >> more);
  uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
  while (more--) {
    if ((*p & 0xC0) != 0x80) return 0;
    v = v << 6 | (*p++ & 0x3F);
  }
  // An overlong form fails here: E0 80 80 decodes to 0, which is below 0x800.
  if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return length;
}

bool ValidUtf8(const std::string& text) {
  for (size_t at = 0, n; at < text.size(); at += n)
    if ((n = Utf8SequenceAt(text, at)) == 0) return false;
  return true;
}

void AppendUtf8(std::string* out, uint32_t v) {
  // Each branch is chosen by the value's size: U+00E9 becomes C3 A9.
  if (v < 0x80) {
    *out += (char)v;
  } else if (v < 0x800) {
    *out += (char)(0xC0 | v >> 6);
    *out += (char)(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    *out += (char)(0xE0 | v >> 12);
    *out += (char)(0x80 | ((v >> 6) & 0x3F));
    *out += (char)(0x80 | (v & 0x3F));
  } else {
    *out += (char)(0xF0 | v >> 18);
    *out += (char)(0x80 | ((v >> 12) & 0x3F));
    *out += (char)(0x80 | ((v >> 6) & 0x3F));
    *out += (char)(0x80 | (v & 0x3F));
  }
}
