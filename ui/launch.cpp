#include "ui/launch.h"

#include "extract/member_output.h"
#include "extract/walker.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "ui/folder.h"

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

const char* TakeDoneProgram(const char* command, char* name) {
  const char* p = command;
  char end = ' ';
  if (*p == '"') {
    end = '"';
    p++;
  }
  int n = 0;
  for (; *p && *p != end; p++) {
    if (*p == '"' || n == PATH_BUFFER - 1) return 0;
    name[n++] = *p;
  }
  name[n] = 0;
  if (*p == '"') p++;
  while (*p == ' ') p++;
  // The walk's own rule for names that leave the destination, and not even
  // the one leading separator it drops.
  if (name[0] == '/' || name[0] == '\\' || UnsafeMemberName(name)) return 0;
  return p;
}

int BuildDoneCommand(const char* folder, const char* command, char* program, char* commandLine) {
  char name[PATH_BUFFER];
  const char* p = TakeDoneProgram(command, name);
  if (!p) return DONE_BAD_PROGRAM;

  lstrcpynA(program, folder, PATH_BUFFER);
  AppendBackslash(program);
  lstrcatA(program, name);
  if (lstrlenA(program) > DONE_PATH_MAX) return DONE_PATH_TOO_LONG;
  for (char* c = program; *c; c++)
    if (*c == '/') *c = '\\';

  wsprintfA(commandLine, *p ? "\"%s\" %s" : "\"%s\"", program, p);
  return 0;
}
