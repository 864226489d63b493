#include "ui/folder.h"

#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/state.h"

enum { WINDOWS_FOLDER_LIMIT = 250 };

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool DefaultUnzipFolder(char* destination) {
  char work[PATH_BUFFER];
  if (!FolderFromEnvironment("TMP", work) && !FolderFromEnvironment("TEMP", work) && !WindowsTempFolder(work))
    return false;
  StripTrailingBackslash(work);
  lstrcpyA(destination, work);
  return true;
}

bool FolderFromEnvironment(const char* name, char* buffer) {
  DWORD length = GetEnvironmentVariableA(name, buffer, PATH_BUFFER);
  // A value that does not fit comes back as the size it needs, with the
  // buffer left unwritten: such a value is passed over.
  if (length == 0 || length >= PATH_BUFFER) return false;
  return buffer[0] != 0 && !HasUnsupportedChars(buffer);
}

bool WindowsTempFolder(char* buffer) {
  UINT length = GetWindowsDirectoryA(buffer, WINDOWS_FOLDER_LIMIT);
  if (length == 0 || length >= WINDOWS_FOLDER_LIMIT) return false;
  return EnsureTempUnder(buffer) && !HasUnsupportedChars(buffer);
}

bool EnsureTempUnder(char* path) {
  AppendBackslash(path);
  lstrcatA(path, MessageText(49));
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(path, &found);
  if (h == INVALID_HANDLE_VALUE) return CreateDirectoryA(path, 0) != 0;
  FindClose(h);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HasUnsupportedChars(const char* path) {
  if (!path) return false;
  // Only a separator byte inside a double-byte character is refused: the
  // file system would see it as a separator the user never typed.
  for (const char* p = path; *p;) {
    const char* next = CharNextA(p);
    if (next - p > 1 && (IsSeparator(p[0]) || IsSeparator(p[1]))) return true;
    if (next == p) break;
    p = next;
  }
  return false;
}

bool NamesUnsetVariable(const char* path) {
  const char* open = 0;
  for (const char* p = path; *p; p++) {
    if (*p != '%') continue;
    if (open && p > open + 1) return true;
    open = p;
  }
  return false;
}

void AppendBackslash(char* path) {
  int length = lstrlenA(path);
  if (length == 0 || !IsSeparator(path[length - 1])) lstrcatA(path, "\\");
}

void StripTrailingBackslash(char* path) {
  int length = lstrlenA(path);
  if (length > 2 && path[length - 1] == '\\' && path[length - 2] != '\\' && path[length - 2] != ':')
    path[length - 1] = 0;
}
