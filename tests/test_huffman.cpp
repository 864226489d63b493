// Lookup tables built from code lengths: their results, their shapes, and
// that every bit pattern leads to the symbol whose canonical code starts it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/huffman.h"
#include "codec/inflate.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "tests/support.h"

namespace {

// Reverses the low `length` bits, turning a canonical code (first bit highest) into stream order
// (first bit lowest) for indexing the tables; code 0b110 with length 3 gives 0b011.
unsigned Reverse(unsigned code, int length) {
  unsigned r = 0;
  for (int i = 0; i < length; i++) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

// Follows the table with the stream bits in `bits` (first bit lowest), as
// the decoder does. Returns the final entry; *used: bits consumed.
const HuffEntry* Walk(HuffTable table, int width, unsigned bits, int* used) {
  // The first-level table has 2^width entries and is indexed by the low width bits of the stream.
  const HuffEntry* e = &table[bits & ((1u << width) - 1)];
  *used = 0;
  // Entries whose op lies above OP_LITERAL, other than OP_INVALID, are links to sub-tables; the
  // loop follows them until it reaches a symbol or an invalid entry.
  while (e->op > OP_LITERAL && e->op != OP_INVALID) {
    // A link's nbits are the bits its own level takes, so they are shifted off before the
    // sub-table is indexed by the bits after them.
    bits >>= e->nbits;
    *used += e->nbits;
    // The link's op carries the sub-table's index width: op 17 means a 1-bit sub-table of two
    // entries, op 18 a 2-bit one of four.
    int n = e->op - 16;
    e = &e->subTable[bits & ((1u << n) - 1)];
  }
  *used += e->nbits;
  return e;
}

// One build's outcome: the return code, the table and width written back, and how many live blocks
// the build left behind.
struct Built {
  int result;
  HuffTable table;
  int width;
  long allocations;
};

Built Build(const std::vector<uint16_t>& lengths, uint16_t simpleCount, const uint16_t* bases,
            const uint16_t* extra, int width) {
  Built b;
  // Counting live blocks around the call gives the blocks the new table still holds, which the
  // tests compare with one block per table and sub-table.
  long before = HostLiveLocalBlocks();
  b.table = (HuffTable)(uintptr_t)0x1;  // must stay untouched unless written
  // width goes in as the requested width and comes back as the width the table was actually built
  // with.
  b.width = width;
  b.result = BuildHuffTable(lengths.data(), (uint16_t)lengths.size(), simpleCount, bases, extra, &b.table,
                            &b.width);
  b.allocations = HostLiveLocalBlocks() - before;
  return b;
}

// Checks every pattern of maxLen bits against the code set: the symbol whose
// code is a prefix of it, with the right op and val, or an invalid entry
// when no code is.
void ExpectDecodesEverything(const std::vector<uint16_t>& lengths, uint16_t simpleCount, const uint16_t* bases,
                             const uint16_t* extra, HuffTable table, int width, const std::string& what) {
  // CanonicalCodes gives each symbol's code with its first bit highest; symbols of length 0 are
  // skipped below.
  std::vector<unsigned> codes = CanonicalCodes(lengths);
  int maxLen = 0;
  for (uint16_t l : lengths) maxLen = l > maxLen ? l : maxLen;
  // owner maps each maxLen-bit stream pattern to the symbol whose code it starts with, or -1 when
  // none does.
  std::vector<int> owner(1u << maxLen, -1);
  for (size_t s = 0; s < lengths.size(); s++) {
    int l = lengths[s];
    if (!l) continue;
    unsigned r = Reverse(codes[s], l);
    // A code of length l fixes the low l bits of the pattern and leaves the rest free, so it owns
    // 2^(maxLen-l) patterns; with maxLen 3 and the 1-bit code 1, those are 1, 3, 5 and 7.
    for (unsigned hi = 0; hi < (1u << (maxLen - l)); hi++) owner[r | (hi << l)] = (int)s;
  }
  int mismatches = 0;
  // Reporting stops after five mismatches so that one broken table does not flood the output.
  for (unsigned p = 0; p < owner.size() && mismatches < 5; p++) {
    int used = 0;
    const HuffEntry* e = Walk(table, width, p, &used);
    int s = owner[p];
    if (s < 0) {
      if (e->op != OP_INVALID) {
        ADD_FAILURE() << what << ": pattern " << p << " should be invalid, op " << (int)e->op;
        mismatches++;
      }
      continue;
    }
    unsigned wantOp, wantVal;
    // Symbols below simpleCount carry themselves, as a literal below 256 and end-of-block from 256
    // on; the rest take their op from the low byte of extra and their val from bases, both indexed
    // from simpleCount.
    if (s < simpleCount) {
      wantOp = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
      wantVal = (unsigned)s;
    } else {
      wantOp = extra[s - simpleCount] & 0xFF;
      wantVal = bases[s - simpleCount];
    }
    // An expected op of OP_INVALID, which extra may give, skips the val check but still needs the
    // op and the consumed length to match.
    if (e->op != wantOp || (wantOp != OP_INVALID && e->val != wantVal) || used != lengths[s]) {
      ADD_FAILURE() << what << ": pattern " << p << " symbol " << s << " gives op " << (int)e->op << " val "
                    << e->val << " after " << used << " bits, want op " << wantOp << " val " << wantVal
                    << " after " << lengths[s];
      mismatches++;
    }
  }
}

// A random prefix code over `count` symbols: a random binary tree with
// `leaves` leaves no deeper than maxDepth, dealt to random symbols.
std::vector<uint16_t> RandomLengths(std::mt19937& rng, int count, int leaves, int maxDepth) {
  // Starts from one leaf at depth 0 and keeps splitting a random leaf into two one level deeper,
  // so the depths form a full tree and thus a complete code; {0} splits to {1, 1}, and splitting
  // the first then gives {2, 1, 2}.
  std::vector<int> depths{0};
  while ((int)depths.size() < leaves) {
    size_t i = rng() % depths.size();
    // Leaves at maxDepth cannot split; once none can, the loop stops with fewer than `leaves`
    // leaves, as with maxDepth 1, where only two exist.
    if (depths[i] >= maxDepth) {
      bool any = false;
      for (int d : depths) any |= d < maxDepth;
      if (!any) break;
      continue;
    }
    depths[i]++;
    depths.push_back(depths[i]);
  }
  std::vector<uint16_t> lengths(count, 0);
  std::vector<int> symbols(count);
  for (int i = 0; i < count; i++) symbols[i] = i;
  std::shuffle(symbols.begin(), symbols.end(), rng);
  // Needs no more leaves than symbols; the shuffled symbols receive the depths and every other
  // symbol keeps length 0.
  for (size_t i = 0; i < depths.size(); i++) lengths[symbols[i]] = (uint16_t)depths[i];
  return lengths;
}

std::vector<uint16_t> FixedLiteralLengths() {
  std::vector<uint16_t> l(288);
  // The fixed literal/length code of deflate: 0-143 get 8 bits, 144-255 get 9, 256-279 get 7 and
  // 280-287 get 8.
  for (int i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return l;
}

}  // namespace

// requested is the width asked for, result the expected return code, and entries the expected
// first-level entries in index order.
struct SmallCase {
  const char* name;
  std::vector<uint16_t> lengths;
  int requested;
  int result;
  int width;  // -1: no table expected
  // First-level entries as op/nbits/val; op 99 entries ignore val.
  std::vector<std::vector<int>> entries;
};

TEST(HuffmanBuild, SmallSets) {
  // For "lengths 1 and 2" symbol 0 has code 0 and symbol 1 code 10, reversed 01; patterns 0 and 2
  // give symbol 0 after 1 bit, pattern 1 gives symbol 1 after 2, and pattern 3, code 11, is unused
  // and so invalid.
  const std::vector<SmallCase> cases = {
      {"all lengths zero", {0, 0, 0}, 7, HUFF_OK, -1, {}},
      {"one code of length 1", {0, 1, 0}, 7, HUFF_OK, 1, {{16, 1, 1}, {99, 1, 0}}},
      {"three codes of length 1", {1, 1, 1}, 7, HUFF_OVERSUBSCRIBED, -1, {}},
      {"lengths 1 and 2", {1, 2}, 7, HUFF_INCOMPLETE, 2, {{16, 1, 0}, {16, 2, 1}, {16, 1, 0}, {99, 2, 0}}},
      {"lengths 1, 2, 2", {1, 2, 2}, 7, HUFF_OK, 2, {{16, 1, 0}, {16, 2, 1}, {16, 1, 0}, {16, 2, 2}}},
      {"width raised to the shortest code", {2, 2, 2, 2}, 1, HUFF_OK, 2, {{16, 2, 0}, {16, 2, 2}, {16, 2, 1}, {16, 2, 3}}},
      {"over-subscribed at a longer length", {1, 2, 3, 3, 3}, 7, HUFF_OVERSUBSCRIBED, -1, {}},
      {"single length-2 code is incomplete", {2}, 7, HUFF_INCOMPLETE, 2, {{16, 2, 0}, {99, 2, 0}, {99, 2, 0}, {99, 2, 0}}},
  };
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(c.name);
    long before = HostLiveLocalBlocks();
    // With simpleCount equal to the number of symbols every symbol is a literal, so no bases or
    // extra are needed.
    Built b = Build(c.lengths, (uint16_t)c.lengths.size(), nullptr, nullptr, c.requested);
    EXPECT_EQ(b.result, c.result);
    // An over-subscribed set must fail before anything is written or allocated.
    if (c.result == HUFF_OVERSUBSCRIBED) {
      EXPECT_EQ(b.table, (HuffTable)(uintptr_t)0x1) << "table written on over-subscribed lengths";
      EXPECT_EQ(b.allocations, 0);
      continue;
    }
    // A set with no codes is accepted with a null table and width 0.
    if (c.width < 0) {
      EXPECT_EQ(b.table, nullptr);
      EXPECT_EQ(b.width, 0);
      EXPECT_EQ(b.allocations, 0);
      continue;
    }
    ASSERT_NE(b.table, nullptr);
    EXPECT_EQ(b.width, c.width);
    // A single block: codes no longer than the width need no sub-tables.
    EXPECT_EQ(b.allocations, 1);
    for (size_t i = 0; i < c.entries.size(); i++) {
      SCOPED_TRACE("entry " + std::to_string(i));
      EXPECT_EQ(b.table[i].op, c.entries[i][0]);
      EXPECT_EQ(b.table[i].nbits, c.entries[i][1]);
      if (c.entries[i][0] != OP_INVALID) {
        EXPECT_EQ(b.table[i].val, c.entries[i][2]);
      }
    }
    // Freeing returns 0 and gives back every block counted at the start of the case.
    EXPECT_EQ(FreeHuffTable(b.table), 0);
    EXPECT_EQ(HostLiveLocalBlocks(), before);
  }
  // FreeHuffTable also takes a null table and reports 0.
  EXPECT_EQ(FreeHuffTable(nullptr), 0);
}

TEST(HuffmanBuild, RequestedWidthIsCappedByLongestCode) {
  // 32 codes of length 5 asked for with width 9: one 5-bit table.
  std::vector<uint16_t> lengths(32, 5);
  Built b = Build(lengths, 32, nullptr, nullptr, 9);
  EXPECT_EQ(b.result, HUFF_OK);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.allocations, 1);
  ExpectDecodesEverything(lengths, 32, nullptr, nullptr, b.table, b.width, "32 x 5");
  FreeHuffTable(b.table);
}

