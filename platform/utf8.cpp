#include "platform/utf8.h"

bool ValidUtf8(const std::string& text) {
  const uint8_t* p = (const uint8_t*)text.data();
  const uint8_t* end = p + text.size();
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (more < 0 || end - p < more) return false;
    uint32_t v = c & (0x3F >> more);
    uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    while (more--) {
      if ((*p & 0xC0) != 0x80) return false;
      v = v << 6 | (*p++ & 0x3F);
    }
    if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  }
  return true;
}

void AppendUtf8(std::string* out, uint32_t v) {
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
