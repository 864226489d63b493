/*
 * Works out the main dialog's texts and decides when its meter appears, as plain functions the
 * dialog procedure calls.
 */
#include "ui/main_dialog.h"

#include "extract/member_output.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"

void FormatIntroText(char* out, const char* path, bool installer) {
  const char* name = BaseName(path);
  // A base name over the limit is swapped for message 51 whole, not shortened.
  if (lstrlenA(name) > INTRO_NAME_LIMIT) name = MessageText(51);
  FormatBounded(out, INTRO_TEXT_BUFFER, MessageText(installer ? 26 : 22), name);
}

void FormatDialogTitle(char* out, const char* path, uint32_t flags, const char* caption) {
  if (flags & SFX_SETUP_TITLE) {
    lstrcpynA(out, caption && caption[0] ? caption : MessageText(8), TITLE_BUFFER);
    return;
  }
  FormatBounded(out, TITLE_BUFFER, "%s - %s", kCaption, BaseName(path));
}

bool MeterShownAtOnce(uint32_t endRecordOffset, uint32_t flags) {
  // Offsets are unsigned: an archive of 2 GiB or more is a large one.
  return endRecordOffset >= (uint32_t)METER_AT_ONCE_OFFSET || (flags & SFX_SPANNED);
}

bool MeterWorthShowing(uint32_t runActive, uint32_t bytesDone, uint32_t totalSize) {
  // Integer division: with a total of 10 the bound is 3, so 2 bytes done shows the meter and 3
  // does not.
  return runActive && bytesDone < totalSize / 3;
}