TEST(HuffmanBuild, FixedLiteralLengthTableShape) {
  std::vector<uint16_t> lengths = FixedLiteralLengths();
  long before = HostLiveLocalBlocks();
  // simpleCount 257 makes 0-255 literals and 256 end-of-block; 257-287 take LengthBase and
  // LengthExtra from index 0.
  Built b = Build(lengths, 257, LengthBase, LengthExtra, 7);
  ASSERT_EQ(b.result, HUFF_OK);
  EXPECT_EQ(b.width, 7);
  // 105 blocks: the first-level table plus the 76 one-bit and 28 two-bit sub-tables counted below.
  EXPECT_EQ(b.allocations, 105);

  // The 24 seven-bit codes are direct entries; the 152 eight-bit codes share 76 seven-bit
  // prefixes, two each, hence 1-bit sub-tables; the 112 nine-bit codes share 28 prefixes, four
  // each, hence 2-bit sub-tables.
  int links1 = 0, links2 = 0, direct = 0;
  for (int i = 0; i < 128; i++) {
    const HuffEntry& e = b.table[i];
    if (e.op == 17) {
      links1++;
      EXPECT_EQ(e.nbits, 7);
    } else if (e.op == 18) {
      links2++;
      EXPECT_EQ(e.nbits, 7);
    } else {
      direct++;
      EXPECT_EQ(e.nbits, 7);
    }
  }
  EXPECT_EQ(direct, 24);  // symbols 256..279
  EXPECT_EQ(links1, 76);
  EXPECT_EQ(links2, 28);
  EXPECT_EQ(b.table[0].op, OP_END_OF_BLOCK);  // 256 has the all-zero 7-bit code
  EXPECT_EQ(b.table[0].val, 256);

  // 286 and 287 (codes 11000110 and 11000111) are invalid through extra 99.
  for (unsigned code : {0xC6u, 0xC7u}) {
    int used = 0;
    // Reversed into stream order as Walk expects, so the 8 bits pass through the 7-bit prefix's
    // link into its 1-bit sub-table.
    EXPECT_EQ(Walk(b.table, 7, Reverse(code, 8), &used)->op, OP_INVALID) << code;
  }
  ExpectDecodesEverything(lengths, 257, LengthBase, LengthExtra, b.table, b.width, "fixed literal/length");

  FreeHuffTable(b.table);
  EXPECT_EQ(HostLiveLocalBlocks(), before) << "not every sub-table was released";
}

