// The deflate decoder on hand-built streams: every block type, the header
// limits, code-length runs, window wrap, cut-off input, the memory-mode
// output bound and the tables of abandoned blocks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/inflate.h"
#include "extract/member_output.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "startup/state.h"
#include "tests/support.h"

namespace {

// RFC 1951 constants, kept apart from the decoder's own copies.
const unsigned kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits in stream order: values least significant bit first, Huffman codes
// most significant bit first.
struct Bits {
  std::string bytes;
  unsigned acc = 0;
  int n = 0;
  Bits& Put(unsigned value, int count) {
    for (int i = 0; i < count; i++) {
      acc |= ((value >> i) & 1u) << n;
      if (++n == 8) {
        bytes += (char)acc;
        acc = 0;
        n = 0;
      }
    }
    return *this;
  }
  Bits& Code(unsigned code, int length) {
    for (int i = length - 1; i >= 0; i--) Put((code >> i) & 1u, 1);
    return *this;
  }
  Bits& Align() { return n ? Put(0, 8 - n) : *this; }
  std::string Done() {
    Align();
    return bytes;
  }
};

// Writes symbols of one block with given literal/length and distance codes.
struct BlockCodes {
  std::vector<unsigned> litLen, litCode, distLen, distCode;
  void Symbol(Bits& b, unsigned s) const { b.Code(litCode.at(s), (int)litLen.at(s)); }
  void Literal(Bits& b, unsigned char c) const { Symbol(b, c); }
  void End(Bits& b) const { Symbol(b, 256); }
  void Match(Bits& b, unsigned length, unsigned distance) const {
    int i = 28;
    if (length != 258)
      for (i = 0; i < 28 && kLenBase[i + 1] <= length; i++) {
      }
    Symbol(b, 257 + i);
    b.Put(length - kLenBase[i], (int)kLenExtra[i]);
    int j = 0;
    while (j < 29 && kDistBase[j + 1] <= distance) j++;
    b.Code(distCode.at(j), (int)distLen.at(j));
    b.Put(distance - kDistBase[j], (int)kDistExtra[j]);
  }
};

BlockCodes Codes(const std::vector<unsigned>& lit, const std::vector<unsigned>& dist) {
  BlockCodes c;
  c.litLen = lit;
  c.distLen = dist;
  c.litCode = CanonicalCodes(lit);
  c.distCode = CanonicalCodes(dist);
  return c;
}

BlockCodes FixedCodes() {
  std::vector<unsigned> lit(288), dist(30, 5);
  for (int i = 0; i < 288; i++) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return Codes(lit, dist);
}

// A code-length code that can send every symbol: 13 of 4 bits, 6 of 5.
std::vector<unsigned> FullCodeLengthCode() {
  std::vector<unsigned> cl(19, 4);
  for (int s = 10; s <= 15; s++) cl[s] = 5;
  return cl;
}

// One code-length item: a symbol 0..18 and, for 16..18, its extra value.
struct Item {
  unsigned symbol, extra;
};

// The header of a dynamic block from its raw parts.
void DynamicHeader(Bits& b, bool last, unsigned hlit, unsigned hdist, unsigned hclen,
                   const std::vector<unsigned>& cl, const std::vector<Item>& items) {
  b.Put(last, 1).Put(2, 2).Put(hlit, 5).Put(hdist, 5).Put(hclen, 4);
  for (unsigned j = 0; j < hclen + 4; j++) b.Put(cl[kOrder[j]], 3);
  std::vector<unsigned> codes = CanonicalCodes(cl);
  for (const Item& it : items) {
    b.Code(codes.at(it.symbol), (int)cl[it.symbol]);
    if (it.symbol == 16) b.Put(it.extra, 2);
    if (it.symbol == 17) b.Put(it.extra, 3);
    if (it.symbol == 18) b.Put(it.extra, 7);
  }
}

// Items sending these lengths one by one, zeros in runs.
std::vector<Item> PlainItems(const std::vector<unsigned>& lengths) {
  std::vector<Item> items;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 0;
    while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138) run++;
    if (run >= 11) {
      items.push_back({18, (unsigned)run - 11});
      i += run;
    } else if (run >= 3) {
      items.push_back({17, (unsigned)run - 3});
      i += run;
    } else {
      items.push_back({lengths[i], 0});
      i++;
    }
  }
  return items;
}

