// Packing a folder into the archive of a self-extractor: every file and
// folder under it as a member (names relative, with forward slashes, in
// sorted order), DOS times from the files or from one fixed time, files
// deflated with zlib or stored when that does not make them smaller, and
// optionally encrypted.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>

#include "builder/archive/archive_writer.h"
#include "builder/input/members.h"

// DOS date and time for t (local time or UTC), held to what the format can
// say: 1980-01-01 00:00:00 to 2107-12-31 23:59:58, seconds rounded down to
// even.
void DosDateTime(time_t t, bool utc, uint16_t* dosTime, uint16_t* dosDate);

// Lists the folder at `root` into `list`, without what `leaveOut` names.
// On refusal `why` is a whole sentence naming the folder or the file at
// fault.
bool ScanFolder(const std::string& root, const MemberTime& time, MemberList* list, std::string* why,
                const std::vector<FileId>& leaveOut = {});

// Packs one member of a folder: a folder entry, or a file deflated (stored
// when that does not make it smaller) and encrypted when `password` is not
// empty, with AES-256 or, when `traditional`, the traditional method.
// False when the file could not be read, changed while it was read or
// could not be encrypted (`why` is a sentence naming it), or when writing
// failed (w->error or w->tooLarge; `why` left empty).
bool PackFolderMember(const InputMember& e, const std::string& password, bool traditional, ArchiveWriter* w,
                      PackProgress* progress, std::string* why);

// Shows the progress line, the last time with its line end.
void ShowProgress(PackProgress* p, bool last);