TEST(HuffmanBuild, FixedDistanceTableIsIncompleteWithTwoInvalidEntries) {
  // Thirty 5-bit codes fill 30 of the 32 patterns; codes 11110 and 11111 stay unused, and reversed
  // these are indices 15 and 31.
  std::vector<uint16_t> lengths(30, 5);
  Built b = Build(lengths, 0, DistBase, DistExtra, 5);
  EXPECT_EQ(b.result, HUFF_INCOMPLETE);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.allocations, 1);
  for (int i = 0; i < 32; i++) {
    SCOPED_TRACE(i);
    const HuffEntry& e = b.table[i];
    if (i == 15 || i == 31) {
      EXPECT_EQ(e.op, OP_INVALID);
      continue;
    }
    // With every length equal, symbol i has canonical code i, so reversing an index gives its
    // symbol; index 2, 00010, reverses to symbol 8.
    int symbol = (int)Reverse((unsigned)i, 5);
    // simpleCount 0 makes every symbol take its op from DistExtra and its val from DistBase.
    EXPECT_EQ(e.op, DistExtra[symbol]);
    EXPECT_EQ(e.val, DistBase[symbol]);
    EXPECT_EQ(e.nbits, 5);
  }
  FreeHuffTable(b.table);
}

TEST(HuffmanBuild, CodeLengthSymbolsAreAllSimple) {
  // 19 symbols with simpleCount 19: 16, 17 and 18 carry themselves too.
  std::vector<uint16_t> lengths = {2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 3, 2};
  // Symbols 0, 16 and 18 get 2 bits and 8 and 17 get 3, a complete code (three quarters plus two
  // eighths), so the width drops from the requested 7 to the longest length, 3.
  Built b = Build(lengths, 19, nullptr, nullptr, 7);
  ASSERT_EQ(b.result, HUFF_OK);
  EXPECT_EQ(b.width, 3);
  // All eight first-level entries are literals, since every symbol is below simpleCount and below
  // 256.
  for (int i = 0; i < 8; i++) EXPECT_EQ(b.table[i].op, OP_LITERAL) << i;
  ExpectDecodesEverything(lengths, 19, nullptr, nullptr, b.table, b.width, "code-length code");
  FreeHuffTable(b.table);
}

