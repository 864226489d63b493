// Packing a folder into the archive of a self-extractor: every file and
// folder under it as a member (names relative, with forward slashes, in
// sorted order), DOS times from the files or from one fixed time, files
// deflated with zlib or stored when that does not make them smaller, and
// optionally encrypted.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "builder/archive_writer.h"

struct FolderEntry {
  std::string name;  // stored name: relative, '/' between components, a folder's ends in '/'
  std::string path;  // where it is on disk
  bool folder = false;
  uint64_t size = 0;
  uint32_t mode = 0;  // st_mode
  uint16_t dosTime = 0, dosDate = 0;
};

// Which time the members get: each file's own modification time (local
// time, as other ZIP tools store it), or one fixed time for all (taken as
// UTC, so that the output does not depend on the machine's time zone).
struct MemberTime {
  bool fixed = false;
  time_t when = 0;
};

// DOS date and time for t (local time or UTC), held to what the format can
// say: 1980-01-01 00:00:00 to 2107-12-31 23:59:58, seconds rounded down to
// even.
void DosDateTime(time_t t, bool utc, uint16_t* dosTime, uint16_t* dosDate);

// Lists the folder at `root`. On refusal `why` is a whole sentence naming
// the folder or the file at fault.
bool ScanFolder(const std::string& root, const MemberTime& time, std::vector<FolderEntry>* entries,
                std::string* why);

// A progress line on stderr while packing, for large folders on a terminal.
struct PackProgress {
  bool show = false;
  std::string label;  // the folder's name
  uint64_t total = 0, done = 0;
  int lastShown = -1;  // percent last printed
};

// Writes the members through `w`, then the central directory and end
// record. With a non-empty password every file is encrypted. False when a
// file could not be read or changed while it was read (`why` is a sentence
// naming it), or when writing failed (w->error or w->tooLarge; `why` empty).
bool PackFolder(const std::vector<FolderEntry>& entries, const std::string& password, ArchiveWriter* w,
                uint64_t* endRecord, PackProgress* progress, std::string* why);
