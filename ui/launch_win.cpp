// Help and the Run archiver command.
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
