// Member data, one byte at a time, from a refilled 2048-byte buffer that never
// reads past the member's compressed size, decrypts in place and crosses the
// volumes of a spanned set; or from a memory range in memory mode.
#pragma once

#include <stdint.h>

int NextInputByte(uint16_t* cell);  // 8 with a byte in *cell, 0 at the end
int RefillInput();
void ReadMemberName(uint32_t length, char* buffer);
// Moves `file` (an HFILE) to the absolute offset; true when it stands there.
// Offsets are unsigned: a file may be up to 4 GiB less one byte long.
bool SeekTo(int file, uint32_t offset);
void PromptForDisk(uint16_t n, uint32_t exeName);  // n 0: the last disk
uint16_t VolumeNumber(const char* drive);          // 0xFFFF: no disk of a set
