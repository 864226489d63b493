// Raw deflate (RFC 1951) decoder. Pulls bytes through NextInputByte and
// pushes full output buffers (blocks for a member, 2048 bytes in memory
// mode) through FlushOutputBuffer; whether those come from and go to a file
// or memory is the input reader's and the member output's business.
#pragma once

#include <stdint.h>

#include "codec/huffman.h"

enum { INFLATE_OK = 0, INFLATE_BAD_DATA = 1, INFLATE_BAD_BLOCK_TYPE = 2, INFLATE_NO_MEMORY = 3 };
enum { WINDOW_SIZE = 32768, SLIDE_WINDOW_ALLOC = 32776 };
enum { LIT_LOOKUP_BITS = 9, DIST_LOOKUP_BITS = 6 };

extern uint8_t* slideWindow;  // taken at start-up, never cleared between streams

// Builds other than the stub (the host tools, the tests, the fuzzers) have
// no size limit: on a 64-bit machine they decode codes with a faster path
// of their own, over tables of their own. Switched off, they decode as the
// stub does, which is how the tests reach the stub's path too.
#if (!defined(_WIN32) || defined(TARVEX_TOOL)) && UINTPTR_MAX > 0xFFFFFFFFu
#define INFLATE_FAST_PATH 1
extern bool inflateFastPath;  // true unless a test switches it off
#else
#define INFLATE_FAST_PATH 0
#endif

// The decoder's state between blocks of one stream.
struct InflateDecoder {
  uint16_t windowPos;  // next write position in slideWindow, 0..32768
  uint32_t bitBuf;     // fetched bits not yet consumed; the next one is bit 0
  uint16_t bitCount;
  uint16_t inputCell;  // where NextInputByte delivers the next byte
  // Bits fetched after the input ran out (the last byte repeated). They may
  // fill a table index ahead of the stream's end, but consuming one means
  // the stream is cut short: the decode then ends with INFLATE_BAD_DATA.
  uint32_t overrunBits;
  // The tables of the block being decoded, so that a block abandoned by an
  // unwind (write error, abort, out of memory) does not keep them: the next
  // Inflate, or ReleaseInflateTables, frees them.
  HuffTable litTable;
  HuffTable distTable;
};

extern InflateDecoder inflateDecoder;

extern const uint8_t CodeLengthOrder[19];
extern const uint16_t LengthBase[31];
extern const uint16_t LengthExtra[31];
extern const uint16_t DistBase[30];
extern const uint16_t DistExtra[30];
extern const uint16_t BitMask[17];

// Decodes one whole stream. In memory mode the output never passes
// memoryOutputEnd: a stream that would go further ends with INFLATE_BAD_DATA
// after filling the block up to that end.
int Inflate();
void ReleaseInflateTables();

int InflateBlock(int* lastBlock);
int InflateStored();
int InflateFixed();
int InflateDynamic();
int InflateCodes(HuffTable lit, HuffTable dist, int litBits, int distBits);
int FlushWindow(uint32_t count);  // nonzero: memory-mode destination full
