// Writing the archive part of a self-extractor: local records one after the
// other from a given file offset, the central directory gathered on the way
// and written at the end, and the end record. Offsets in the archive are
// absolute file offsets of the output.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum : uint32_t {
  SIG_LOCAL_HEADER = 0x04034B50u,
  SIG_CENTRAL_HEADER = 0x02014B50u,
  SIG_END_RECORD = 0x06054B50u,
  SIG_DATA_DESCRIPTOR = 0x08074B50u,
  SIG_ZIP64_END_RECORD = 0x06064B50u,
  SIG_ZIP64_LOCATOR = 0x07064B50u,
};
enum {
  LOCAL_HEADER_SIZE = 30,
  CENTRAL_HEADER_SIZE = 46,
  END_RECORD_SIZE = 22,
  DATA_DESCRIPTOR_SIZE = 16,
  ZIP64_EXTRA_ID = 0x0001,
};
// Offsets of fields in a local header (from its signature).
enum {
  LH_VERSION = 4, LH_FLAGS = 6, LH_METHOD = 8, LH_TIME = 10, LH_DATE = 12, LH_CRC = 14,
  LH_COMPRESSED = 18, LH_UNCOMPRESSED = 22, LH_NAME_LENGTH = 26, LH_EXTRA_LENGTH = 28,
};
// Offsets of fields in a central-directory header (from its signature).
enum {
  CH_MADE_BY = 4, CH_VERSION = 6, CH_FLAGS = 8, CH_METHOD = 10, CH_TIME = 12, CH_DATE = 14, CH_CRC = 16,
  CH_COMPRESSED = 20, CH_UNCOMPRESSED = 24, CH_NAME_LENGTH = 28, CH_EXTRA_LENGTH = 30,
  CH_COMMENT_LENGTH = 32, CH_DISK = 34, CH_INTERNAL = 36, CH_EXTERNAL = 38, CH_LOCAL_OFFSET = 42,
};
enum : uint64_t { ARCHIVE_LIMIT = 0xFFFFFFFFull };  // the last offset a 32-bit field can hold

struct ArchiveWriter {
  int fd = -1;
  uint64_t start = 0;  // file offset of the first local header
  uint64_t pos = 0;    // where the next byte goes
  std::vector<uint8_t> central;
  uint32_t entries = 0;
  uint64_t totalSize = 0;  // sum of the members' uncompressed sizes
  bool encrypted = false;  // some member has flag bit 0
  int error = 0;           // errno of the first failed write; 0 when none
  bool tooLarge = false;   // the archive reached past 4 GiB
  uint64_t written = 0;    // end of the bytes written to the file so far
};

void ArchiveStart(ArchiveWriter* w, int fd, uint64_t start);
// Appends bytes at pos; false once anything failed (see error, tooLarge).
bool ArchiveAppend(ArchiveWriter* w, const void* data, size_t count);
// Writes bytes at an earlier offset (a local header whose sizes became
// known after its data).
bool ArchivePatch(ArchiveWriter* w, uint64_t offset, const void* data, size_t count);
// Goes back to `offset` (at or after start): later appends overwrite.
void ArchiveRewind(ArchiveWriter* w, uint64_t offset);
// Adds one central-directory header: `header` holds the 46 bytes and the
// name, extra field and comment; its local-header offset is set here.
void ArchiveAddCentral(ArchiveWriter* w, std::vector<uint8_t> header, uint64_t localOffset,
                       uint64_t uncompressedSize, bool encrypted);
// Appends the central directory and the end record with `comment`;
// `endRecord` gets the end record's file offset.
bool ArchiveFinish(ArchiveWriter* w, const std::vector<uint8_t>& comment, uint64_t* endRecord);

// One sentence (without the file's name) saying why writing failed.
std::string ArchiveWriteError(const ArchiveWriter& w);
