// Raw deflate (RFC 1951) decoder. Pulls bytes through NextInputByte and
// pushes full 2048-byte output buffers through FlushOutputBuffer; whether
// those come from and go to a file or memory is the input reader's and the
// member output's business.
#pragma once

#include <stdint.h>

enum { INFLATE_OK = 0, INFLATE_BAD_DATA = 1, INFLATE_BAD_BLOCK_TYPE = 2, INFLATE_NO_MEMORY = 3 };
enum { WINDOW_SIZE = 32768, SLIDE_WINDOW_ALLOC = 32776 };
enum { LIT_LOOKUP_BITS = 9, DIST_LOOKUP_BITS = 6 };

extern uint8_t* slideWindow;  // taken at start-up, never cleared between streams

int Inflate();
