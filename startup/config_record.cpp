// The configuration record, in initialised data at a fixed place in the
// image. It lives in a file of its own so that no code that reads it can see
// its initial values: the builder patches them in the file afterwards.
#include "startup/layout.h"

#if defined(_WIN32)
__attribute__((used, section(".data")))
#endif
SfxConfigRecord sfxConfig = {
    {0x4B, 0x51, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02}, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0, 0};
