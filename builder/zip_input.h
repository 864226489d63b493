// The ZIP archive a self-extractor is made from: where its parts lie, whether
// the stub can walk it, and its central directory with the offsets moved to
// where the archive will lie in the output.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum : uint32_t { MEMBER_NAME_MAX = 200 };

struct ZipInput {
  int fd = -1;                // open on the input while the archive is in use
  uint64_t fileSize;
  uint64_t archiveStart;      // first local header (the end record when there is none)
  uint64_t centralStart;      // first central-directory header
  uint64_t endRecord;         // the end-of-central-directory record
  uint64_t archiveEnd;        // just after the end record's comment
  int64_t shift;              // file offset = offset stored in the archive + shift
  uint32_t entries;
  uint64_t totalSize;         // sum of the members' uncompressed sizes
  bool encrypted;             // some member has flag bit 0
  std::vector<uint8_t> tail;  // [centralStart, archiveEnd) as read
};

// Opens and examines the archive at `path`. On refusal `why` holds the rest
// of a sentence that starts with the path ("is not a ZIP archive", ...) and
// the file is closed again.
bool OpenZipInput(const char* path, ZipInput* zip, std::string* why);
void CloseZipInput(ZipInput* zip);

// The central directory and end record of `zip` for an archive whose first
// byte (archiveStart) will lie at `newStart` in the output file.
std::vector<uint8_t> RelocatedTail(const ZipInput& zip, uint64_t newStart);
