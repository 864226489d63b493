// Checking an existing self-extractor with the stub's own start-up code, and
// reading back what the builder wrote into it.
#pragma once

#include <stdint.h>

#include <string>

enum VerifyFinding {
  VERIFY_SOUND,
  VERIFY_NO_RECORD,      // no configuration record, or the file cannot be read
  VERIFY_CANNOT_OPEN,    // the start-up could not open the file
  VERIFY_SELF_CHECK,     // the image checksum does not match
  VERIFY_BUFFERS,        // the start-up's work buffers could not be taken
  VERIFY_CATALOGUE,      // the packed messages could not be unpacked
  VERIFY_STRINGS,        // the payload strings could not be read
  VERIFY_END_RECORD,     // no end record where the record says
  VERIFY_ENTRY_POINT,    // the entry point differs from the recorded one
  VERIFY_INCOMPLETE,     // complete mark 0
  VERIFY_DIRECTORY,      // the local records and the central directory disagree
  VERIFY_STOPPED,        // the start-up stopped at some other box
};

struct VerifyOutcome {
  VerifyFinding finding = VERIFY_NO_RECORD;
  std::string sentence;  // what is wrong, in plain words, without the file name
  std::string boxText;   // the message the self-extractor itself would show
  // The payload strings as the start-up read them (empty when not read).
  std::string folder, startupText, caption, info;
};

// Runs the start-up checks of the self-extractor at `path` natively: the
// image checksum, the catalogue, the payload strings, the end-record probe,
// the entry point and the complete mark; then, unless it is spanned, whether
// the central directory names the local records the walk meets, one by one.
// 0 when sound, 1 when not.
int VerifySfx(const char* path, VerifyOutcome* outcome);
