#include "ui/launch.h"

#include "extract/member_output.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"

void FormatHelpText(char* out, const char* path) {
  char name[HELP_NAME_LIMIT + 1];
  lstrcpynA(name, BaseName(path), sizeof name);
  FormatBounded(out, HELP_TEXT_BUFFER, MessageText(38), name);
}

void BuildArchiverCommand(char* out, const char* registryValue, const char* path, uint32_t flags) {
  char program[ARCHIVER_VALUE_BUFFER];
  lstrcpynA(program, registryValue, sizeof program);
  for (char* p = program; *p; p++)
    if (*p == ' ') {
      *p = 0;
      break;
    }
  FormatBounded(out, ARCHIVER_COMMAND_BUFFER, "%s \"%s\"", program, path);
  if ((flags & SFX_SPANNED) && !(flags & SFX_SPANNED_EXE_VOLUMES)) {
    int length = lstrlenA(out);
    // out ends in the closing quote; the three characters before it are
    // the extension of the path, when the path has three characters.
    if (lstrlenA(path) >= 3) {
      out[length - 4] = 'z';
      out[length - 3] = 'i';
      out[length - 2] = 'p';
    }
  }
}
