// The members of a finished self-extractor as its program walks them: the
// local headers one after the other from the record's first local header,
// with what the central directory adds (attributes, the system that made
// each member).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct SfxMember {
  std::string name;  // as stored
  uint64_t offset = 0;  // of its local header
  uint16_t flags = 0, method = 0, time = 0, date = 0;
  uint32_t crc = 0, compressedSize = 0, size = 0;
  // The central directory's entry in the member's own place names its
  // local record by offset and name (with the same UTF-8 flag): only then
  // does the program give the member what the entry holds.
  bool inCentral = false;
  uint16_t madeBy = 0;
  uint32_t external = 0;  // external attributes
  // "none", "traditional", or for method 99 (with its 0x9901 field) the
  // key's length: "AES-128", "AES-192", "AES-256".
  std::string encryption = "none";
  uint16_t aesMethod = 0;  // an AES member's method inside
  uint32_t aesOverhead = 0;  // an AES member's salt, verifier and code
};

// One entry of the central directory, as stored.
struct SfxCentralEntry {
  std::string name;
  uint64_t offset = 0;  // of the local header it names
  uint16_t flags = 0;
};

struct SfxListing {
  uint32_t flags = 0;  // the record's flags word
  std::vector<SfxMember> members;       // the local records, in walk order
  std::vector<SfxCentralEntry> central;  // the central directory, in its order
};

// The name the program writes for a member: a name flagged UTF-8 as it
// is, any other converted from the code page the program reads it in.
std::string WrittenName(const std::string& stored, uint16_t flags);

// Where the local records and the central directory first disagree (an
// entry in the wrong place, another name or UTF-8 flag than its local
// record's, entries missing or left over), as a sentence naming it; empty
// when they agree.
std::string FirstDisagreement(const SfxListing& listing);

// Walks the self-extractor at `path`. False, with a sentence that follows
// "<path>: " in `why`, when it holds no record, is a bare stub, is a disk of
// a spanned set, or its walk meets something the program would stop at.
bool ReadSfxMembers(const char* path, SfxListing* listing, std::string* why);

// One way of counting for every command: files, and folders (members whose
// name ends in a separator) apart. The program's count box counts the files.
bool IsFolderMember(const SfxMember& m);
void CountMembers(const SfxListing& listing, uint64_t* files, uint64_t* folders);
// "4 files, 1 folder"
std::string FilesAndFolders(uint64_t files, uint64_t folders);
