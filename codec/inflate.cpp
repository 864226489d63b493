#include "codec/inflate.h"

#include "codec/huffman.h"
#include "extract/input_reader.h"
#include "extract/member_output.h"
#include "platform/platform.h"
#include "startup/state.h"

uint8_t* slideWindow;
InflateDecoder inflateDecoder;

const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length symbols 257..287. 286 and 287 never occur in a sound
// stream: extra-bit count 99 makes their entries invalid.
const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint16_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                              0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Stands in for a code that has no table (all its lengths 0): looked up with
// zero bits, it is an invalid entry, so a block that needs such a code fails
// like any other bad code instead of reading through a missing table.
static const HuffEntry kEmptyCode[1] = {{OP_INVALID, 0, {0}}};

// ---- input bits ----

// The next input byte, as NextInputByte delivers it. The common case, a byte
// already in the input buffer, is taken here without the call. When the
// input has run out the cell keeps its last byte and the fetch is counted.
static inline uint32_t FetchByte() {
  ExtractState& s = extractState;
  InflateDecoder& d = inflateDecoder;
  if (s.inputAvail > 0) {
    s.inputAvail--;
    d.inputCell = *s.inputCursor++;
  } else if (NextInputByte(&d.inputCell) == 0) {
    d.overrunBits += 8;
  }
  return d.inputCell;
}

static inline void NeedBits(unsigned n) {
  InflateDecoder& d = inflateDecoder;
  while (d.bitCount < n) {
    d.bitBuf |= FetchByte() << d.bitCount;
    d.bitCount = (uint16_t)(d.bitCount + 8);
  }
}

// The same, kept out of the decoding loop, which needs it only near the
// end of the input buffer.
static __attribute__((noinline)) void NeedBitsOutOfLine(unsigned n) { NeedBits(n); }

static inline unsigned PeekBits(unsigned n) { return inflateDecoder.bitBuf & BitMask[n]; }

static inline void DropBits(unsigned n) {
  inflateDecoder.bitBuf >>= n;
  inflateDecoder.bitCount = (uint16_t)(inflateDecoder.bitCount - n);
}

static inline unsigned TakeBits(unsigned n) {
  NeedBits(n);
  unsigned v = PeekBits(n);
  DropBits(n);
  return v;
}

// Bits beyond the end of the input have been consumed: the stream was cut
// short, and what was decoded from the repeated last byte is garbage.
static inline bool InputOverrun(unsigned bitCount) { return inflateDecoder.overrunBits > bitCount; }

// ---- output ----

// A member's output goes out in large blocks; memory mode keeps its
// 2048-byte protocol.
int FlushWindow(uint32_t count) {
  ExtractState& s = extractState;
  const uint8_t* from = slideWindow;
  const uint32_t limit = s.memoryMode ? (uint32_t)IO_BUFFER_SIZE : (uint32_t)OUTPUT_BLOCK_SIZE;
  while (count > 0) {
    uint32_t chunk = limit - s.outputCount;
    if (chunk > count) chunk = count;
    bool full = false;
    if (s.memoryMode) {
      uintptr_t cursor = (uintptr_t)s.outputCursor;
      uintptr_t end = (uintptr_t)memoryOutputEnd;
      uintptr_t room = end > cursor ? end - cursor : 0;
      if (chunk > room) {
        chunk = (uint32_t)room;
        full = true;
      }
    }
    __builtin_memcpy(s.outputCursor, from, chunk);
    s.outputCursor += chunk;
    s.outputCount += chunk;
    if (full) return 1;
    if (s.outputCount == limit) FlushOutputBuffer();
    count -= chunk;
    from += chunk;
  }
  return 0;
}

// The window has filled up: pass it on, unless the stream has already gone
// wrong. Nonzero: stop decoding.
static int WindowFull(unsigned bitCount) {
  if (InputOverrun(bitCount)) return 1;
  return FlushWindow(WINDOW_SIZE);
}

