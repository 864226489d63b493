// Making a self-extractor: the stub image with a payload section appended
// (string block, then the archive with its offsets made absolute) and the
// configuration record filled in.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "builder/archive/archive_writer.h"
#include "builder/image/app_identity.h"
#include "builder/image/sfx_format.h"
#include "builder/input/members.h"

// The input step: the members of the ZIP archive or folder at `input`. On
// refusal `why` is a whole sentence naming the input or the file at fault.
// Files and folders in `leaveOut` (the output, where it lies inside a
// folder input) are not members.
bool ReadMembers(const std::string& input, const MemberTime& time, const std::vector<FileId>& leaveOut,
                 MemberList* list, std::string* why);
// The writer: the members through `w`, then the central directory and end
// record. With a non-empty password every file is encrypted (AES-256, or
// the traditional method when `traditional`). False when the
// input could not be read or changed while it was read (`why` is a sentence
// naming it), or when writing failed (w->error or w->tooLarge; `why` empty).
bool WriteMembers(const MemberList& list, const std::string& password, bool traditional, ArchiveWriter* w,
                  uint64_t* endRecord, PackProgress* progress, std::string* why);

struct MakeOptions {
  std::string stub;    // stub program
  std::string input;   // the .zip file or a folder
  std::string output;  // the self-extractor to write
  std::string folder, startupText, caption, info;
  std::string run;     // started from the destination when done: "PROGRAM [ARGUMENTS]"
  std::string icon;    // an .ico file in place of the stub's own icon
  bool captionSet = false;  // --caption given (sets SFX_CUSTOM_CAPTION)
  bool ask = false, okCancel = false, setupTitle = false;
  bool overwrite = false, autoUnzip = false, silent = false;
  bool tempMode = false;  // --temp-mode: unpack to a temporary folder, run, wait, remove
  bool wait = false;      // --wait: wait for the command, exit with its exit code
  bool noSelfCheck = false, checkHeaders = false;
  bool flagsSet = false;  // --flags: the flags word exactly as given
  uint32_t flags = 0;
  std::string password;    // non-empty: every file member is encrypted with it
  bool zipCrypto = false;  // --encryption zipcrypto: the traditional method instead of AES-256
  MemberTime memberTime;   // folder input: the members' times
  bool progress = false;   // folder input: a progress line on stderr for large folders
  std::vector<std::string> leaveOut;  // folder input: paths kept out of it besides the output
  std::vector<std::string> exclude;   // --exclude: patterns of members left out (builder/input/exclude.h)
  AppIdentity identity;  // --elevation, --look, --no-archiver-button and the version information
};

// The flags word the options ask for, before SFX_ENCRYPTED is added for an
// archive with encrypted members (which --flags does not get either).
uint32_t OptionFlags(const MakeOptions& options);

// The payload string block for the options; false, with `why` naming the
// option at fault, when a string or the block does not fit the stub.
bool BuildStringBlock(const MakeOptions& options, std::vector<uint8_t>* block, std::string* why);

// Checks a stub program: a PE32 image whose headers have room for one more
// section header, that holds the configuration record's signature exactly
// once and none of the five ZIP record signatures. `why` follows "<stub>: ".
bool CheckStub(const std::vector<uint8_t>& stub, PeImage* pe, uint32_t* recordOffset, std::string* why);

// What a make did, for its summary line.
struct MakeReport {
  uint64_t files = 0, folders = 0;  // the members
  uint64_t bytesIn = 0;             // the members' uncompressed sizes together
  uint64_t bytesOut = 0;            // the output's length (a spanned set's files together)
  uint64_t disks = 0;               // a spanned set's disks; 0 for one file
};

// Writes options.output. On failure returns false with one sentence in
// `error` (naming the file or option at fault) and leaves no output behind.
bool MakeSelfExtractor(const MakeOptions& options, std::string* error, MakeReport* report = nullptr);
