// The members a self-extractor is made of, whichever input they come from.
// Making one is a pipeline over this list:
//
//   input (ZIP archive or folder) -> the members, in the order the stub will
//   walk them -> the checks every member must pass -> the archive writer
//   (each member put into the one form the walk follows, and encrypted when
//   asked) -> the stub image with its payload section and record.
//
// A rule about members lives in the checks, once for both inputs; the
// readers only say what is there.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "builder/archive/aes_field.h"

enum : uint32_t { MEMBER_NAME_MAX = 200 };

struct InputMember {
  std::string name;       // stored name: '/' between components, a folder's ends in '/'
  std::string shownName;  // as messages show it: quoted, control bytes as '?'
  bool folder = false;
  uint64_t size = 0;  // uncompressed
  uint16_t dosTime = 0, dosDate = 0;

  // Folder input: the file on disk and the Unix mode it is stored with
  // (040755 a folder, 0100644 a file, 0100444 a read-only one; a program
  // gets the execute bits when it is packed).
  std::string path;
  uint32_t mode = 0;
  // Folder input: why the member cannot be packed (a whole sentence), or
  // empty. The checks refuse it unless --exclude left it out.
  std::string fault;

  // ZIP input: the headers to write (sizes and CRC filled in, ZIP64 blocks
  // dropped) and where the data lies in the input.
  std::vector<uint8_t> local;    // local header with name and extra field
  std::vector<uint8_t> central;  // central-directory header with name, extra field and comment
  uint64_t dataOffset = 0;
  uint16_t method = 0;
  uint32_t crc = 0, compressedSize = 0;
  bool descriptor = false;  // flag bit 3: the walk passes over a 16-byte descriptor after the data
  bool encrypted = false;   // flag bit 0
  AesField aes;             // method 99: the 0x9901 field of its local header
  bool rewritten = false;   // a header or descriptor differs from the input's
};

struct MemberList {
  std::string input;  // the archive or folder, as messages name it
  bool fromFolder = false;
  int fd = -1;  // ZIP input: open on the archive while the list is in use
  std::vector<InputMember> members;   // in the order the stub walks them
  std::vector<uint8_t> comment;  // ZIP input: the archive comment
};

// Which time a folder's members get: each file's own modification time
// (local time, as other ZIP tools store it), or one fixed time for all
// (taken as UTC, so that the output does not depend on the machine's time
// zone).
struct MemberTime {
  bool fixed = false;
  time_t when = 0;
};

// A file or folder by its identity, whatever path leads to it.
struct FileId {
  uint64_t device = 0, inode = 0;
};
// The identity of the file at `path`; false when there is none.
bool FileIdOf(const std::string& path, FileId* id);

// A progress line on stderr while packing, for large folders on a terminal.
struct PackProgress {
  bool show = false;
  std::string label;  // the folder's name
  uint64_t total = 0, done = 0;
  int lastShown = -1;  // percent last printed
};

void CloseMembers(MemberList* list);

// The checks: every rule a member must pass to be unpacked where it
// belongs. `why` is a whole sentence naming the input and the member.
bool CheckMembers(const MemberList& list, const std::string& password, std::string* why);

// A member name as messages show it: quoted, cut after 60 bytes, control
// bytes as '?', so that a hostile name cannot garble the terminal.
std::string ShownName(const std::string& name);

// Whether a member name is one the stub would refuse or that would place a
// file outside its destination.
bool UnsafeStoredName(const std::string& name);

// The program of the command run when done ("PROGRAM [ARGUMENTS]", PROGRAM
// in double quotes when it holds blanks) must be a file of the archive, as
// Windows compares names ('/' and '\' alike, letter case folded): the
// self-extractor starts it from the destination and nowhere else, so any
// other program would fail only on the user's machine. `why` is one
// sentence naming the command and the reason.
bool CheckRunProgram(const MemberList& list, const std::string& run, std::string* why);
