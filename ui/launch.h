// Help and the Run archiver command of the main dialog. The texts and the
// command line are built by plain functions (shared with the host tests);
// showing and starting exist only in the stub.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

enum { HELP_TEXT_BUFFER = 500, HELP_NAME_LIMIT = 240 };
enum { ARCHIVER_VALUE_BUFFER = 261, ARCHIVER_COMMAND_BUFFER = 524 };

// Catalogue message 38 with the base name of path. A base name longer than
// 240 characters is cut to 240 so that the text fits its 500 bytes.
void FormatHelpText(char* out, const char* path);

// The archiver's command line: the registry value up to its first blank,
// one blank, then path in double quotes. On a spanned set whose volumes are
// not named .EXE the last three characters of the path become "zip".
void BuildArchiverCommand(char* out, const char* registryValue, const char* path, uint32_t flags);

#if defined(_WIN32)
void ShowHelp();
bool RunArchiver();  // true when the archiver was started
#endif
