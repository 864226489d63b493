// What the builder and the native tools know about a self-extractor file:
// little-endian fields, the PE32 headers of the stub, the configuration
// record inside the stub image, and the image checksum.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "builder/common/file_io.h"  // the files these describe are read with it
#include "startup/layout.h"

static const uint8_t kRecordSignature[CONFIG_SIGNATURE_SIZE] = {0x4B, 0x51, 0x56, 0x01,
                                                                0x73, 0x66, 0x78, 0x02};
static const char kPayloadSectionName[8] = {'_', 't', 'a', 'r', 'v', 'e', 'x', '_'};
enum : uint32_t { PAYLOAD_SECTION_CHARACTERISTICS = 0xE2000040u };

// Offsets of the record's fields from the record's first byte.
enum {
  RECORD_IMAGE_CRC = 0x08,
  RECORD_FIRST_LOCAL_HEADER = 0x0C,
  RECORD_STRING_BLOCK = 0x10,
  RECORD_END_RECORD = 0x14,
  RECORD_TOTAL_SIZE = 0x18,
  RECORD_FLAGS = 0x1C,
  RECORD_COMPLETE_MARK = 0x2A,
  RECORD_RESERVED_EIGHT = 0x2C,
  RECORD_ENTRY_POINT = 0x36,
  RECORD_SIZE = 58,
};

// The builder's default flags word: header-skipping self-check plus the two
// bits that have no effect but are customarily set.
enum : uint32_t { SFX_DEFAULT_FLAGS = 0x00000828u };

// The longest payload strings the stub holds, in bytes without the NUL.
enum {
  FOLDER_TEXT_MAX = 260,
  RUN_TEXT_MAX = 260,
  STARTUP_TEXT_MAX = 513,
  CAPTION_TEXT_MAX = 64,
  INFO_TEXT_MAX = 511,
};

uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);

struct PeSection {
  char name[9];
  uint32_t headerOffset;  // file offset of this section's 40-byte header
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawOffset;
  uint32_t characteristics;
};

struct PeImage {
  uint32_t lfanew;
  uint32_t optionalHeader;  // file offset of the optional header
  uint32_t sectionTable;    // file offset of the first section header
  uint16_t sectionCount;
  uint32_t entryPoint;
  uint32_t fileAlignment;
  uint32_t sectionAlignment;
  uint32_t sizeOfHeaders;
  uint32_t sizeOfImage;
  uint32_t imageEnd;      // end of the last section's raw data (at least the headers)
  uint32_t headersRoom;   // first byte no header may reach: first raw data or SizeOfHeaders
  std::vector<PeSection> sections;
};

// Offsets inside the PE headers.
enum {
  PE_FILE_HEADER = 4,                 // from e_lfanew
  PE_NUMBER_OF_SECTIONS = 6,          // from e_lfanew
  PE_TIME_DATE_STAMP = 8,             // from e_lfanew
  PE_SIZE_OF_OPTIONAL_HEADER = 20,    // from e_lfanew
  PE_OPTIONAL_HEADER = 24,            // from e_lfanew
  OPT_SIZE_OF_INITIALIZED_DATA = 8,   // from the optional header
  OPT_ENTRY_POINT = 16,
  OPT_SECTION_ALIGNMENT = 32,
  OPT_FILE_ALIGNMENT = 36,
  OPT_SIZE_OF_IMAGE = 56,
  OPT_SIZE_OF_HEADERS = 60,
  OPT_CHECKSUM = 64,
  OPT_NUMBER_OF_RVA_AND_SIZES = 92,
  OPT_DATA_DIRECTORIES = 96,
  PE32_OPTIONAL_HEADER_SIZE = 224,
  SECTION_HEADER_SIZE = 40,
  DATA_DIRECTORY_SECURITY = 4,
};

// Parses the headers of a PE32 (i386) file of `fileSize` bytes whose first
// bytes are `head` (the whole file, or at least its headers); on failure
// `why` says what is wrong in words that follow "<file>: ".
bool ParsePe(const std::vector<uint8_t>& head, uint64_t fileSize, PeImage* pe, std::string* why);
inline bool ParsePe(const std::vector<uint8_t>& file, PeImage* pe, std::string* why) {
  return ParsePe(file, file.size(), pe, why);
}

// How much of a file is read to parse its headers.
enum { HEADER_READ_SIZE = 65536 };

// Every offset at which `needle` starts inside data[0, end).
std::vector<uint32_t> FindAll(const std::vector<uint8_t>& data, uint32_t end,
                              const uint8_t* needle, uint32_t size);

// The five ZIP record signatures the stub image must never hold whole.
struct ZipSignature {
  uint8_t bytes[4];
  const char* name;
};
extern const ZipSignature kZipSignatures[5];

// CRC-32 (as ZIP) of data[start, length) with the four bytes at crcField
// taken as zero; start is e_lfanew + 248 when the flags skip the headers.
uint32_t ComputeImageCrc(const uint8_t* data, uint32_t length, uint32_t crcField, uint32_t flags);

// The PE checksum of the file open as `fd`, `fileSize` bytes long, as the
// Windows image-help routine computes it: the 16-bit little-endian words
// summed with the carry folded back in, the 4 bytes at `checksumField` taken
// as zero, an odd last byte as a word of its own; then the file's length
// added. False (errno set) when the file cannot be read.
bool ComputePeChecksum(int fd, uint64_t fileSize, uint64_t checksumField, uint32_t* checksum);
// The same checksum taken piece by piece, for a file written in pieces: the
// file's bytes are added in order (its checksum field as zeros), then the
// value is taken.
struct PeChecksumSum {
  uint64_t total = 0;   // the words so far
  uint64_t length = 0;  // the bytes so far
};
void PeChecksumAdd(PeChecksumSum* sum, const uint8_t* data, size_t count);
uint32_t PeChecksumValue(const PeChecksumSum& sum);
// Computes that checksum and writes it into its field; false (errno set)
// when the file cannot be read or written. The file must be whole.
bool StampPeChecksum(int fd, uint64_t fileSize, uint64_t checksumField);

// Where the configuration record of an existing self-extractor lies: the
// first occurrence of its signature in the stub image (before the payload
// section when the file has one). False when there is none.
bool LocateRecord(const char* path, uint32_t* recordOffset, SfxConfigRecord* record,
                  std::string* why);

// The payload strings of the self-extractor at `path`, whose record is
// `record`: the texts in order, at most five, each up to its terminator.
// `complete` is false when the block ends inside a text (given as far as it
// goes), after which there are no more. False when the record names no
// block, or the block lies outside the file or is longer than the program
// reads.
enum { PAYLOAD_RUN_COMMAND = 1 };  // the index of the command run when done
bool ReadPayloadTexts(const char* path, const SfxConfigRecord& record, std::vector<std::string>* texts,
                      bool* complete);

// The names of the flag bits set in `flags`, blank-separated; bits without a
// name are given as one hex value at the end.
std::string FlagNames(uint32_t flags);
