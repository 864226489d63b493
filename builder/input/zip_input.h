// The ZIP archive a self-extractor is made from: its members as the stub's
// sequential walk will meet them. Other tools write forms that walk does
// not follow (sizes only after the data, descriptors without a signature,
// ZIP64 records for small members); each member is put into the one form
// it follows: sizes and CRC in the local header, a 16-byte descriptor with
// its signature after a member with flag bit 3, no ZIP64 record anywhere.
// What cannot be put into that form is refused.
#pragma once

#include <string>

#include "builder/archive/archive_writer.h"
#include "builder/input/members.h"

// Reads the archive at `path` into `list` (left open on it). On refusal
// `why` is a whole sentence starting with the path ("... is not a ZIP
// archive", "... is damaged: ...") and nothing is left open.
bool ReadZipMembers(const std::string& path, MemberList* list, std::string* why);

// Copies one member in its walkable form, encrypting it when `password` is
// not empty and it is not encrypted already: with AES-256, or with the
// traditional method when `traditional`. False when the input could not be
// read or encrypted (`why` names it) or writing failed (w->error or
// w->tooLarge; `why` left empty).
bool CopyZipMember(const MemberList& list, const InputMember& m, const std::string& password, bool traditional,
                   ArchiveWriter* w, std::string* why);
