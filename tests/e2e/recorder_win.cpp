// A stand-in for a program that another program starts: it shows nothing
// and records the command line it was given, so that a scenario can check
// what was passed to it.
//
// Each run appends its command line, exactly as GetCommandLineA returns it,
// and a line feed to the file beside it with its own name and the extension
// ".txt" (T:\recorder.exe writes T:\recorder.txt). The exit code is 0, or 1
// when the record could not be written.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main() {
  char path[MAX_PATH + 8];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  char* dot = NULL;
  for (char* p = path; *p; p++) {
    if (*p == '.') dot = p;
    if (*p == '\\' || *p == '/') dot = NULL;
  }
  lstrcpyA(dot ? dot : path + length, ".txt");

  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const char* line = GetCommandLineA();
  DWORD written = 0, size = (DWORD)lstrlenA(line);
  BOOL ok = WriteFile(file, line, size, &written, NULL) && written == size &&
            WriteFile(file, "\n", 1, &written, NULL) && written == 1;
  CloseHandle(file);
  return ok ? 0 : 1;
}
