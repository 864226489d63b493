// Holds a file open for writing while another program runs, as Windows' cmd
// holds the file of ">> FILE": opened (made when missing) for appending,
// sharing reading and writing with others. (Wine's cmd shares reading only,
// so nobody else could write to the file at all.)
//
//   holder.exe FILE COMMAND-LINE
//
// FILE is one word without blanks. The command line is started as it is
// and waited for; the holder ends with its exit code, or 99 when the file
// cannot be opened or the program cannot be started.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// After the word at p and the blanks that follow it.
static const char* SkipWord(const char* p) {
  if (*p == '"') {
    for (p++; *p && *p != '"'; p++) {
    }
    if (*p) p++;
  } else {
    while (*p && *p != ' ') p++;
  }
  while (*p == ' ') p++;
  return p;
}

int main() {
  const char* file = SkipWord(GetCommandLineA());
  const char* command = SkipWord(file);
  char path[MAX_PATH];
  int n = (int)(command - file);
  while (n > 0 && file[n - 1] == ' ') n--;
  if (n <= 0 || n >= MAX_PATH || !*command) return 99;
  lstrcpynA(path, file, n + 1);
  HANDLE held = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (held == INVALID_HANDLE_VALUE) return 99;
  char line[1024];
  lstrcpynA(line, command, sizeof line);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 99;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(held);
  return (int)code;
}
