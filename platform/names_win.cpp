// The Windows side of the name seam: UTF-8 paths to the wide calls.
#include "platform/names.h"

#if defined(TARVEX_TOOL)
#include "platform/host.h"
#endif

// A full path in the "\\?\" form: the system's limit and the prefix.
enum { WIDE_PATH = 32767 + 8, SHOWN_TEXT = 1024 };

static WCHAR widePaths[2][WIDE_PATH];

// The path made full (relative to the current folder, "." and ".."
// resolved, the trailing dots and blanks Windows drops dropped), in the
// "\\?\" or "\\?\UNC\" form. A path in that form already ("\\?\C:\x",
// "\\?\UNC\server\share\x": a TMP, a folder given on the command line or
// typed) is taken as given: Windows does not parse it, and it is no network
// path. A path that cannot be made so comes out empty, which every call
// refuses.
static WCHAR* WidePath(const char* path, int slot) {
  WCHAR name[UTF8_PATH_BUFFER];
  WCHAR* out = widePaths[slot];
  WCHAR* full = out + 6;
  out[2] = 0;
  if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, name, UTF8_PATH_BUFFER)) return out + 2;
  static const WCHAR kUnc[] = L"\\\\?\\UNC";
  if (name[0] == '\\' && name[1] == '\\' && name[2] == '?' && name[3] == '\\') {
    for (int i = 0; (out[i] = name[i]) != 0; i++) {
    }
    return out;
  }
  DWORD n = GetFullPathNameW(name, WIDE_PATH - 6, full, 0);
  if (n == 0 || n >= WIDE_PATH - 6) return out + 2;
  if (full[0] == '\\' && full[1] == '\\') {
    // \\server\share\x becomes \\?\UNC\server\share\x.
    for (int i = 0; i < 7; i++) out[i] = kUnc[i];
    return out;
  }
  out += 2;
  for (int i = 0; i < 4; i++) out[i] = kUnc[i];
  return out;
}

bool MakeUtf8(char* text, int size, bool isUtf8) {
  static WCHAR wide[UTF8_PATH_BUFFER];
  if (isUtf8) return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, 0, 0) != 0;
  return MultiByteToWideChar(CP_ACP, 0, text, -1, wide, UTF8_PATH_BUFFER) &&
         WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, size, 0, 0);
}

// The native tools for Windows reach the disk through the same wide calls
// as the program, so that a name reaches Windows through one conversion
// only, UTF-8 to UTF-16, never through the ANSI code page (whose "best fit"
// turns a fullwidth "．", "／" or "：" into ".", "/" or ":" after the
// names were checked). With output discarded (tarvex-sfx test) nothing is
// made or changed and no path exists.
#if defined(TARVEX_TOOL)
#define UNLESS_DISCARDED(result) \
  if (HostOutputDiscarded()) return result
#else
#define UNLESS_DISCARDED(result)
#endif

// The one CreateFileW of these calls (each of its callers' pushes costs
// the program bytes).
__attribute__((noinline)) static HANDLE OpenWide(const WCHAR* path, DWORD access, DWORD share, DWORD how,
                                                 DWORD flags) {
  return CreateFileW(path, access, share, 0, how, flags, 0);
}

enum : DWORD { SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE };

HFILE CreateFileU8(const char* path) {
  const WCHAR* wide = WidePath(path, 0);
#if defined(TARVEX_TOOL)
  if (HostOutputDiscarded()) wide = L"NUL";
#endif
  // What _lcreat asks for; its handle serves as the HFILE as _lcreat's does.
  return (HFILE)(INT_PTR)OpenWide(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

HFILE OpenFileU8(const char* path) {
  return (HFILE)(INT_PTR)OpenWide(WidePath(path, 0), GENERIC_READ, SHARE_ALL, OPEN_EXISTING, 0);
}

DWORD GetFileAttributesU8(const char* path) {
  UNLESS_DISCARDED(INVALID_FILE_ATTRIBUTES);
  return GetFileAttributesW(WidePath(path, 0));
}

BOOL CreateDirectoryU8(const char* path) {
  UNLESS_DISCARDED(TRUE);
  return CreateDirectoryW(WidePath(path, 0), 0);
}

BOOL SetFileAttributesU8(const char* path, DWORD attributes) {
  UNLESS_DISCARDED(TRUE);
  return SetFileAttributesW(WidePath(path, 0), attributes);
}

BOOL SetFileTimeU8(const char* path, const FILETIME* utc) {
  UNLESS_DISCARDED(TRUE);
  // A folder opens for its times only with the backup flag.
  HANDLE h = OpenWide(WidePath(path, 0), FILE_WRITE_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  BOOL done = SetFileTime(h, utc, utc, utc);
  CloseHandle(h);
  return done;
}

BOOL MoveFileU8(const char* from, const char* to) {
  UNLESS_DISCARDED(TRUE);
  return MoveFileExW(WidePath(from, 0), WidePath(to, 1), MOVEFILE_REPLACE_EXISTING);
}

BOOL DeleteFileU8(const char* path) {
  UNLESS_DISCARDED(TRUE);
  return DeleteFileW(WidePath(path, 0));
}

#if defined(TARVEX_TOOL)

// The tools show no window: their boxes are answered as on the Linux host.
int MessageBoxU8(HWND owner, const char* text, const char* caption, UINT style) {
  return MessageBoxA(owner, text, caption, style);
}

BOOL SetDlgItemTextU8(HWND dialog, int id, const char* text) { return SetDlgItemTextA(dialog, id, text); }

#else

// One record serves every level: each level has read what it needs of it
// before it steps down, and reads it afresh when it comes back.
static WIN32_FIND_DATAW found;

// Removes the folder `path` (`length` characters, in a buffer of
// WIDE_PATH) with what it holds: files and links go, folders are emptied
// and go. A link or a junction is removed itself, never followed.
static void RemoveFolderW(WCHAR* path, int length) {
  if (length < WIDE_PATH - MAX_PATH - 8) {
    path[length] = '\\';
    path[length + 1] = '*';
    path[length + 2] = 0;
    HANDLE search = FindFirstFileW(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const WCHAR* name = found.cFileName;
        // "." and "..".
        if (name[0] == '.' && !name[1 + (name[1] == '.')]) continue;
        int end = length + 1;
        while ((path[end] = *name++) != 0) end++;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
          if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveFolderW(path, end);
            continue;
          }
        }
        if (!DeleteFileW(path)) RemoveDirectoryW(path);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  path[length] = 0;
  RemoveDirectoryW(path);
}

void RemoveTreeU8(const char* path) {
  WCHAR* wide = WidePath(path, 0);
  // An empty path would make the pattern "\\*": the current drive's root.
  if (wide[0]) RemoveFolderW(wide, lstrlenW(wide));
}

WCHAR* WideText(const char* text, WCHAR* out, int count) {
  if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, count))
    MultiByteToWideChar(CP_ACP, 0, text, -1, out, count);
  out[count - 1] = 0;
  return out;
}

int MessageBoxU8(HWND owner, const char* text, const char* caption, UINT style) {
  WCHAR wideText[SHOWN_TEXT], wideCaption[128];
  return MessageBoxW(owner, WideText(text, wideText, SHOWN_TEXT), WideText(caption, wideCaption, 128), style);
}

BOOL SetDlgItemTextU8(HWND dialog, int id, const char* text) {
  WCHAR wide[SHOWN_TEXT];
  return SetDlgItemTextW(dialog, id, WideText(text, wide, SHOWN_TEXT));
}

#endif
