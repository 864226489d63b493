// Canonical Huffman codes (RFC 1951, 3.2.2) turned into multi-level lookup
// tables. A table is indexed with the next bits of the stream, the first bit
// received being the least significant bit of the index, so codes are stored
// bit-reversed. Codes longer than the first level continue in sub-tables.
#pragma once

#include <stdint.h>

enum { HUFF_OK = 0, HUFF_INCOMPLETE = 1, HUFF_OVERSUBSCRIBED = 2, HUFF_NO_MEMORY = 3 };

// What an entry means (its op):
//   0..13  a length or distance symbol whose base is in val; op extra bits
//          follow the code in the stream
//   15     end of block
//   16     a symbol below 256 (a literal, or a code-length symbol) in val
//   16+n   a link: the code goes on in subTable, indexed with n more bits
//   99     no code leads here (or the symbol must not occur)
enum { OP_END_OF_BLOCK = 15, OP_LITERAL = 16, OP_INVALID = 99 };

enum { HUFF_MAX_BITS = 15, HUFF_MAX_SYMBOLS = 288 };

struct HuffEntry {
  uint8_t op;
  uint8_t nbits;  // bits consumed at this level (a link: its table's width)
  union {
    uint16_t val;
    HuffEntry* subTable;
    HuffEntry* nextTable;  // only in the header entry ahead of each table
  };
};

// A reference to a first-level table: its first entry, just after the header
// entry. Every table of one build hangs off that header, in allocation order.
typedef HuffEntry* HuffTable;

// lengths[0..count-1]: code length per symbol (0: no code). Symbols below
// simpleCount carry themselves in val (op 16 below 256, else 15); the others
// take val and op from bases/extraBits[symbol - simpleCount].
// *lookupBits: requested first-level width in, the width used out.
// An all-zero set gives HUFF_OK and no table. Over-subscribed sets allocate
// nothing. Out of memory does not return: it shows a box and unwinds.
int BuildHuffTable(const uint16_t* lengths, uint16_t count, uint16_t simpleCount,
                   const uint16_t* bases, const uint16_t* extraBits, HuffTable* table,
                   int* lookupBits);
int FreeHuffTable(HuffTable table);
