// The ZIP archive a self-extractor is made from: its members as the stub's
// sequential walk will meet them. Other tools write forms that walk does
// not follow (sizes only after the data, descriptors without a signature,
// ZIP64 records for small members); each member is put into the one form
// it follows: sizes and CRC in the local header, a 16-byte descriptor with
// its signature after a member with flag bit 3, no ZIP64 record anywhere.
// What cannot be put into that form is refused.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "builder/archive_writer.h"

enum : uint32_t { MEMBER_NAME_MAX = 200 };

struct ZipMember {
  std::string shownName;         // quoted, cut, control bytes as '?'
  std::vector<uint8_t> local;    // local header with name and extra field, sizes and CRC filled
  std::vector<uint8_t> central;  // central-directory header with name, extra field and comment
  uint64_t dataOffset = 0;       // the member's data in the input file
  uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;
  bool descriptor = false;  // flag bit 3: the walk passes over a 16-byte descriptor after the data
  bool encrypted = false;   // flag bit 0
  bool folder = false;      // the name ends with a slash or backslash
  bool rewritten = false;   // a header or descriptor differs from the input's
};

struct ZipInput {
  int fd = -1;  // open on the input while the archive is in use
  uint64_t fileSize = 0;
  std::vector<ZipMember> members;  // in file order
  std::vector<uint8_t> comment;    // the archive comment
  uint64_t totalSize = 0;          // sum of the members' uncompressed sizes
  bool encrypted = false;          // some member has flag bit 0
};

// Opens and examines the archive at `path`. On refusal `why` holds the rest
// of a sentence that starts with the path ("is not a ZIP archive", "holds
// member "x" ...") and the file is closed again.
bool OpenZipInput(const char* path, ZipInput* zip, std::string* why);
void CloseZipInput(ZipInput* zip);

// Writes the members in their walkable form through `w`, then the central
// directory and end record. With a non-empty password every file member is
// encrypted with it (none may be encrypted already). False when reading
// the input failed (`why` follows the input's name) or when writing failed
// (w->error or w->tooLarge set; `why` left empty).
bool WriteZipInput(const ZipInput& zip, const std::string& password, ArchiveWriter* w,
                   uint64_t* endRecord, std::string* why);

// Shared with the folder packer: whether a member name is one the stub
// would refuse or that would place a file outside its destination.
bool UnsafeStoredName(const std::string& name);
