// CRC-32 as ZIP uses it: reflected polynomial, register preset to all ones
// by the caller, result complemented by the caller.
#pragma once

#include <stdint.h>

enum : uint32_t { CRC32_POLYNOMIAL = 0xEDB88320u };

extern uint32_t Crc32Table[256];
extern uint32_t crcRegister;

uint32_t Crc32TableEntry(unsigned index);
void BuildCrc32Table();
void Crc32Update(const uint8_t* data, uint32_t count);