// A complete dynamic block header for these code lengths.
void DynamicHeaderFor(Bits& b, bool last, const std::vector<unsigned>& lit, const std::vector<unsigned>& dist) {
  std::vector<unsigned> all = lit;
  all.insert(all.end(), dist.begin(), dist.end());
  DynamicHeader(b, last, (unsigned)lit.size() - 257, (unsigned)dist.size() - 1, 15, FullCodeLengthCode(),
                PlainItems(all));
}

std::string StoredBlock(bool last, const std::string& data, unsigned nlen) {
  Bits b;
  b.Put(last, 1).Put(0, 2).Align();
  b.Put((unsigned)data.size(), 16).Put(nlen, 16);
  return b.Done() + data;
}
std::string Stored(const std::string& data) { return StoredBlock(true, data, ~(unsigned)data.size() & 0xFFFF); }

std::string Pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * seed + i / 251) % 251);
  return s;
}

// lit: 'a' 1 bit, end 2 bits, length 3 (257) 2 bits. The data for it.
std::vector<unsigned> SmallLit(size_t count = 258) {
  std::vector<unsigned> lit(count, 0);
  lit['a'] = 1;
  lit[256] = 2;
  lit[257] = 2;
  return lit;
}

std::string ZlibRaw(const std::string& data, int level) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef*)&out[0];
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string TextLike(size_t n) {
  static const char* words[] = {"the ", "window ", "decoder ", "of ", "a ", "stream ", "bits ", "and ",
                                "table ", "\n", "codes ", "length ", "distance ", "block ", "to "};
  std::string s;
  unsigned x = 1;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 15];
  }
  s.resize(n);
  return s;
}

struct StreamCase {
  std::string name;
  std::function<std::string()> stream;
  int result;
  std::string output;  // checked when result is INFLATE_OK
};

}  // namespace

