// The message catalogue: 60 texts and the main dialog template, stored
// deflate-packed in the image and unpacked once at start-up; the password
// dialog template, packed the same way and unpacked for each prompt.
#pragma once

#include <stdint.h>

enum { CATALOGUE_BLOCK = 5619, CATALOGUE_ENTRIES = 61, MAIN_TEMPLATE_INDEX = 60 };
// Texts beyond the original 52: the switches' help, the refused folder
// variable, and the lines of a log.
enum {
  MSG_SWITCHES = 52,
  MSG_FOLDER_VARIABLE = 53,
  MSG_LOG_WRITTEN = 54,
  MSG_LOG_REPLACED = 55,
  MSG_LOG_KEPT = 56,
  MSG_LOG_STARTED = 57,
  MSG_LOG_COMMAND_EXIT = 58,
  MSG_LOG_EXIT = 59,
};
enum { PASSWORD_TEMPLATE_BLOCK = 600 };
// The run driver hands the dialog manager a copy of this many bytes taken
// from the main template's start; the generator keeps it inside the block.
enum { MAIN_TEMPLATE_COPY = 1024 };
// The last two bytes of the work buffer are guard bytes: an unpacked
// catalogue that reaches them is damaged.
enum { CATALOGUE_GUARD_1 = 0xDE, CATALOGUE_GUARD_2 = 0xAD };

// Generated at build time (startup/catalogue/packed.cpp).
// 16 bits each: every offset lies inside the 5619-byte block.
extern const uint16_t kCatalogueOffsets[CATALOGUE_ENTRIES];
extern const uint32_t kUnpackedCatalogueSize;  // texts + main template
extern const uint8_t kPackedCatalogue[];
extern const uint32_t kPackedCatalogueSize;
extern const uint32_t kPasswordTemplateSize;  // unpacked
extern const uint8_t kPackedPasswordTemplate[];
extern const uint32_t kPackedPasswordTemplateSize;

extern char* catalogueBlock;  // 5619 bytes once unpacked

// Unpacks the stub's own catalogue into catalogueBlock; returns normally or
// ends in HeaderCorrupt.
void UnpackCatalogue();
// The same from a given packed stream (the stub passes its own).
void UnpackCatalogueFrom(const uint8_t* packed, uint32_t packedSize);
const char* MessageText(int index);

// Memory-mode unpacking into a destination of destSize bytes; the output
// never passes the destination's end. Returns the number of bytes unpacked,
// or -1 when the decoder found the stream damaged (which includes a stream
// that would not fit the destination).
int32_t UnpackInMemory(const uint8_t* packed, uint32_t packedSize, uint8_t* dest, uint32_t destSize);
