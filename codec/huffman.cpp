#include "codec/huffman.h"

#include "platform/platform.h"
#include "startup/errors.h"

// One zero-filled block of 2^width + 1 entries: the header entry, then the
// table proper. Appended to the build's list; on failure the whole list goes
// and the run (or, while resources are unpacked, the program) ends.
static HuffEntry* NewTable(int width, HuffEntry** first, HuffEntry** last) {
  HuffEntry* block = (HuffEntry*)LocalAlloc(LMEM_ZEROINIT, ((1u << width) + 1) * sizeof(HuffEntry));
  if (!block) {
    FreeHuffTable(*first);
    FatalMessage(kNotEnoughMemory);
  }
  HuffEntry* table = block + 1;
  if (*last)
    (*last)[-1].nextTable = table;
  else
    *first = table;
  *last = table;
  return table;
}

int BuildHuffTable(const uint16_t* lengths, uint16_t count, uint16_t simpleCount,
                   const uint16_t* bases, const uint16_t* extraBits, HuffTable* table,
                   int* lookupBits) {
  // Codes per length; 16 is counted so that no caller's value overruns.
  unsigned c[17];
  for (int L = 0; L <= 16; L++) c[L] = 0;
  for (unsigned i = 0; i < count; i++) c[lengths[i]]++;
  if (c[0] == count) {
    *table = 0;
    *lookupBits = 0;
    return HUFF_OK;
  }

  int minLen = 1;
  while (c[minLen] == 0) minLen++;
  int maxLen = 16;
  while (c[maxLen] == 0) maxLen--;
  int l = *lookupBits;
  if (l < minLen) l = minLen;
  if (l > maxLen) l = maxLen;
  *lookupBits = l;

  // Count the code space used; what is left over at the longest length is
  // filled with spare codes that decode as invalid.
  int y = 1 << minLen;
  for (int L = minLen; L < maxLen; L++) {
    y -= (int)c[L];
    if (y < 0) return HUFF_OVERSUBSCRIBED;
    y <<= 1;
  }
  y -= (int)c[maxLen];
  if (y < 0) return HUFF_OVERSUBSCRIBED;
  c[maxLen] += (unsigned)y;

  // Symbols in code order: by length, then by symbol number.
  unsigned start[17];
  start[1] = 0;
  for (int L = 1; L < maxLen; L++) start[L + 1] = start[L] + c[L];
  uint16_t values[HUFF_MAX_SYMBOLS];
  unsigned valueCount = 0;
  for (unsigned i = 0; i < count; i++) {
    unsigned L = lengths[i];
    if (L) {
      values[start[L]++] = (uint16_t)i;
      valueCount++;
    }
  }

  HuffEntry* first = 0;
  HuffEntry* last = 0;
  HuffEntry* levelTable[HUFF_MAX_BITS + 1];
  unsigned levelSize[HUFF_MAX_BITS + 1];
  unsigned levelPrefix[HUFF_MAX_BITS + 1];
  int level = -1;
  int w = -l;           // code bits taken by the levels above the current one
  unsigned code = 0;    // current code, bit-reversed
  unsigned p = 0;       // next index into values
  for (int k = minLen; k <= maxLen; k++) {
    for (unsigned left = c[k]; left > 0; left--) {
      // Open tables until the current code ends inside the current one.
      while (k > w + l) {
        level++;
        w += l;
        int limit = maxLen - w < l ? maxLen - w : l;
        int n = k - w;
        unsigned f = 1u << n;
        if (n > limit) {
          // No code under this prefix ends within l more bits: the table
          // is all links, l wide. (Only narrow requested widths get here.)
          n = limit;
        } else if (f > left) {
          // Not enough codes of this length to fill n bits: widen while
          // the longer codes under this prefix need it, up to limit.
          f -= left;
          int kk = k;
          if (n < limit) {
            while (++n < limit) {
              f <<= 1;
              if (f <= c[++kk]) break;
              f -= c[kk];
            }
          }
        }
        HuffEntry* t = NewTable(n, &first, &last);
        levelTable[level] = t;
        levelSize[level] = 1u << n;
        levelPrefix[level] = code & ((1u << w) - 1);
        if (level > 0) {
          HuffEntry* link = &levelTable[level - 1][(code >> (w - l)) & ((1u << l) - 1)];
          link->op = (uint8_t)(16 + n);
          link->nbits = (uint8_t)l;
          link->subTable = t;
        }
      }

      HuffEntry e;
      e.nbits = (uint8_t)(k - w);
      e.subTable = 0;
      if (p >= valueCount) {
        e.op = OP_INVALID;
      } else {
        unsigned symbol = values[p++];
        if (symbol < simpleCount) {
          e.op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
          e.val = (uint16_t)symbol;
        } else {
          e.op = (uint8_t)extraBits[symbol - simpleCount];
          e.val = bases[symbol - simpleCount];
        }
      }
      HuffEntry* t = levelTable[level];
      for (unsigned j = code >> w; j < levelSize[level]; j += 1u << (k - w)) t[j] = e;

      // Next code of length k, counting in bit-reversed order.
      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code |= bit;

      // Back out of the tables whose prefix the code has left.
      while ((code & ((1u << w) - 1)) != levelPrefix[level]) {
        level--;
        w -= l;
      }
    }
  }

  *table = first;
  return (y != 0 && maxLen != 1) ? HUFF_INCOMPLETE : HUFF_OK;
}

int FreeHuffTable(HuffTable table) {
  while (table) {
    HuffEntry* next = table[-1].nextTable;
    LocalFree(table - 1);
    table = next;
  }
  return 0;
}
