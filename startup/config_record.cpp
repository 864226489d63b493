// The configuration record, in initialised data at a fixed place in the
// image. It lives in a file of its own so that no code that reads it can see
// its initial values: the builder patches them in the file afterwards. The
// program only reads it, so it goes with the read-only data: a section of
// its own would take a whole 512-byte block of the file for 64 bytes.
#include "startup/layout.h"

#if defined(_WIN32) && !defined(TARVEX_TOOL)
__attribute__((used, section(".rdata")))
#elif defined(_WIN32)
// The native tools for Windows read other files' records into it.
__attribute__((used, section(".data")))
#endif
SfxConfigRecord sfxConfig = {
    {0x4B, 0x51, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02}, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0, 0};
