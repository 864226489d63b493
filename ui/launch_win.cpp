// Help, the Run archiver command and the command started when done.
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "ui/launch.h"

static const char kArchiverKey[] = "tarvex\\shell\\open\\command";

void ShowHelp() {
  char text[HELP_TEXT_BUFFER];
  FormatHelpText(text, modulePath);
  MessageBoxA(mainDialog, text, kCaption, MB_OK);
}

bool RunArchiver() {
  char value[ARCHIVER_VALUE_BUFFER];
  LONG size = sizeof value;
  // Shift held, no key, no value, or a value too long for the buffer: the
  // archiver counts as not installed.
  if (GetKeyState(VK_SHIFT) < 0 ||
      RegQueryValueA(HKEY_CLASSES_ROOT, kArchiverKey, value, &size) != ERROR_SUCCESS) {
    MessageBoxA(mainDialog, MessageText(27), kCaption, MB_OK);
    return false;
  }
  value[ARCHIVER_VALUE_BUFFER - 1] = 0;
  char command[ARCHIVER_COMMAND_BUFFER];
  BuildArchiverCommand(command, value, modulePath, sfxConfig.flags);
  return WinExec(command, SW_SHOWNORMAL) > 31;
}

DWORD StartDoneCommand(HANDLE* process) {
  // The full form of the folder: the working folder of the new process
  // must be one, and the program's path is built from it.
  char folder[PATH_BUFFER];
  DWORD length = GetFullPathNameA(unzipFolder, PATH_BUFFER, folder, 0);
  if (length == 0 || length >= PATH_BUFFER) return DONE_PATH_TOO_LONG;
  char program[DONE_PROGRAM_BUFFER];
  char commandLine[DONE_COMMAND_LINE_BUFFER];
  int refused = BuildDoneCommand(folder, doneCommand, program, commandLine);
  if (refused) return (DWORD)refused;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  // The application name is the full path: CreateProcess then searches
  // nowhere, and no shell reads the command line.
  if (!CreateProcessA(program, commandLine, 0, 0, FALSE, 0, 0, folder, &startup, &started))
    return GetLastError();
  CloseHandle(started.hThread);
  *process = started.hProcess;
  return 0;
}

HANDLE doneProcess;

static const char kNotTheArchivesText[] = "Not the archive's file.";

bool RunDoneCommand() {
  // Only the archive's own program is started, never another file kept in
  // its place (one planted beside a downloaded self-extractor); a silent
  // run's log says why.
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (extractState.doneProgramSound) {
    error = StartDoneCommand(&doneProcess);
    if (error == 0) return true;
  } else if (silentMode) {
    AppendToLog(kNotTheArchivesText);
  }
  FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(14), (int)error, doneCommand);
  AskUser(mainDialog, messageBuffer, MB_ICONERROR, IDOK);
  return false;
}
