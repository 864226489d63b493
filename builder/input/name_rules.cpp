#include "builder/input/name_rules.h"

#include <stdint.h>
#include <stdio.h>

#include "extract/walker.h"

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ".." and the forms Windows reads as it: dots and blanks only, at least
// two dots.
static bool LeadsUp(const std::string& part) {
  if (part.find_first_not_of(". ") != std::string::npos) return false;
  size_t dots = 0;
  for (char c : part) dots += c == '.';
  return dots >= 2;
}

std::string NameFault(const std::string& name, std::string (*shown)(const std::string&)) {
  if (name.empty()) return "is empty";
  if (IsSeparator(name[0]))
    return "is absolute (it starts with \"" + name.substr(0, 1) +
           "\"); names in a self-extractor are relative to the destination folder";
  if (name.size() >= 2 && name[1] == ':')
    return "is unsafe: it names the drive " + shown(name.substr(0, 2));
  // Devices first, so that "COM1:" is refused as the device it names rather
  // than for its colon. The rule is the walker's own.
  for (size_t start = 0; start < name.size();) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) end++;
    if (DeviceComponent(name.data() + start, name.data() + end))
      return "is unsafe: Windows takes its part " + shown(name.substr(start, end - start)) + " for a device";
    start = end + 1;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      snprintf(code, sizeof code, "0x%02X", c);
      return std::string("is unsafe: it holds the control character ") + code +
             ", which Windows does not allow in a file name";
    }
    if (c && std::string("<>:\"|?*").find((char)c) != std::string::npos)
      return std::string("holds the character '") + (char)c + "', which Windows does not allow in a file name";
  }
  // Component by component; a folder entry's trailing separator ends the
  // last one.
  size_t start = 0;
  while (start < name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) end++;
    std::string part = name.substr(start, end - start);
    if (part.empty()) {  // "a//b": Windows reads it as "a/b"
      start = end + 1;
      continue;
    }
    if (LeadsUp(part)) return "is unsafe: its part " + shown(part) + " leads out of the destination folder";
    if (part.back() == '.' || part.back() == ' ')
      return "has the part " + shown(part) + ", which ends in " + (part.back() == '.' ? "a dot" : "a blank") +
             "; Windows drops that, and the file would not be found under its name";
    start = end + 1;
  }
  // Whatever else the walker refuses.
  if (UnsafeMemberName(name.c_str())) return "is unsafe: the self-extractor would refuse it";
  return "";
}

// The simple uppercase mapping of the letters Windows folds in file names,
// for the blocks that European names use.
static char32_t Upper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if (c < 0x100) {
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;  // micro sign: capital mu
    return c;
  }
  if (c < 0x180) {  // Latin Extended-A: upper and lower case side by side
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178) return c;
    bool upperEven = c < 0x138 || (c >= 0x14A && c < 0x178);
    bool even = (c & 1) == 0;
    return upperEven ? (even ? c : c - 1) : (even ? c - 1 : c);
  }
  if (c >= 0x386 && c < 0x400) {  // Greek
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x3D8 && c <= 0x3EF) return c & ~(char32_t)1;
    return c;
  }
  if (c >= 0x400 && c < 0x530) {  // Cyrillic and its supplement
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || c >= 0x4D0) return c & ~(char32_t)1;
    if (c == 0x4CF) return 0x4C0;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c : c - 1;
    return c;
  }
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // fullwidth Latin
  return c;
}

// One code point from UTF-8 at s[*i]. A byte that does not start a whole,
// shortest sequence is taken alone, above every code point, so that names
// in other encodings compare byte by byte.
static char32_t NextCodePoint(const std::string& s, size_t* i) {
  unsigned char b = (unsigned char)s[*i];
  int more = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
  char32_t c = b;
  bool whole = more >= 0 && *i + more < s.size();
  if (whole && more > 0) {
    c = b & (0x3F >> more);
    for (int k = 1; k <= more && whole; k++) {
      unsigned char t = (unsigned char)s[*i + k];
      whole = (t & 0xC0) == 0x80;
      c = c << 6 | (t & 0x3F);
    }
    static const char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    whole = whole && c >= kLeast[more] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
  }
  if (!whole) {
    (*i)++;
    return 0x110000 + b;
  }
  *i += more + 1;
  return c;
}

std::u32string WindowsNameKey(const std::string& name) {
  std::u32string key;
  for (size_t i = 0; i < name.size();) {
    char32_t c = NextCodePoint(name, &i);
    key += c == '\\' ? U'/' : Upper(c);
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

const char* MethodName(unsigned method) {
  switch (method) {
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 10: return "old IBM TERSE";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20: case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: return "";
  }
}