// Copies a match whose source lies `distance` bytes behind its target, with
// the result of a byte-by-byte forward copy: when the distance is shorter
// than the length, the bytes just written are repeated. (A source ahead of
// the target and clear of it is copied right when given a distance of 8
// or more.) Writes nothing past to + length: the window there still holds
// older data a later match may reach.
static inline void CopyMatch(uint8_t* to, const uint8_t* from, unsigned distance, unsigned length) {
  if (distance >= 8) {
    if (length >= 8) {
      // Each word reads only bytes that are final, and the last word,
      // which may overlap the one before, rewrites the same values.
      uint8_t* end = to + length;
      do {
        uint64_t t;
        __builtin_memcpy(&t, from, 8);
        __builtin_memcpy(to, &t, 8);
        to += 8;
        from += 8;
      } while (to + 8 <= end);
      if (to < end) {
        unsigned back = (unsigned)(to + 8 - end);
        uint64_t t;
        __builtin_memcpy(&t, from - back, 8);
        __builtin_memcpy(to - back, &t, 8);
      }
      return;
    }
    // Source and target do not overlap: the first and the last few bytes,
    // which may overlap each other.
    if (length >= 4) {
      uint32_t head, tail;
      __builtin_memcpy(&head, from, 4);
      __builtin_memcpy(&tail, from + length - 4, 4);
      __builtin_memcpy(to, &head, 4);
      __builtin_memcpy(to + length - 4, &tail, 4);
    } else {
      uint16_t head, tail;
      __builtin_memcpy(&head, from, 2);
      __builtin_memcpy(&tail, from + length - 2, 2);
      __builtin_memcpy(to, &head, 2);
      __builtin_memcpy(to + length - 2, &tail, 2);
    }
    return;
  }
  if (length >= 16) {
    // A short period: write whole periods up to eight bytes or more, then
    // the rest repeats from that many bytes back, in words.
    unsigned period = distance;
    while (period < 8) period += distance;
    for (unsigned i = 0; i < period; i++) to[i] = from[i];
    CopyMatch(to + period, to, period, length - period);
    return;
  }
  do {
    *to++ = *from++;
  } while (--length);
}

void ReleaseInflateTables() {
  InflateDecoder& d = inflateDecoder;
  FreeHuffTable(d.litTable);
  FreeHuffTable(d.distTable);
  d.litTable = 0;
  d.distTable = 0;
}

// ---- blocks ----

// The decoding loop keeps its bits in a machine word, so that one refill
// from the input buffer brings in as many whole bytes as fit (seven or more
// on a 64-bit host, three or more on a 32-bit one). The loads assume a
// little-endian machine, which both builds are.
typedef uintptr_t BitWord;
enum { WORD_BYTES = sizeof(BitWord), WORD_BITS = 8 * sizeof(BitWord) };

// Where the decoding loop's word refills began in the current input buffer
// (see InflateCodes).
static const uint8_t* wordStart;

// The first level of the block's literal/length table, one word per entry:
// nbits in bits 0-7, op in bits 8-15 and, for a symbol, val in bits 16-31.
// The lookup that decodes most codes is then a single load; links are
// followed in the table itself.
static uint32_t litPacked[1 << LIT_LOOKUP_BITS];
enum { PACKED_LITERAL = OP_LITERAL << 8 };

static void PackFirstLevel(const HuffEntry* table, int bits, uint32_t* packed) {
  for (unsigned i = 0; i < (1u << bits); i++) {
    const HuffEntry& e = table[i];
    uint32_t word = e.nbits | (uint32_t)e.op << 8;
    if (e.op <= OP_LITERAL) word |= (uint32_t)e.val << 16;
    packed[i] = word;
  }
}

#if INFLATE_FAST_PATH
bool inflateFastPath = true;

// The fast path's tables. One 32-bit word per entry: in bits 0-4 the bits it consumes (its code's
// bits at this level and then its extra bits, taken off together), in bits
// 8-11 its code's bits at this level (a link: its sub-table's width), in
// bits 12-15 what it is, and in bits 16-31 its literal byte, its length or
// distance base, or a link's sub-table offset in the same array. A code
// longer than the first level goes on in a sub-table as wide as the
// longest code needs; every sub-table of one build is that wide.
enum { FAST_LIT_BITS = 10, FAST_DIST_BITS = 8 };
enum { FE_LITERAL = 0x1000, FE_LINK = 0x2000, FE_END = 0x4000, FE_INVALID = 0x8000 };
static uint32_t fastLit[(1 << FAST_LIT_BITS) + 288 * (1 << (HUFF_MAX_BITS - FAST_LIT_BITS))];
static uint32_t fastDist[(1 << FAST_DIST_BITS) + 32 * (1 << (HUFF_MAX_BITS - FAST_DIST_BITS))];
// Bits the one-symbol-at-a-time decoding asks for ahead of a lookup (what
// the stub's path asks for), and the first levels' widths in use (or the
// longest code, when that is shorter).
static unsigned fastLitNeed, fastDistNeed, fastLitWidth, fastDistWidth;