TEST(HuffmanBuild, RandomCodesDecodeAtEveryWidth) {
  std::mt19937 rng(12345);
  // bases start at 1000 so that vals differ from symbol numbers; extra gives ops 0 to 13.
  uint16_t bases[288], extra[288];
  for (int i = 0; i < 288; i++) {
    bases[i] = (uint16_t)(1000 + i);
    extra[i] = (uint16_t)(i % 14);
  }
  long before = HostLiveLocalBlocks();
  for (int round = 0; round < 60; round++) {
    // count ranges over 2-288 and leaves over 2-count, so the leaves always fit the symbols;
    // maxDepth ranges over 1-15.
    int count = 2 + (int)(rng() % 287);
    int leaves = 2 + (int)(rng() % (count - 1));
    int maxDepth = 1 + (int)(rng() % 15);
    std::vector<uint16_t> lengths = RandomLengths(rng, count, leaves, maxDepth);
    // Every third round loses up to three codes (a repeated index drops fewer), which can leave
    // the code incomplete.
    bool incomplete = round % 3 == 2;
    if (incomplete) {
      // Drop a few codes: spare codes must come out invalid.
      for (int i = 0; i < 3; i++) lengths[rng() % count] = 0;
    }
    // simpleCount ranges over 0-count, so some rounds have no simple symbols and some have only
    // simple ones.
    uint16_t simpleCount = (uint16_t)(rng() % (count + 1));
    // Widths 1, 3, 5, 7 and 9 lie below and above the code lengths, exercising both sub-table
    // links and width capping.
    for (int width = 1; width <= 9; width += 2) {
      std::string what = "round " + std::to_string(round) + " width " + std::to_string(width);
      Built b = Build(lengths, simpleCount, bases, extra, width);
      if (b.table == nullptr) {
        // Dropping codes can leave no code at all.
        EXPECT_EQ(b.result, HUFF_OK) << what;
        continue;
      }
      // Any result up to HUFF_INCOMPLETE passes, since dropped codes make incomplete sets.
      ASSERT_LE(b.result, HUFF_INCOMPLETE) << what;
      ExpectDecodesEverything(lengths, simpleCount, bases, extra, b.table, b.width, what);
      FreeHuffTable(b.table);
    }
  }
  // Every table built in every round must have been freed.
  EXPECT_EQ(HostLiveLocalBlocks(), before);
}