TEST(Inflate, StreamCases) {
  const BlockCodes fixed = FixedCodes();
  const std::vector<StreamCase> cases = {
      {"stored block of length 0", [] { return Stored(""); }, INFLATE_OK, ""},
      {"stored block of length 0 with NLEN 0xFFFE", [] { return StoredBlock(true, "", 0xFFFE); }, INFLATE_BAD_DATA, ""},
      {"stored block", [] { return Stored("hello"); }, INFLATE_OK, "hello"},
      {"stored block whose NLEN equals LEN", [] { return StoredBlock(true, "hello", 5); }, INFLATE_BAD_DATA, ""},
      {"block type 3", [] { return Bits().Put(1, 1).Put(3, 2).Done(); }, INFLATE_BAD_BLOCK_TYPE, ""},
      {"fixed block, then a stored block from mid-byte",
       [&] {
         Bits b;
         b.Put(0, 1).Put(1, 2);
         fixed.Literal(b, 'a');
         fixed.Literal(b, 'b');
         fixed.End(b);
         b.Put(1, 1).Put(0, 2).Align().Put(2, 16).Put(0xFFFD, 16);
         return b.Done() + "cd";
       },
       INFLATE_OK, "abcd"},
      {"fixed literal/length symbol 286",
       [&] {
         Bits b;
         b.Put(1, 1).Put(1, 2);
         fixed.Literal(b, 'a');
         fixed.Symbol(b, 286);
         b.Put(0, 5);
         fixed.End(b);
         return b.Done();
       },
       INFLATE_BAD_DATA, ""},
      {"fixed literal/length symbol 287",
       [&] {
         Bits b;
         b.Put(1, 1).Put(1, 2);
         fixed.Symbol(b, 287);
         b.Put(0, 5);
         fixed.End(b);
         return b.Done();
       },
       INFLATE_BAD_DATA, ""},
      {"distance 1, length 258",
       [&] {
         Bits b;
         b.Put(1, 1).Put(1, 2);
         fixed.Literal(b, 'z');
         fixed.Match(b, 258, 1);
         fixed.End(b);
         return b.Done();
       },
       INFLATE_OK, std::string(259, 'z')},
      {"fixed distance code 30 (a spare code)",
       [&] {
         Bits b;
         b.Put(1, 1).Put(1, 2);
         fixed.Literal(b, 'a');
         fixed.Symbol(b, 257);
         b.Code(30, 5);
         fixed.End(b);
         return b.Done();
       },
       INFLATE_BAD_DATA, ""},
      {"overlapping matches of every short distance",
       [&] {
         Bits b;
         b.Put(1, 1).Put(1, 2);
         for (char c : std::string("abcdefgh")) fixed.Literal(b, (unsigned char)c);
         for (unsigned d = 1; d <= 9; d++) fixed.Match(b, 3 + d, d);
         fixed.End(b);
         return b.Done();
       },
       INFLATE_OK, [] {
         std::string s = "abcdefgh";
         for (unsigned d = 1; d <= 9; d++)
           for (unsigned i = 0; i < 3 + d; i++) s += s[s.size() - d];
         return s;
       }()},
      {"nl 287", [] { return Bits().Put(1, 1).Put(2, 2).Put(30, 5).Put(0, 5).Put(0, 4).Put(0, 12).Done(); },
       INFLATE_BAD_DATA, ""},
      {"nl 288", [] { return Bits().Put(1, 1).Put(2, 2).Put(31, 5).Put(0, 5).Put(0, 4).Put(0, 12).Done(); },
       INFLATE_BAD_DATA, ""},
      {"nd 31", [] { return Bits().Put(1, 1).Put(2, 2).Put(0, 5).Put(30, 5).Put(0, 4).Put(0, 12).Done(); },
       INFLATE_BAD_DATA, ""},
      {"nd 32", [] { return Bits().Put(1, 1).Put(2, 2).Put(0, 5).Put(31, 5).Put(0, 4).Put(0, 12).Done(); },
       INFLATE_BAD_DATA, ""},
      {"nl 286 and nd 30",
       [] {
         std::vector<unsigned> lit(286, 0), dist(30, 0);
         lit['x'] = 1;
         lit[256] = 2;
         lit[285] = 2;
         dist[29] = 1;
         dist[0] = 1;
         BlockCodes c = Codes(lit, dist);
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         c.Literal(b, 'x');
         c.Match(b, 258, 1);
         c.End(b);
         return b.Done();
       },
       INFLATE_OK, std::string(259, 'x')},
      {"zero run crossing into the distance lengths",
       [] {
         // nl 259, nd 4: lit 258 and distances 0, 1 are one run of 17.
         std::vector<unsigned> lit = SmallLit(259), dist = {0, 0, 1, 1};
         std::vector<unsigned> head(lit.begin(), lit.begin() + 258);
         std::vector<Item> items = PlainItems(head);
         items.push_back({17, 0});
         items.push_back({1, 0});
         items.push_back({1, 0});
         Bits b;
         DynamicHeader(b, true, 2, 3, 15, FullCodeLengthCode(), items);
         BlockCodes c = Codes(lit, dist);
         for (int i = 0; i < 3; i++) c.Literal(b, 'a');
         c.Match(b, 3, 3);
         c.End(b);
         return b.Done();
       },
       INFLATE_OK, "aaaaaa"},
      {"repeat run crossing into the distance lengths",
       [] {
         // 257 has length 2; 16 repeats it for distances 0..2, then 3 is sent.
         std::vector<unsigned> lit = SmallLit(), dist = {2, 2, 2, 2};
         std::vector<Item> items = PlainItems(lit);
         items.push_back({16, 0});
         items.push_back({2, 0});
         Bits b;
         DynamicHeader(b, true, 1, 3, 15, FullCodeLengthCode(), items);
         BlockCodes c = Codes(lit, dist);
         c.Literal(b, 'a');
         c.Match(b, 3, 1);
         c.Match(b, 3, 4);
         c.End(b);
         return b.Done();
       },
       INFLATE_OK, std::string(7, 'a')},
      {"repeat run ending exactly at nl + nd",
       [] {
         std::vector<unsigned> lit = SmallLit(), dist = {2, 2, 2, 2};
         std::vector<Item> items = PlainItems(lit);
         items.push_back({16, 1});
         Bits b;
         DynamicHeader(b, true, 1, 3, 15, FullCodeLengthCode(), items);
         BlockCodes c = Codes(lit, dist);
         c.Literal(b, 'a');
         c.End(b);
         return b.Done();
       },
       INFLATE_OK, "a"},
      {"repeat run past nl + nd",
       [] {
         std::vector<unsigned> lit = SmallLit();
         std::vector<Item> items = PlainItems(lit);
         items.push_back({16, 2});
         Bits b;
         DynamicHeader(b, true, 1, 3, 15, FullCodeLengthCode(), items);
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"zero run past nl + nd",
       [] {
         std::vector<unsigned> lit = SmallLit();
         std::vector<Item> items = PlainItems(lit);
         items.push_back({18, 0});
         Bits b;
         DynamicHeader(b, true, 1, 3, 15, FullCodeLengthCode(), items);
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"repeat before any length repeats 0",
       [] {
         // Symbols 0..2 through a leading 16; any other length would
         // over-subscribe the code.
         std::vector<unsigned> lit = SmallLit(), dist = {1, 1};
         std::vector<unsigned> rest(lit.begin() + 3, lit.end());
         std::vector<Item> items{{16, 0}};
         for (const Item& it : PlainItems(rest)) items.push_back(it);
         items.push_back({1, 0});
         items.push_back({1, 0});
         Bits b;
         DynamicHeader(b, true, 1, 1, 15, FullCodeLengthCode(), items);
         BlockCodes c = Codes(lit, dist);
         c.Literal(b, 'a');
         c.Match(b, 3, 1);
         c.End(b);
         return b.Done();
       },
       INFLATE_OK, "aaaa"},
      {"one distance code of length 1",
       [] {
         std::vector<unsigned> lit = SmallLit(), dist = {1};
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         BlockCodes c = Codes(lit, dist);
         c.Literal(b, 'a');
         c.Match(b, 3, 1);
         c.End(b);
         return b.Done();
       },
       INFLATE_OK, "aaaa"},
      {"empty distance code, literals only",
       [] {
         std::vector<unsigned> lit = SmallLit(), dist = {0};
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         BlockCodes c = Codes(lit, dist);
         c.Literal(b, 'a');
         c.Literal(b, 'a');
         c.End(b);
         return b.Done();
       },
       INFLATE_OK, "aa"},
      {"empty distance code, a length symbol",
       [] {
         std::vector<unsigned> lit = SmallLit(), dist = {0};
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         BlockCodes c = Codes(lit, dist);
         c.Literal(b, 'a');
         c.Symbol(b, 257);
         c.End(b);
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"empty literal/length code",
       [] {
         std::vector<unsigned> lit(257, 0), dist = {1};
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"empty code-length code",
       [] {
         Bits b;
         b.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(0, 12);
         return b.Done() + std::string(8, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"code-length code of one code, stream takes its spare entry",
       [] {
         // Only symbol 0 has a code ("0"); the bit 1 leads nowhere.
         Bits b;
         b.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(0, 3).Put(0, 3).Put(0, 3).Put(1, 3);
         b.Put(0, 1).Put(1, 1);
         return b.Done() + std::string(40, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"code-length code of one code, its spare entry among sound lengths",
       [] {
         // Only symbol 1 has a code ("0"). Read as length 0, the spare
         // entry ("1") would give a sound block: 'a' and end of length 1.
         Bits b;
         b.Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(14, 4);
         for (int j = 0; j < 18; j++) b.Put(j == 17 ? 1 : 0, 3);
         for (int i = 0; i < 257; i++) b.Put(i == 'a' || i == 256 ? 0 : 1, 1);
         b.Put(0, 1);              // the one distance code
         b.Put(0, 1).Put(1, 1);    // 'a', end
         return b.Done();
       },
       INFLATE_BAD_DATA, ""},
      {"incomplete code-length code",
       [] {
         std::vector<unsigned> cl = FullCodeLengthCode();
         cl[15] = 0;
         std::vector<unsigned> lit = SmallLit(), dist = {1};
         std::vector<unsigned> all = lit;
         all.push_back(1);
         Bits b;
         DynamicHeader(b, true, 1, 0, 15, cl, PlainItems(all));
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"over-subscribed code-length code",
       [] {
         std::vector<unsigned> cl = FullCodeLengthCode();
         cl[15] = 4;
         Bits b;
         DynamicHeader(b, true, 1, 0, 15, cl, {});
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_BLOCK_TYPE, ""},
      {"incomplete literal/length code",
       [] {
         std::vector<unsigned> lit = SmallLit(), dist = {1};
         lit[257] = 3;
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_DATA, ""},
      {"over-subscribed literal/length code",
       [] {
         std::vector<unsigned> lit = SmallLit(), dist = {1};
         lit['b'] = 2;
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         return b.Done() + std::string(4, '\0');
       },
       INFLATE_BAD_BLOCK_TYPE, ""},
      {"incomplete distance code",
       [] {
         std::vector<unsigned> lit = SmallLit(), dist = {1, 2};
         Bits b;
         DynamicHeaderFor(b, true, lit, dist);
         BlockCodes c = Codes(lit, dist);
         c.Literal(b, 'a');
         c.End(b);
         return b.Done();
       },
       INFLATE_BAD_DATA, ""},
      {"exactly 32768 bytes", [] { return Stored(Pattern(32768)); }, INFLATE_OK, Pattern(32768)},
      {"stored blocks across the window end",
       [] { return StoredBlock(false, Pattern(30000), ~30000u & 0xFFFF) + Stored(Pattern(5000, 3)); },
       INFLATE_OK, Pattern(30000) + Pattern(5000, 3)},
      {"match crossing the window end",
       [&] {
         Bits b;
         b.Put(1, 1).Put(1, 2);
         fixed.Match(b, 200, 1000);
         fixed.Match(b, 258, 32768);
         fixed.End(b);
         return StoredBlock(false, Pattern(32700), ~32700u & 0xFFFF) + b.Done();
       },
       INFLATE_OK, [] {
         std::string s = Pattern(32700);
         for (int i = 0; i < 200; i++) s += s[s.size() - 1000];
         for (int i = 0; i < 258; i++) s += s[s.size() - 32768];
         return s;
       }()},
  };
  std::vector<StreamCase> all = cases;
  // Matches of every short distance and of lengths around the copy's word
  // sizes, each checked against a byte-by-byte expansion.
  for (unsigned distance : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 40u}) {
    for (unsigned length : {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 31u, 64u, 258u}) {
      std::string expected = Pattern(40, 11);
      for (unsigned i = 0; i < length; i++) expected += expected[expected.size() - distance];
      expected += "end";
      all.push_back({"match, distance " + std::to_string(distance) + " length " + std::to_string(length),
                     [&fixed, distance, length] {
                       Bits b;
                       b.Put(1, 1).Put(1, 2);
                       for (char ch : Pattern(40, 11)) fixed.Literal(b, (unsigned char)ch);
                       fixed.Match(b, length, distance);
                       for (char ch : std::string("end")) fixed.Literal(b, (unsigned char)ch);
                       fixed.End(b);
                       return b.Done();
                     },
                     INFLATE_OK, expected});
    }
  }
  // Matches reaching back past the start of the window's current lap: the
  // first piece comes from the window's end, clear ahead of the target or
  // overlapping it, and the rest from behind it.
  struct Lap { unsigned written, distance, length; };
  for (Lap lap : {Lap{10, 1000, 258}, Lap{10, 20, 258}, Lap{3, 32767, 258}, Lap{100, 32768, 258},
                  Lap{1, 2, 3}, Lap{200, 32700, 40}}) {
    std::string expected = Pattern(32768) + Pattern(lap.written, 5);
    for (unsigned i = 0; i < lap.length; i++) expected += expected[expected.size() - lap.distance];
    all.push_back({"match into the last lap, " + std::to_string(lap.written) + " written, distance " +
                       std::to_string(lap.distance) + " length " + std::to_string(lap.length),
                   [&fixed, lap] {
                     Bits b;
                     b.Put(1, 1).Put(1, 2);
                     for (char ch : Pattern(lap.written, 5)) fixed.Literal(b, (unsigned char)ch);
                     fixed.Match(b, lap.length, lap.distance);
                     fixed.End(b);
                     return StoredBlock(false, Pattern(32768), ~32768u & 0xFFFF) + b.Done();
                   },
                   INFLATE_OK, expected});
  }
  for (const StreamCase& c : all) {
    SCOPED_TRACE(c.name);
    InflateRun run = InflateInMemory(c.stream(), 1 << 17);
    EXPECT_EQ(run.result, c.result);
    EXPECT_TRUE(run.guardIntact);
    if (c.result == INFLATE_OK) {
      EXPECT_EQ(run.output.size(), c.output.size());
      EXPECT_TRUE(run.output == c.output) << "output differs";
    } else {
      // A failed stream never passes on what it decoded since the last
      // full window; all these fail within their first window.
      EXPECT_EQ(run.output, "");
    }
  }
}

TEST(Inflate, DataAfterTheLastBlockIsNotFetched) {
  const BlockCodes fixed = FixedCodes();
  Bits b;
  b.Put(1, 1).Put(1, 2);
  for (char c : std::string("abc")) fixed.Literal(b, (unsigned char)c);
  fixed.End(b);
  InflateRun run = InflateInMemory(b.Done() + "XYZ", 100);
  EXPECT_EQ(run.result, INFLATE_OK);
  EXPECT_EQ(run.output, "abc");
  EXPECT_EQ(run.inputLeft, 3u);
}

// Compressed blocks, each ended by a flush that puts an empty stored block
// behind it, then stored blocks: the stored headers are read from the byte
// boundary right after the compressed codes, so any byte the decoder took
// ahead and did not put back shifts them.
std::string MixedBlocks(const std::string& data, int level) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(2 * data.size() + 4096, '\0');
  z.next_out = (Bytef*)&out[0];
  z.avail_out = (uInt)out.size();
  size_t third = data.size() / 3;
  const int flushes[3] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH};
  for (int part = 0; part < 3; part++) {
    if (part == 2) deflateParams(&z, 0, Z_DEFAULT_STRATEGY);
    z.next_in = (Bytef*)data.data() + part * third;
    z.avail_in = (uInt)(part == 2 ? data.size() - 2 * third : third);
    deflate(&z, flushes[part]);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Inflate, BytesTakenAheadAreHandedBack) {
  // However far ahead the decoder reads its input, what it does not use
  // stays in the input: every stored block decodes, and the bytes after
  // the stream are all left, whatever bit the last code ends on.
  const std::string tail(100, '\x5A');
  for (size_t n : {0, 1, 5, 700, 5000, 70000}) {
    for (int level : {1, 6, 9}) {
      SCOPED_TRACE("size " + std::to_string(n) + " level " + std::to_string(level));
      std::string data = TextLike(n + 3) + Pattern(n / 2, 11);
      std::string stream = MixedBlocks(data, level);
      InflateRun run = InflateInMemory(stream + tail, data.size());
      EXPECT_EQ(run.result, INFLATE_OK);
      EXPECT_TRUE(run.output == data);
      EXPECT_EQ(run.inputLeft, tail.size());
      // Single-block streams end with the last code, not with a stored
      // block, so this also covers ends in the middle of a byte.
      InflateRun plain = InflateInMemory(ZlibRaw(data, level) + tail, data.size());
      EXPECT_EQ(plain.result, INFLATE_OK);
      EXPECT_TRUE(plain.output == data);
      EXPECT_EQ(plain.inputLeft, tail.size());
    }
  }
}

TEST(Inflate, LookupBeyondTheLastByteIsNotAnError) {
  // The end code is 2 bits but the first-level table is 9 bits wide: the
  // last lookup asks for bytes the stream does not have, and must not fail.
  std::vector<unsigned> lit = SmallLit(), dist = {1};
  BlockCodes c = Codes(lit, dist);
  for (int literals = 0; literals < 8; literals++) {
    SCOPED_TRACE(literals);
    Bits b;
    DynamicHeaderFor(b, true, lit, dist);
    for (int i = 0; i < literals; i++) c.Literal(b, 'a');
    c.End(b);
    InflateRun run = InflateInMemory(b.Done(), 100);
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(run.output, std::string(literals, 'a'));
  }
}

TEST(Inflate, CutOffInputStopsWithBadData) {
  // Every prefix of a sound stream: the decoder must stop, report bad data,
  // and pass on nothing but a prefix of the true output.
  const BlockCodes fixed = FixedCodes();
  Bits f;
  f.Put(1, 1).Put(1, 2);
  for (char ch : std::string("cut short")) fixed.Literal(f, (unsigned char)ch);
  fixed.Match(f, 258, 9);
  fixed.End(f);
  std::string fixedOut = "cut short";
  for (int i = 0; i < 258; i++) fixedOut += fixedOut[fixedOut.size() - 9];
  std::string text = TextLike(100000);
  struct Source {
    const char* name;
    std::string stream, output;
  } sources[] = {
      {"fixed", f.Done(), fixedOut},
      {"stored", Stored(Pattern(40000)), Pattern(40000)},
      {"zlib level 6", ZlibRaw(text, 6), text},
      {"zlib level 1", ZlibRaw(text.substr(0, 50000), 1), text.substr(0, 50000)},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    InflateRun whole = InflateInMemory(s.stream, s.output.size());
    ASSERT_EQ(whole.result, INFLATE_OK);
    ASSERT_TRUE(whole.output == s.output);
    size_t n = s.stream.size();
    size_t step = n > 400 ? n / 200 : 1;
    for (size_t cut = 0; cut < n; cut += (cut + 64 >= n ? 1 : step)) {
      InflateRun run = InflateInMemory(s.stream.substr(0, cut), s.output.size() + 1000);
      ASSERT_EQ(run.result, INFLATE_BAD_DATA) << "cut at " << cut << " of " << n;
      ASSERT_TRUE(run.guardIntact);
      ASSERT_TRUE(s.output.compare(0, run.output.size(), run.output) == 0)
          << "cut at " << cut << ": output is not a prefix of the true output";
    }
  }
}

TEST(Inflate, MemoryModeOutputStopsAtTheEndOfTheBlock) {
  std::string data = TextLike(40000);
  std::string stream = ZlibRaw(data, 6);
  const size_t n = data.size();
  const size_t capacities[] = {0, 1, 2047, 2048, 2049, 32767, 32768, 32769, n - 1, n, n + 100};
  for (size_t capacity : capacities) {
    SCOPED_TRACE(capacity);
    InflateRun run = InflateInMemory(stream, capacity);
    EXPECT_TRUE(run.guardIntact);
    if (capacity >= n) {
      EXPECT_EQ(run.result, INFLATE_OK);
      EXPECT_TRUE(run.output == data);
    } else {
      EXPECT_EQ(run.result, INFLATE_BAD_DATA);
      // Filled up to the end with the true bytes, and no further.
      EXPECT_EQ(run.output.size(), capacity);
      EXPECT_TRUE(data.compare(0, capacity, run.output) == 0);
    }
  }
}

TEST(Inflate, DistanceBeyondTheOutputReadsTheWindow) {
  const BlockCodes fixed = FixedCodes();
  // A first stream leaves its bytes at the window's start; the next one
  // reaches 32768 back from its own start, which is that same place.
  std::string first = Pattern(100, 13);
  ASSERT_EQ(InflateInMemory(Stored(first), 100).result, INFLATE_OK);
  Bits b;
  b.Put(1, 1).Put(1, 2);
  fixed.Match(b, 10, 32768);
  fixed.End(b);
  InflateRun run = InflateInMemory(b.Done(), 100);
  EXPECT_EQ(run.result, INFLATE_OK);
  EXPECT_EQ(run.output, first.substr(0, 10));

  // Never written: zeros.
  std::memset(slideWindow, 0, SLIDE_WINDOW_ALLOC);
  Bits z;
  z.Put(1, 1).Put(1, 2);
  fixed.Literal(z, 'q');
  fixed.Match(z, 5, 10);
  fixed.End(z);
  run = InflateInMemory(z.Done(), 100);
  EXPECT_EQ(run.result, INFLATE_OK);
  EXPECT_EQ(run.output, std::string("q") + std::string(5, '\0'));
}

namespace {

// File-mode decoding: input from memory with no compressed size left, so
// the reader ends where the stream does; output through the member output's
// buffer into a file.
struct FileDecode {
  int result;
  uint32_t unwound;
  std::string file;
  std::string leftover;  // the last partial buffer, left to the caller
};

FileDecode InflateToFile(const std::string& stream) {
  static uint8_t window[SLIDE_WINDOW_ALLOC];
  if (!slideWindow) slideWindow = window;
  static uint8_t outBuf[OUTPUT_BLOCK_ALLOC];
  std::string path = MakeTempDir() + "/out.bin";
  std::vector<uint8_t> input(stream.begin(), stream.end());
  ExtractState& s = extractState;
  s.memoryMode = 0;
  s.localHeader.compressedSize = 0;
  s.inputCursor = input.data();
  s.inputAvail = (int32_t)input.size();
  s.outputBuffer = outBuf;
  s.outputCursor = outBuf;
  s.outputCount = 0;
  outputLeft = 0xFFFFFFFFu;  // a member that declares all a file can hold
  s.outputFile = _lcreat(path.c_str(), 0);
  FileDecode d{-1, 0, "", ""};
  d.unwound = Unwound([&] { d.result = Inflate(); });
  _lclose(s.outputFile);
  s.outputFile = 0;
  d.file = ReadFileBytes(path);
  d.leftover.assign((const char*)outBuf, s.outputCount);
  s.outputBuffer = 0;
  s.outputCursor = 0;
  s.outputCount = 0;
  return d;
}

}  // namespace

TEST(Inflate, FileModeOutputGoesOutInFullBuffers) {
  std::string data = TextLike(100000);
  FileDecode d = InflateToFile(ZlibRaw(data, 9));
  EXPECT_EQ(d.result, INFLATE_OK);
  EXPECT_EQ(d.file.size() % OUTPUT_BLOCK_SIZE, 0u);
  EXPECT_GT(d.file.size(), 0u);
  EXPECT_EQ(d.file.size() + d.leftover.size(), data.size());
  EXPECT_TRUE(d.file + d.leftover == data);
}

TEST(Inflate, TablesOfAnAbandonedBlockAreReleased) {
#if INFLATE_FAST_PATH
  // The stub's tables are the subject; the fast path holds none of its own.
  struct StubPath {
    StubPath() { inflateFastPath = false; }
    ~StubPath() { inflateFastPath = true; }
  } stubPath;
#endif
  std::string data = TextLike(100000);
  std::string stream = ZlibRaw(data, 6);
  long before = HostLiveLocalBlocks();

  // The user aborts after the first write: the unwind leaves the decoder in
  // the middle of a dynamic block.
  HostSetAbortAfterWrites(0);
  FileDecode d = InflateToFile(stream);
  HostSetAbortAfterWrites(-1);
  EXPECT_EQ(d.unwound, (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(d.file.size(), (size_t)OUTPUT_BLOCK_SIZE);
  EXPECT_GT(HostLiveLocalBlocks(), before) << "the block's tables should still be held";

  // The next stream starts by releasing them.
  InflateRun run = InflateInMemory(Stored("x"), 10);
  EXPECT_EQ(run.result, INFLATE_OK);
  EXPECT_EQ(HostLiveLocalBlocks(), before);

  // Out of memory for the fixed distance table, after the 105 blocks of
  // the literal/length table: the box, the unwind, and nothing kept.
  const BlockCodes fixed = FixedCodes();
  Bits b;
  b.Put(1, 1).Put(1, 2);
  fixed.Literal(b, 'a');
  fixed.End(b);
  HostResetBoxes();
  HostFailAllocationsAfter(105);
  run = InflateInMemory(b.Done(), 10);
  HostFailAllocationsAfter(-1);
  EXPECT_EQ(run.result, -1);
  ASSERT_EQ(HostBoxesShown().size(), 1u);
  EXPECT_EQ(HostBoxesShown()[0].text, "not enough memory");
  HostResetBoxes();
  ReleaseInflateTables();
  EXPECT_EQ(HostLiveLocalBlocks(), before);
}