static inline uint32_t FastEntry(unsigned symbol, unsigned codeBits, bool literalCode) {
  const uint16_t* bases = DistBase;
  const uint16_t* extra = DistExtra;
  if (literalCode) {
    if (symbol < 256) return FE_LITERAL | symbol << 16 | codeBits;
    if (symbol == 256) return FE_END | codeBits;
    symbol -= 257;
    bases = LengthBase;
    extra = LengthExtra;
  }
  if (symbol >= 30 || extra[symbol] == 99) return FE_INVALID;
  return (uint32_t)bases[symbol] << 16 | codeBits << 8 | (codeBits + extra[symbol]);
}

// What BuildHuffTable would answer for these lengths (at most 15 each),
// without the table.
static int CheckCode(const uint16_t* lengths, unsigned count) {
  unsigned space = 0, maxLen = 0;
  for (unsigned i = 0; i < count; i++) {
    if (lengths[i] == 0) continue;
    space += 1u << (HUFF_MAX_BITS - lengths[i]);
    if (lengths[i] > maxLen) maxLen = lengths[i];
  }
  if (space > (1u << HUFF_MAX_BITS)) return HUFF_OVERSUBSCRIBED;
  if (space < (1u << HUFF_MAX_BITS) && maxLen > 1) return HUFF_INCOMPLETE;
  return HUFF_OK;
}

// Only for code lengths that CheckCode has accepted (none over-subscribed):
// the codes of an incomplete set leave entries invalid. Returns the longest
// code's length.
static unsigned BuildFastTable(const uint16_t* lengths, unsigned count, bool literalCode, unsigned tableBits,
                               uint32_t* table) {
  unsigned c[HUFF_MAX_BITS + 1] = {0};
  for (unsigned i = 0; i < count; i++) c[lengths[i]]++;
  c[0] = 0;
  unsigned maxLen = HUFF_MAX_BITS;
  while (maxLen > 0 && c[maxLen] == 0) maxLen--;
  for (unsigned i = 0; i < (1u << tableBits); i++) table[i] = FE_INVALID;
  unsigned subBits = maxLen > tableBits ? maxLen - tableBits : 0;
  unsigned next[HUFF_MAX_BITS + 1];
  unsigned code = 0;
  next[0] = 0;
  for (unsigned L = 1; L <= HUFF_MAX_BITS; L++) {
    code = (code + c[L - 1]) << 1;
    next[L] = code;
  }
  unsigned used = 1u << tableBits;
  for (unsigned symbol = 0; symbol < count; symbol++) {
    unsigned L = lengths[symbol];
    if (L == 0) continue;
    // The code bit-reversed: the stream sends its first bit first.
    unsigned x = next[L]++;
    x = ((x & 0x5555) << 1) | ((x >> 1) & 0x5555);
    x = ((x & 0x3333) << 2) | ((x >> 2) & 0x3333);
    x = ((x & 0x0F0F) << 4) | ((x >> 4) & 0x0F0F);
    x = ((x & 0x00FF) << 8) | ((x >> 8) & 0x00FF);
    unsigned reversed = x >> (16 - L);
    if (L <= tableBits) {
      uint32_t entry = FastEntry(symbol, L, literalCode);
      for (unsigned j = reversed; j < (1u << tableBits); j += 1u << L) table[j] = entry;
      continue;
    }
    uint32_t& link = table[reversed & ((1u << tableBits) - 1)];
    if (!(link & FE_LINK)) {
      for (unsigned j = 0; j < (1u << subBits); j++) table[used + j] = FE_INVALID;
      link = FE_LINK | used << 16 | subBits << 8 | tableBits;
      used += 1u << subBits;
    }
    uint32_t* sub = table + (link >> 16);
    unsigned rest = L - tableBits;
    uint32_t entry = FastEntry(symbol, rest, literalCode);
    for (unsigned j = reversed >> tableBits; j < (1u << subBits); j += 1u << rest) sub[j] = entry;
  }
  return maxLen;
}
#endif

#if INFLATE_FAST_PATH
// need: the stub path's first-level width for this code; both are cut to
// the longest code.
static void SetFastWidths(unsigned maxLen, unsigned stubBits, unsigned* need, unsigned* width, unsigned tableBits) {
  *need = stubBits < maxLen ? stubBits : maxLen;
  *width = tableBits < maxLen ? tableBits : maxLen;
}
#endif

