// Installer mode: a folder of the program's own under the user's temporary
// folder, the command started there waited for, and the folder removed.
#include "startup/temp_folder.h"

#include "platform/names.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "ui/launch.h"

// RtlGenRandom: the system's own random source, in a DLL the program binds
// already.
extern "C" __declspec(dllimport) BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

char tempFolder[UTF8_PATH_BUFFER];

// "tvx" and 64 random bits in 16 hexadecimal digits. The name cannot be
// guessed, so nobody can prepare a folder of that name; and one that exists
// all the same is never used: only a folder this call created is.
enum { TEMP_NAME_LENGTH = 19 };

void MakeTempFolder() {
  DWORD length = GetTempPathA(PATH_BUFFER - TEMP_NAME_LENGTH, unzipFolder);
  // 0 (no folder) wraps round to a length too long as well.
  if (length - 1 < PATH_BUFFER - TEMP_NAME_LENGTH - 1) {
    DWORD random[2];
    while (SystemFunction036(random, sizeof random)) {
      wsprintfA(unzipFolder + length, "tvx%08lx%08lx", random[0], random[1]);
      if (CreateDirectoryA(unzipFolder, 0)) {
        lstrcpyA(tempFolder, unzipFolder);
        MakeUtf8(tempFolder, UTF8_PATH_BUFFER, false);
        return;
      }
      // Only a name that is taken is worth another draw.
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  // The message and a path of 260 characters fit the buffer.
  wsprintfA(messageBuffer, MessageText(32), unzipFolder);
  FatalMessage(messageBuffer);
}

uint32_t EndTempRun(uint32_t code) {
  // No window of ours is left by now to answer messages while this waits.
  if (doneProcess && (tempFolder[0] || (sfxConfig.flags & SFX_WAIT_FOR_COMMAND))) {
    WaitForSingleObject(doneProcess, INFINITE);
    GetExitCodeProcess(doneProcess, (DWORD*)&code);
    LogMessage(MSG_LOG_COMMAND_EXIT, code);
  }
  if (tempFolder[0]) {
    if (!doneProcess && doneCommand[0] && code == EXIT_COMPLETE) {
      // Closed before the command ran (the password prompt cancelled):
      // nothing was installed, which whoever started us must not take
      // for the installer's success.
      code = EXIT_RUN_ENDED;
    }
    RemoveTreeU8(tempFolder);
  }
  return code;
}
