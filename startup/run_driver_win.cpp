// The program from its entry point to its exit.
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/startup.h"
#include "startup/state.h"

static UnwindBuffer startupPoint;

// Replaces the last component of path by the name the file system reports.
static void FixModuleLongName(char* path) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(path, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  char* base = path;
  for (char* p = path + 1; *p; p++)
    if (*p == '\\' || *p == '/') base = p + 1;
  int room = PATH_BUFFER - (int)(base - path);
  lstrcpynA(base, found.cFileName, room);
  FindClose(find);
}

int SfxMain(HINSTANCE instance, const char* tail) {
  (void)tail;
  char folder[512];
  if (GetModuleFileNameA(instance, folder, sizeof folder)) {
    char* cut = 0;
    for (char* p = folder; *p; p++)
      if (*p == '\\') cut = p;
    if (cut) {
      *cut = 0;
      SetCurrentDirectoryA(folder);
    }
  }
  programInstance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  TakeTextBlocks();
  GetModuleFileNameA(instance, modulePath, PATH_BUFFER);
  FixModuleLongName(modulePath);

  unwindPoint = &startupPoint;
  if (ARM_UNWIND(startupPoint)) return 0;
  SfxStartup();
  if (!CheckModuleEntry()) {
    MessageBoxA(0, MessageText(39), kCaption, MB_ICONERROR);
    return 0;
  }
  if (sfxConfig.completeMark == 0) {
    MessageBoxA(0, MessageText(0), kCaption, MB_ICONERROR);
    return 0;
  }
  FreeRunResources();
  return 0;
}

// The command-line tail: after the program name, which ends at the closing
// quote when it starts with one, else at the first blank.
extern "C" void SfxEntry() {
  const char* line = GetCommandLineA();
  char end = line[0] == '"' ? '"' : ' ';
  const char* p = line[0] ? line + 1 : line;
  while (*p && *p != end) p++;
  if (*p) p++;
  ExitProcess(SfxMain(GetModuleHandleA(0), p));
}