static inline BitWord LoadWord(const uint8_t* p) {
  BitWord v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

int InflateCodes(HuffTable lit, HuffTable dist, int litBits, int distBits) {
  InflateDecoder& d = inflateDecoder;
  ExtractState& s = extractState;
  const HuffEntry* lcode = lit;
  const HuffEntry* dcode = dist;
  if (!lcode) {
    lcode = kEmptyCode;
    litBits = 0;
  }
  if (!dcode) {
    dcode = kEmptyCode;
    distBits = 0;
  }
  const BitWord lmask = BitMask[litBits];
  const BitWord dmask = BitMask[distBits];
#if INFLATE_FAST_PATH
  // The fast path has its tables already (see BuildFastTable).
  const bool fast = inflateFastPath;
  const BitWord flmask = (1u << FAST_LIT_BITS) - 1;
  const BitWord fdmask = (1u << FAST_DIST_BITS) - 1;
  if (!fast)
#endif
    PackFirstLevel(lcode, litBits, litPacked);
  uint8_t* const window = slideWindow;
  uint8_t* const windowEnd = window + WINDOW_SIZE;

  // The hot state lives in locals: the bit buffer, the write position in
  // the window and the input reader's cursor as a range [in, inEnd). It
  // goes back to its records before anything that may look at it is
  // called, and at the end.
  //
  // Bits above k are either zero or the stream's own next bits, taken in
  // by a word load ahead of their byte: OR-ing that byte in later changes
  // nothing.
  //
  // A word refill takes bytes from the input buffer before the codes need
  // them. The bytes in [wordStart, in) came from the current buffer that
  // way since the last byte-wise fetch; when the state goes back to the
  // records, the whole ones not yet used are handed back to the buffer, so
  // the reader ends up exactly where fetching byte by byte would have left
  // it, or earlier.
  BitWord b;
  unsigned k;
  uint8_t* out = window + d.windowPos;
  const uint8_t* in;
  const uint8_t* inEnd;
  int result = 1;

#define LOAD_STATE()                                    \
  do {                                                  \
    b = d.bitBuf;                                       \
    k = d.bitCount;                                     \
    in = s.inputCursor;                                 \
    inEnd = in + (s.inputAvail > 0 ? s.inputAvail : 0); \
    wordStart = in;                                     \
  } while (0)
#define SAVE_STATE()                                                   \
  do {                                                                 \
    unsigned giveBack = k >> 3;                                        \
    unsigned taken = (unsigned)(in - wordStart);                       \
    if (giveBack > taken) giveBack = taken;                            \
    in -= giveBack;                                                    \
    k -= 8 * giveBack;                                                 \
    b &= ((BitWord)1 << k) - 1;                                        \
    s.inputCursor = (uint8_t*)in;                                      \
    s.inputAvail = (int32_t)(inEnd - in);                              \
    d.bitBuf = (uint32_t)b;                                            \
    d.bitCount = (uint16_t)k;                                          \
    d.windowPos = (uint16_t)(out - window);                            \
  } while (0)
  // n is at most 15. While the buffer holds a word, the bits are topped up
  // whenever fewer than 15 are held, which covers any n. Near the end of
  // the buffer the bytes come one at a time and only as n needs them, as
  // the other block functions take them, through NextInputByte when the
  // buffer is empty.
#define NEED(n)                                          \
  if (k < HUFF_MAX_BITS) {                               \
    if (__builtin_expect(inEnd - in >= WORD_BYTES, 1)) { \
      b |= LoadWord(in) << k;                            \
      in += (WORD_BITS - 1 - k) >> 3;                    \
      k |= WORD_BITS - 8;                                \
    } else if (k < (unsigned)(n)) {                      \
      SAVE_STATE();                                      \
      NeedBitsOutOfLine(n);                              \
      LOAD_STATE();                                      \
    }                                                    \
  }
#define DROP(n) \
  do {          \
    b >>= (n);  \
    k -= (n);   \
  } while (0)
  // Every entry, a link included, consumes its nbits; links lead on to
  // their sub-table until a symbol (or an invalid entry) is found.
#define FOLLOW_LINKS(e, op)                   \
  while (op > OP_LITERAL) {                   \
    if (op == OP_INVALID) goto done;          \
    op -= 16;                                 \
    NEED(op);                                 \
    e = e->subTable + (b & BitMask[op]);      \
    op = e->op;                               \
    DROP(e->nbits);                           \
  }
#define WINDOW_FULL()                           \
  do {                                          \
    SAVE_STATE();                               \
    if (WindowFull(d.bitCount)) return 1;       \
    LOAD_STATE();                               \
    out = window;                               \
  } while (0)

  LOAD_STATE();
  for (;;) {
    unsigned length, distance;
#if INFLATE_FAST_PATH
    // While the buffer holds 16 bytes (two word refills) and the window has
    // room for the longest match with a byte to spare, no symbol needs a
    // bounds check (one more word to start). One refill holds 56 bits or
    // more: three literals of 15 bits, or two and a length with its extra
    // bits (20); the distance with its extra bits (28) may need a second.
    if (fast) {
#define REFILL()                          \
  do {                                    \
    b |= LoadWord(in) << k;               \
    in += (WORD_BITS - 1 - k) >> 3;       \
    k |= WORD_BITS - 8;                   \
  } while (0)
  // Bit 5 of an entry is always clear, so that the shift by its low six
  // bits needs no mask on machines whose shifts take them so.
#define TAKE_ENTRY(e)            \
  do {                           \
    b >>= (e) & 63;              \
    k -= (e) & 63;               \
  } while (0)
  // The entry's value plus its extra bits, which follow its code.
#define ENTRY_VALUE(e) \
  (((e) >> 16) + (unsigned)((b & (((BitWord)1 << ((e) & 31)) - 1)) >> (((e) >> 8) & 15)))
      static_assert(WORD_BITS == 64, "the fast path counts on 56 bits a refill");
      // The next literal/length entry is looked up as soon as its bits are
      // known, ahead of the match copy before it.
      if (inEnd - in >= 3 * WORD_BYTES && windowEnd - out > 258) {
        REFILL();
        uint32_t e = fastLit[b & flmask];
        do {
          if (e & FE_LITERAL) {
            TAKE_ENTRY(e);
            *out++ = (uint8_t)(e >> 16);
            e = fastLit[b & flmask];
            if (e & FE_LITERAL) {
              TAKE_ENTRY(e);
              *out++ = (uint8_t)(e >> 16);
              e = fastLit[b & flmask];
              if (e & FE_LITERAL) {
                TAKE_ENTRY(e);
                *out++ = (uint8_t)(e >> 16);
                REFILL();
                e = fastLit[b & flmask];
                continue;
              }
            }
          }
          if (e & FE_LINK) {
            TAKE_ENTRY(e);
            e = fastLit[(e >> 16) + (b & ((1u << ((e >> 8) & 15)) - 1))];
            if (e & FE_LITERAL) {
              TAKE_ENTRY(e);
              *out++ = (uint8_t)(e >> 16);
              REFILL();
              e = fastLit[b & flmask];
              continue;
            }
          }
          if (e & (FE_END | FE_INVALID)) {
            if (e & FE_INVALID) goto done;
            TAKE_ENTRY(e);
            result = 0;
            goto done;
          }
          length = ENTRY_VALUE(e);
          TAKE_ENTRY(e);
          if (k < 28) REFILL();
          e = fastDist[b & fdmask];
          if (e & FE_LINK) {
            TAKE_ENTRY(e);
            e = fastDist[(e >> 16) + (b & ((1u << ((e >> 8) & 15)) - 1))];
          }
          if (e & FE_INVALID) goto done;
          distance = ENTRY_VALUE(e);
          TAKE_ENTRY(e);
          const uint8_t* from = out - distance;
          if (distance > (unsigned)(out - window)) {
            // Older data ahead of the target: taken here when it lies in
            // one piece clear of the target, else copied in pieces below.
            from += WINDOW_SIZE;
            if (from < out + length || from + length > windowEnd) goto wrapped;
          }
          REFILL();
          e = fastLit[b & flmask];
          CopyMatch(out, from, from < out ? distance : (unsigned)WINDOW_SIZE, length);
          out += length;
        } while (inEnd - in >= 2 * WORD_BYTES && windowEnd - out > 258);
      }
#undef REFILL
#undef TAKE_ENTRY
#undef ENTRY_VALUE
      // One symbol, its bits fetched as it needs them: near the end of the
      // input buffer or of the window. A code is taken off before its
      // extra bits are asked for, so that no request passes 15 bits.
      //
      // An entry looked up with fewer bits than its code has may be the
      // wrong one (bits not yet fetched read as zeros): the bits are
      // fetched up to its code's length and it is looked up again, so that
      // no more is fetched than the code needs, as on the stub's path.
#define CODE_BITS(e, width) \
  ((e) & FE_INVALID ? (width) : (e) & (FE_LITERAL | FE_END | FE_LINK) ? ((e) & 63) : (((e) >> 8) & 15))
#define LOOK_UP(e, table, mask, width)      \
  do {                                      \
    e = (table)[b & (mask)];                \
    while (CODE_BITS(e, width) > k) {       \
      NEED(CODE_BITS(e, width));            \
      e = (table)[b & (mask)];              \
    }                                       \
  } while (0)
      NEED(fastLitNeed);
      uint32_t e;
      LOOK_UP(e, fastLit, flmask, fastLitWidth);
      if (e & FE_LINK) {
        DROP(e & 63);
        unsigned width = (e >> 8) & 15;
        const uint32_t* sub = fastLit + (e >> 16);
        LOOK_UP(e, sub, BitMask[width], width);
      }
      if (e & FE_INVALID) goto done;
      if (e & FE_LITERAL) {
        DROP(e & 63);
        *out++ = (uint8_t)(e >> 16);
        if (out == windowEnd) WINDOW_FULL();
        continue;
      }
      if (e & FE_END) {
        DROP(e & 63);
        result = 0;
        goto done;
      }
      unsigned codeBits = (e >> 8) & 15;
      unsigned extra = (e & 63) - codeBits;
      DROP(codeBits);
      NEED(extra);
      length = (e >> 16) + (unsigned)(b & BitMask[extra]);
      DROP(extra);

      NEED(fastDistNeed);
      LOOK_UP(e, fastDist, fdmask, fastDistWidth);
      if (e & FE_LINK) {
        DROP(e & 63);
        unsigned width = (e >> 8) & 15;
        const uint32_t* sub = fastDist + (e >> 16);
        LOOK_UP(e, sub, BitMask[width], width);
      }
      if (e & FE_INVALID) goto done;
      codeBits = (e >> 8) & 15;
      extra = (e & 63) - codeBits;
      DROP(codeBits);
      NEED(extra);
      distance = (e >> 16) + (unsigned)(b & BitMask[extra]);
      DROP(extra);
      if (distance <= (unsigned)(out - window) && length <= (unsigned)(windowEnd - out)) {
        CopyMatch(out, out - distance, distance, length);
        out += length;
        if (out == windowEnd) WINDOW_FULL();
        continue;
      }
#undef CODE_BITS
#undef LOOK_UP
    } else
#endif
    {
      NEED(litBits);
      unsigned index = (unsigned)(b & lmask);
      uint32_t packed = litPacked[index];
      DROP(packed & 0xFF);
      if ((packed & 0xFF00) == PACKED_LITERAL) {
        // Most codes are literals found at the first level.
        *out++ = (uint8_t)(packed >> 16);
        if (out == windowEnd) WINDOW_FULL();
        continue;
      }
      const HuffEntry* e = lcode + index;
      unsigned op = e->op;
      FOLLOW_LINKS(e, op);
      if (op == OP_LITERAL) {
        *out++ = (uint8_t)e->val;
        if (out == windowEnd) WINDOW_FULL();
        continue;
      }
      if (op == OP_END_OF_BLOCK) {
        result = 0;
        goto done;
      }

      // A length, then its distance.
      NEED(op);
      length = e->val + (unsigned)(b & BitMask[op]);
      DROP(op);

      NEED(distBits);
      e = dcode + (b & dmask);
      op = e->op;
      DROP(e->nbits);
      FOLLOW_LINKS(e, op);
      NEED(op);
      distance = e->val + (unsigned)(b & BitMask[op]);
      DROP(op);

      // The common case: the source behind the target in the window, and
      // the match not crossing the window end.
      if (distance <= (unsigned)(out - window) && length <= (unsigned)(windowEnd - out)) {
        CopyMatch(out, out - distance, distance, length);
        out += length;
        if (out == windowEnd) WINDOW_FULL();
        continue;
      }
    }

#if INFLATE_FAST_PATH
  wrapped:
#endif
    // Copy forwards, so that a distance shorter than the length repeats
    // what it has just written. The source wraps around to the window's
    // end (what it holds there is older data), and the window end splits
    // the copy.
    unsigned source = ((unsigned)(out - window) - distance) & (WINDOW_SIZE - 1);
    do {
      unsigned w = (unsigned)(out - window);
      unsigned chunk = WINDOW_SIZE - (source > w ? source : w);
      if (chunk > length) chunk = length;
      length -= chunk;
      const uint8_t* from = window + source;
      source = (source + chunk) & (WINDOW_SIZE - 1);
      if (from >= out + chunk) {
        // Older data ahead of the target, clear of it.
        __builtin_memcpy(out, from, chunk);
        out += chunk;
      } else if (from < out && chunk >= 3) {
        // Behind the target: a match like those above.
        CopyMatch(out, from, (unsigned)(out - from), chunk);
        out += chunk;
      } else {
        while (chunk--) *out++ = *from++;
      }
      if (out == windowEnd) WINDOW_FULL();
    } while (length);
  }

done:
  SAVE_STATE();
#undef LOAD_STATE
#undef SAVE_STATE
#undef NEED
#undef DROP
#undef FOLLOW_LINKS
#undef WINDOW_FULL
  return result;
}

int InflateStored() {
  InflateDecoder& d = inflateDecoder;
  DropBits(d.bitCount & 7);
  unsigned length = TakeBits(16);
  NeedBits(16);
  if (length != (~PeekBits(16) & 0xFFFFu)) return INFLATE_BAD_DATA;
  DropBits(16);
  ExtractState& s = extractState;
  while (length) {
    if (d.bitCount == 0 && s.inputAvail > 0) {
      // No bits held: whole bytes straight from the input buffer, as many
      // as it has and the window has room for.
      unsigned run = WINDOW_SIZE - d.windowPos;
      if (run > length) run = length;
      if (run > (unsigned)s.inputAvail) run = (unsigned)s.inputAvail;
      __builtin_memcpy(slideWindow + d.windowPos, s.inputCursor, run);
      s.inputCursor += run;
      s.inputAvail -= (int32_t)run;
      d.windowPos = (uint16_t)(d.windowPos + run);
      length -= run;
    } else {
      NeedBits(8);
      slideWindow[d.windowPos++] = (uint8_t)PeekBits(8);
      DropBits(8);
      length--;
    }
    if (d.windowPos == WINDOW_SIZE) {
      if (WindowFull(d.bitCount)) return INFLATE_BAD_DATA;
      d.windowPos = 0;
    }
  }
  return INFLATE_OK;
}

// Decodes the block's codes with the tables recorded in the decoder, then
// releases them.
static int DecodeWithTables(int litBits, int distBits) {
  InflateDecoder& d = inflateDecoder;
  int failed = InflateCodes(d.litTable, d.distTable, litBits, distBits);
  ReleaseInflateTables();
  return failed ? INFLATE_BAD_DATA : INFLATE_OK;
}

int InflateFixed() {
  uint16_t lengths[288];
  int i = 0;
  for (; i < 144; i++) lengths[i] = 8;
  for (; i < 256; i++) lengths[i] = 9;
  for (; i < 280; i++) lengths[i] = 7;
  for (; i < 288; i++) lengths[i] = 8;
#if INFLATE_FAST_PATH
  if (inflateFastPath) {
    // The fixed codes need no check: the literal/length code is complete,
    // and the distance code's two spare codes are accepted.
    SetFastWidths(BuildFastTable(lengths, 288, true, FAST_LIT_BITS, fastLit), 7, &fastLitNeed, &fastLitWidth,
                  FAST_LIT_BITS);
    for (i = 0; i < 30; i++) lengths[i] = 5;
    SetFastWidths(BuildFastTable(lengths, 30, false, FAST_DIST_BITS, fastDist), 5, &fastDistNeed, &fastDistWidth,
                  FAST_DIST_BITS);
    return DecodeWithTables(0, 0);
  }
#endif
  InflateDecoder& d = inflateDecoder;
  int litBits = 7;
  int r = BuildHuffTable(lengths, 288, 257, LengthBase, LengthExtra, &d.litTable, &litBits);
  if (r != HUFF_OK) {
    ReleaseInflateTables();
    return r;
  }

  // Thirty codes of five bits: two spare codes, accepted here.
  for (i = 0; i < 30; i++) lengths[i] = 5;
  int distBits = 5;
  r = BuildHuffTable(lengths, 30, 0, DistBase, DistExtra, &d.distTable, &distBits);
  if (r > HUFF_INCOMPLETE) {
    ReleaseInflateTables();
    return r;
  }
  return DecodeWithTables(litBits, distBits);
}

int InflateDynamic() {
  InflateDecoder& d = inflateDecoder;
  unsigned nl = 257 + TakeBits(5);
  unsigned nd = 1 + TakeBits(5);
  unsigned nb = 4 + TakeBits(4);
  if (nl > 286 || nd > 30) return INFLATE_BAD_DATA;

  uint16_t lengths[286 + 30];
  unsigned j = 0;
  for (; j < nb; j++) lengths[CodeLengthOrder[j]] = (uint16_t)TakeBits(3);
  for (; j < 19; j++) lengths[CodeLengthOrder[j]] = 0;
  // The code-length table is held in the literal slot while it is in use,
  // so that an unwind while reading the lengths does not keep it.
  int clBits = 7;
  int r = BuildHuffTable(lengths, 19, 19, 0, 0, &d.litTable, &clBits);
  if (r != HUFF_OK) {
    ReleaseInflateTables();
    return r;
  }
  const HuffEntry* clCode = d.litTable ? d.litTable : kEmptyCode;

  unsigned total = nl + nd;
  unsigned i = 0;
  unsigned previous = 0;
  while (i < total) {
    NeedBits((unsigned)clBits);
    const HuffEntry* e = clCode + PeekBits((unsigned)clBits);
    if (e->op == OP_INVALID) break;
    DropBits(e->nbits);
    unsigned symbol = e->val;
    if (symbol < 16) {
      lengths[i++] = (uint16_t)symbol;
      previous = symbol;
      continue;
    }
    unsigned count, value;
    if (symbol == 16) {
      count = 3 + TakeBits(2);
      value = previous;
    } else if (symbol == 17) {
      count = 3 + TakeBits(3);
      value = 0;
    } else {
      count = 11 + TakeBits(7);
      value = 0;
    }
    if (i + count > total) break;
    while (count--) lengths[i++] = (uint16_t)value;
    previous = value;
  }
  ReleaseInflateTables();
  if (i < total) return INFLATE_BAD_DATA;

#if INFLATE_FAST_PATH
  if (inflateFastPath) {
    r = CheckCode(lengths, nl);
    if (r != HUFF_OK) return r;
    // Unlike the fixed block, an incomplete distance code is refused here.
    r = CheckCode(lengths + nl, nd);
    if (r != HUFF_OK) return r;
    SetFastWidths(BuildFastTable(lengths, nl, true, FAST_LIT_BITS, fastLit), LIT_LOOKUP_BITS, &fastLitNeed,
                  &fastLitWidth, FAST_LIT_BITS);
    SetFastWidths(BuildFastTable(lengths + nl, nd, false, FAST_DIST_BITS, fastDist), DIST_LOOKUP_BITS,
                  &fastDistNeed, &fastDistWidth, FAST_DIST_BITS);
    return DecodeWithTables(0, 0);
  }
#endif
  int litBits = LIT_LOOKUP_BITS;
  r = BuildHuffTable(lengths, (uint16_t)nl, 257, LengthBase, LengthExtra, &d.litTable, &litBits);
  if (r != HUFF_OK) {
    ReleaseInflateTables();
    return r;
  }
  // Unlike the fixed block, an incomplete distance code is refused here.
  int distBits = DIST_LOOKUP_BITS;
  r = BuildHuffTable(lengths + nl, (uint16_t)nd, 0, DistBase, DistExtra, &d.distTable, &distBits);
  if (r != HUFF_OK) {
    ReleaseInflateTables();
    return r;
  }
  return DecodeWithTables(litBits, distBits);
}

int InflateBlock(int* lastBlock) {
  *lastBlock = (int)TakeBits(1);
  switch (TakeBits(2)) {
    case 0:
      return InflateStored();
    case 1:
      return InflateFixed();
    case 2:
      return InflateDynamic();
    default:
      return INFLATE_BAD_BLOCK_TYPE;
  }
}

int Inflate() {
  InflateDecoder& d = inflateDecoder;
  ReleaseInflateTables();  // left by a stream that an unwind abandoned
  d.windowPos = 0;
  d.bitBuf = 0;
  d.bitCount = 0;
  d.overrunBits = 0;
  int last;
  do {
    int r = InflateBlock(&last);
    // A cut-off stream is bad data, whatever its garbage tail looked like.
    if (InputOverrun(d.bitCount)) return INFLATE_BAD_DATA;
    if (r != INFLATE_OK) return r;
  } while (!last);
  if (FlushWindow(d.windowPos)) return INFLATE_BAD_DATA;
  return INFLATE_OK;
}