TEST(HuffmanBuild, OutOfMemoryReleasesPartialTablesAndUnwinds) {
  std::vector<uint16_t> lengths = FixedLiteralLengths();
  // The fixed table needs 105 blocks, so each limit up to 104 fails somewhere, 104 at the very
  // last sub-table, while 105 succeeds.
  for (long allowed : {0L, 1L, 60L, 104L, 105L}) {
    SCOPED_TRACE(allowed);
    HostResetBoxes();
    long before = HostLiveLocalBlocks();
    HuffTable table = nullptr;
    int width = 7;
    // Starts at -1 so that a build which never returns leaves it unchanged.
    volatile int result = -1;
    HostFailAllocationsAfter(allowed);
    int code = (int)Unwound(
        [&] { result = BuildHuffTable(lengths.data(), 288, 257, LengthBase, LengthExtra, &table, &width); });
    // Passing -1 lifts the limit before the checks and the next round.
    HostFailAllocationsAfter(-1);
    // With enough blocks the build returns normally, holds exactly 105 blocks and shows no message
    // box.
    if (allowed >= 105) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(result, HUFF_OK);
      EXPECT_EQ(HostLiveLocalBlocks() - before, 105);
      EXPECT_TRUE(HostBoxesShown().empty());
      FreeHuffTable(table);
      continue;
    }
    // Otherwise the build must unwind with UNWIND_FAILED without returning, leave table null,
    // release every partial block and show one out-of-memory box.
    EXPECT_EQ(code, UNWIND_FAILED);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(HostLiveLocalBlocks(), before);
    ASSERT_EQ(HostBoxesShown().size(), 1u);
    EXPECT_EQ(HostBoxesShown()[0].text, "not enough memory");
  }
  HostResetBoxes();
}
