// A stand-in for a program that another program starts: it shows nothing
// and records the command line it was given, so that a scenario can check
// what was passed to it.
//
// Each run appends its command line, exactly as GetCommandLineA returns it,
// and a line feed to the file beside it with its own name and the extension
// ".txt" (T:\recorder.exe writes T:\recorder.txt), and its working folder
// and a line feed to the one with the extension ".cwd". The exit code is 0,
// or 1 when a record could not be written.
//
// For a program run from a folder that goes away when it ends: when the
// environment names a folder in RECORDER_DIR, the two files go there
// instead (with the same names), and RECORDER_EXIT, when set, is the exit
// code of a run whose records were written.
//
// For a program whose end is waited for: RECORDER_SLEEP, when set, is a
// number of milliseconds the run waits before it writes its records, so
// that whoever started it can be seen to have waited.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static bool AppendLine(const char* path, const char* line) {
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0, size = (DWORD)lstrlenA(line);
  BOOL ok = WriteFile(file, line, size, &written, NULL) && written == size &&
            WriteFile(file, "\n", 1, &written, NULL) && written == 1;
  CloseHandle(file);
  return ok;
}

int main() {
  char path[MAX_PATH + 8];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  char* dot = NULL;
  for (char* p = path; *p; p++) {
    if (*p == '.') dot = p;
    if (*p == '\\' || *p == '/') dot = NULL;
  }
  if (!dot) dot = path + length;
  char elsewhere[MAX_PATH + 8];
  DWORD dirLength = GetEnvironmentVariableA("RECORDER_DIR", elsewhere, MAX_PATH - 32);
  if (dirLength && dirLength < MAX_PATH - 32) {
    const char* base = path;
    for (const char* p = path; *p; p++)
      if (*p == '\\' || *p == '/') base = p + 1;
    *dot = 0;
    if (dirLength + 1 + lstrlenA(base) + 5 >= MAX_PATH) return 1;
    lstrcatA(elsewhere, "\\");
    lstrcatA(elsewhere, base);
    lstrcpyA(path, elsewhere);
    dot = path + lstrlenA(path);
  }
  char exitText[16];
  int code = 0;
  DWORD exitLength = GetEnvironmentVariableA("RECORDER_EXIT", exitText, sizeof exitText);
  if (exitLength > 0 && exitLength < sizeof exitText)
    for (const char* p = exitText; *p >= '0' && *p <= '9'; p++) code = code * 10 + (*p - '0');
  DWORD sleepLength = GetEnvironmentVariableA("RECORDER_SLEEP", exitText, sizeof exitText);
  if (sleepLength > 0 && sleepLength < sizeof exitText) {
    DWORD ms = 0;
    for (const char* p = exitText; *p >= '0' && *p <= '9'; p++) ms = ms * 10 + (*p - '0');
    Sleep(ms);
  }
  char folder[MAX_PATH];
  DWORD folderLength = GetCurrentDirectoryA(MAX_PATH, folder);
  if (folderLength == 0 || folderLength >= MAX_PATH) return 1;
  lstrcpyA(dot, ".txt");
  bool ok = AppendLine(path, GetCommandLineA());
  lstrcpyA(dot, ".cwd");
  return ok && AppendLine(path, folder) ? code : 1;
}
