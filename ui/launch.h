// Help and the Run archiver command of the main dialog, and the command
// started when a run is done. The texts and the command lines are built by
// plain functions (shared with the host tests); showing and starting exist
// only in the stub.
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

// The command started when done is "PROGRAM [ARGUMENTS]"; a PROGRAM in
// double quotes may hold blanks. PROGRAM is a path inside the destination
// folder and nothing else: no search anywhere, so a program planted beside
// the self-extractor, in the current folder or on PATH is never started.
// The program's path may be built up to twice a path's length before it is
// found too long; the longest path started is 260 characters.
enum { DONE_PATH_MAX = 260, DONE_PROGRAM_BUFFER = 524, DONE_COMMAND_LINE_BUFFER = 1056 };
// The error numbers of message 14 for a command refused before starting
// (Windows' ERROR_BAD_PATHNAME and ERROR_FILENAME_EXCED_RANGE).
enum { DONE_BAD_PROGRAM = 161, DONE_PATH_TOO_LONG = 206 };

// Builds the program's path, folder (at most 260 characters) joined with
// PROGRAM (forward slashes made backslashes), and the command line: that
// path in double quotes, then a blank and the ARGUMENTS when there are any.
// Returns 0, or
// DONE_BAD_PROGRAM when PROGRAM is empty, holds a double quote or could
// lead out of the folder (a drive, a leading separator, a ".." component,
// a device name), or DONE_PATH_TOO_LONG when the path passes 260
// characters.
int BuildDoneCommand(const char* folder, const char* command, char* program, char* commandLine);
// PROGRAM of such a command into name (PATH_BUFFER bytes): the start of the
// ARGUMENTS, or none when PROGRAM is refused as above (name may then hold
// a part of it, not ended).
const char* TakeDoneProgram(const char* command, char* name);

#if defined(_WIN32)
void ShowHelp();
bool RunArchiver();  // true when the archiver was started

// Starts doneCommand from the destination folder (unzipFolder), which is
// also its working folder: 0 with the new process's handle in *process
// (the caller closes it), or the error number.
DWORD StartDoneCommand(HANDLE* process);
// StartDoneCommand, with message 14 when it fails; true when it started.
// The started process stays in doneProcess for installer mode, which waits
// for it; otherwise its handle goes with the program's exit.
bool RunDoneCommand();
extern HANDLE doneProcess;
#endif
