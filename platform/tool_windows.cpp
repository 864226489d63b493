// The native tools on Windows: files through the wide Win32 calls with
// UTF-8 names, UTF-8 arguments, and the engine run without its dialog
// (boxes answered as on the Linux host). Only in tarvex-sfx.exe, never in
// the stub.
#if defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"
#include <shellapi.h>
#include "platform/tool_files.h"
#include "ui/pump.h"

// ---- names ----

static std::wstring Wide(const std::string& utf8) {
  // An empty name maps straight to an empty string, since a zero-length input makes the conversion
  // call fail.
  if (utf8.empty()) return std::wstring();
  // Two passes: with no buffer the call returns the count of UTF-16 units, and the second call
  // writes them. The explicit length means no terminator is counted, so the result holds exactly
  // the name.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
  return wide;
}

static std::string Narrow(const std::wstring& wide, UINT codePage = CP_UTF8) {
  if (wide.empty()) return std::string();
  // Same two-pass scheme as Wide. Every caller in this file uses the UTF-8 default.
  int n = WideCharToMultiByte(codePage, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  std::string narrow(n, '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), (int)wide.size(), &narrow[0], n, nullptr, nullptr);
  return narrow;
}

// errno for the last Win32 failure, in the few kinds the tools tell apart.
static int ErrnoOf(DWORD error) {
  // Any code not listed becomes EIO. Callers that test errno, such as ToolCreateTemp retrying only
  // on EEXIST, see the specific values only for these codes.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

static bool Failed() {
  // Must run right after the failing Win32 call, before anything else can overwrite the last
  // error. It returns false so call sites can write `return Failed();`.
  errno = ErrnoOf(GetLastError());
  return false;
}

// ---- what a file is ----

static const int64_t kEpochIn100ns = 116444736000000000LL;  // 1601 to 1970

// What an open handle reaches; `followed` says whether a final link was
// followed to reach it.
static bool Describe(HANDLE h, bool followed, ToolFileInfo* info) {
  *info = ToolFileInfo();
  // A device or pipe yields true with every field still zero, so it is neither folder, regular nor
  // link.
  if (GetFileType(h) != FILE_TYPE_DISK) return true;  // a device or a pipe
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(h, &data)) return Failed();
  DWORD attributes = data.dwFileAttributes;
  info->folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Once a link has been followed, the reparse attribute belongs to the target and is not reported
  // as a link.
  info->link = !followed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info->regular = !info->folder && !info->link;
  info->size = info->folder ? 0 : (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
  FILETIME written = data.ftLastWriteTime;
  int64_t ticks = (int64_t)((uint64_t)written.dwHighDateTime << 32 | written.dwLowDateTime);
  // Ticks count 100 ns steps from 1601. For example, 116444736010000000 ticks minus the offset is
  // 10000000, which gives mtime 1.
  info->mtime = (ticks - kEpochIn100ns) / 10000000;
  // Windows has no mode bits, so they are made from the folder and read-only attributes, as
  // tool_files.h describes.
  info->mode = info->folder ? 040755 : (attributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
  info->device = data.dwVolumeSerialNumber;
  info->inode = (uint64_t)data.nFileIndexHigh << 32 | data.nFileIndexLow;
  return true;
}

bool ToolStat(const std::string& path, ToolFileInfo* info, bool followLink) {
  // No access asked for: only what the file is. Backup semantics open folders.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // Access 0 asks only for metadata. All three share modes let the call succeed on files other
  // handles hold open.
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  bool ok = Describe(h, followLink, info);
  CloseHandle(h);
  return ok;
}

bool ToolStatOpen(int fd, ToolFileInfo* info) {
  // A descriptor opened through Open already followed any final link, so Describe is told the link
  // was followed.
  HANDLE h = (HANDLE)_get_osfhandle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return Describe(h, true, info);
}

// ---- opening ----

static int Open(const std::string& path, int flags) {
  int fd = -1;
  // _O_BINARY stops CR/LF translation and _O_NOINHERIT keeps the descriptor out of child
  // processes. _SH_DENYNO lets others open the file too. The permission pair only matters when
  // _O_CREAT makes the file.
  errno_t e = _wsopen_s(&fd, Wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                        _S_IREAD | _S_IWRITE);
  if (e) {
    // _wsopen_s returns its error code rather than relying on errno, so the code is copied into
    // errno for callers.
    errno = e;
    return -1;
  }
  return fd;
}

int ToolOpenRead(const std::string& path) { return Open(path, _O_RDONLY); }

// The program flag is ignored because Windows files have no executable bit.
int ToolCreate(const std::string& path, bool) { return Open(path, _O_WRONLY | _O_CREAT | _O_TRUNC); }

// Replaces the trailing XXXXXX of `path` with a fresh six letters.
static bool NextTempName(std::string* path, unsigned attempt) {
  size_t n = path->size();
  // The pattern must end in exactly six X's, otherwise errno is EINVAL. For "outXXXXXX", only the
  // last six characters are rewritten.
  if (n < 6 || path->compare(n - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return false;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The attempt number is mixed into the seed so that retries within the same tick still produce
  // different names.
  uint64_t seed = GetTickCount64() ^ ((uint64_t)GetCurrentProcessId() << 20) ^ ((uint64_t)attempt * 0x9E3779B97F4A7C15ull);
  for (int i = 0; i < 6; i++) {
    (*path)[n - 6 + i] = kLetters[seed % 36];
    // Each step divides by 36 and adds a position-dependent term, so later letters do not collapse
    // to 'a' once the seed runs low.
    seed = seed / 36 + (uint64_t)(i + 1) * 2654435761u;
  }
  return true;
}

int ToolCreateTemp(std::string* path) {
  // Every attempt starts again from the untouched pattern. The caller's path changes only on
  // success.
  std::string pattern = *path;
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    std::string name = pattern;
    if (!NextTempName(&name, attempt)) return -1;
    // _O_EXCL makes creation fail with EEXIST when the name is taken. That case alone leads to
    // another try, and any other error ends the loop.
    int fd = Open(name, _O_RDWR | _O_CREAT | _O_EXCL);
    if (fd >= 0) {
      *path = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  // After 100 taken names, errno still holds EEXIST from the last Open.
  return -1;
}

bool ToolMakeTempFolder(std::string* path) {
  std::string pattern = *path;
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    std::string name = pattern;
    if (!NextTempName(&name, attempt)) return false;
    if (CreateDirectoryW(Wide(name).c_str(), nullptr)) {
      *path = name;
      return true;
    }
    // Only an existing name leads to a retry; any other failure is reported at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Failed();
  }
  // Set explicitly here, because the loop's failures never passed through Failed.
  errno = EEXIST;
  return false;
}

bool ToolMakeFolder(const std::string& path) {
  return CreateDirectoryW(Wide(path).c_str(), nullptr) ? true : Failed();
}

bool ToolListFolder(const std::string& path, std::vector<std::string>* names) {
  // The list is cleared first, so a failure leaves it empty or partly filled, never holding stale
  // names.
  names->clear();
  WIN32_FIND_DATAW found;
  // The "\\*" pattern matches every entry in the folder.
  HANDLE find = FindFirstFileW(Wide(path + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return Failed();
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(Narrow(name));
  } while (FindNextFileW(find, &found));
  // The loop ends when FindNextFileW fails. The error is read before FindClose can change it, and
  // only ERROR_NO_MORE_FILES means the listing is complete.
  DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    errno = ErrnoOf(error);
    return false;
  }
  return true;
}

bool ToolRename(const std::string& from, const std::string& to) {
  // MOVEFILE_REPLACE_EXISTING gives the replace-when-present rule tool_files.h promises.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? true : Failed();
}

bool ToolRemove(const std::string& path) {
  std::wstring wide = Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
  // The attributes decide the call. A folder that still holds entries fails, and ErrnoOf turns
  // that into ENOTEMPTY.
  BOOL done = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
  return done ? true : Failed();
}

void ToolRemoveTree(const std::string& path) {
  ToolFileInfo info;
  // ToolStat does not follow a final link, so a link to a folder is removed itself rather than
  // descended into.
  if (!ToolStat(path, &info)) return;
  std::vector<std::string> names;
  if (info.folder && !info.link && ToolListFolder(path, &names))
    for (const std::string& name : names) ToolRemoveTree(path + "\\" + name);
  ToolRemove(path);
}

// ---- reading and writing ----

long ToolRead(int fd, void* buffer, size_t count) {
  // _read takes an unsigned int count, so requests are capped at 1 GiB. A 3 GiB request returns at
  // most 1 GiB, and callers must loop on short counts.
  return _read(fd, buffer, count > 0x40000000u ? 0x40000000u : (unsigned)count);
}

long ToolWrite(int fd, const void* data, size_t count) {
  return _write(fd, data, count > 0x40000000u ? 0x40000000u : (unsigned)count);
}

long ToolReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
  // This seeks the shared file position, so the descriptor ends up just past the data read and any
  // other user of the fd sees it moved.
  if (_lseeki64(fd, (__int64)offset, SEEK_SET) < 0) return -1;
  return ToolRead(fd, buffer, count);
}

long ToolWriteAt(int fd, const void* data, size_t count, uint64_t offset) {
  if (_lseeki64(fd, (__int64)offset, SEEK_SET) < 0) return -1;
  return ToolWrite(fd, data, count);
}

// _lseeki64 returns the new position, so only a result of 0 means the rewind worked.
bool ToolRewind(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }

bool ToolSetLength(int fd, uint64_t length) {
  // _chsize_s truncates, or extends with zero bytes, and returns an errno value instead of setting
  // errno.
  errno_t e = _chsize_s(fd, (__int64)length);
  if (e) errno = e;
  return e == 0;
}

// There is no executable bit on Windows, so this always succeeds.
bool ToolMakeExecutable(int) { return true; }

bool ToolClose(int fd) { return _close(fd) == 0; }

bool ToolIsTerminal(int fd) { return _isatty(fd) != 0; }

bool ToolBreakDownTime(time_t t, bool utc, struct tm* out) {
  __time64_t t64 = (__time64_t)t;
  // The _s conversions return 0 on success and fill `out` in place.
  return (utc ? _gmtime64_s(out, &t64) : _localtime64_s(out, &t64)) == 0;
}

// ---- the program ----

const char kToolPathSeparators[] = "/\\";

std::string ToolProgramPath() {
  // 32768 wide characters is the longest Windows path. A result that fills the buffer means the
  // name was truncated, so the function gives up.
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &path[0], (DWORD)path.size());
  if (n == 0 || n >= path.size()) return "";
  path.resize(n);
  return Narrow(path);
}

std::string ToolFullPath(const std::string& path) {
  std::wstring wide = Wide(path);
  // The first call returns the size needed including the terminator, and the second returns the
  // length without it. A result at least as large as the buffer means the answer grew between the
  // calls.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return "";
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  if (n == 0 || n >= full.size()) return "";
  full.resize(n);
  return Narrow(full);
}

// The engine's calls take ANSI names: the same name in the ANSI code page,
// converted without "best fit", which would turn a fullwidth "．" or "＼"
// into "." or "\\". A name the code page cannot hold exactly comes out
// empty, and the callers refuse it.
std::string ToolEnginePath(const std::string& path) {
  // An empty name, or one whose UTF-8 does not convert, comes out empty.
  std::wstring wide = Wide(path);
  if (wide.empty()) return std::string();
  BOOL lossy = FALSE;
  // `lossy` is set when some character had to become the code page's default character.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), nullptr, 0, nullptr,
                              &lossy);
  std::string ansi(n > 0 ? n : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(), &ansi[0], n, nullptr, &lossy);
  // And back: only a name that reads the same again is the same name.
  int back = n > 0 ? MultiByteToWideChar(CP_ACP, 0, ansi.data(), n, nullptr, 0) : 0;
  std::wstring again(back, L'\0');
  if (back) MultiByteToWideChar(CP_ACP, 0, ansi.data(), n, &again[0], back);
  return lossy || n <= 0 || again != wide ? std::string() : ansi;
}

void ToolArguments(int* argc, char*** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  // If the wide command line cannot be split, argc and argv are left as they were.
  if (!wide) return;
  // The statics keep the strings and the pointer array alive after the call returns. Each call
  // rebuilds them, which invalidates any argv handed out earlier.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < n; i++) texts.push_back(Narrow(wide[i]));
  LocalFree(wide);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(&text[0]);
  // The argv array is terminated with a null pointer, as in C's main.
  pointers.push_back(nullptr);
  *argc = n;
  *argv = pointers.data();
}

// ---- the engine without its dialog ----

static HostBoxHook boxHook = nullptr;
// Every box is recorded in call order together with its answer. Only HostResetBoxes clears the
// record.
static std::vector<HostBox> boxesShown;

void HostSetBoxHook(HostBoxHook hook) { boxHook = hook; }
const std::vector<HostBox>& HostBoxesShown() { return boxesShown; }
void HostResetBoxes() { boxesShown.clear(); }

// The first button of the style, as the host layer answers.
static int DefaultAnswer(unsigned style) {
  // Only the button-type bits count. For example, MB_YESNO|MB_ICONQUESTION is 0x24, 0x24 & 0xF is
  // 4, and that gives IDYES.
  switch (style & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

int ToolMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style) {
  // Null text or caption becomes "", so neither the hook nor the record ever sees a null pointer.
  int answer = boxHook ? boxHook(text ? text : "", caption ? caption : "", style) : DefaultAnswer(style);
  boxesShown.push_back(HostBox{text ? text : "", caption ? caption : "", style, answer});
  return answer;
}

// Without a window, these return what success would and change nothing. GetDlgItem returns no
// control.
HCURSOR ToolSetCursor(HCURSOR cursor) { return cursor; }
LRESULT ToolSendDlgItemMessageA(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
BOOL ToolSetDlgItemTextA(HWND, int, LPCSTR) { return TRUE; }
HWND ToolGetDlgItem(HWND, int) { return nullptr; }
BOOL ToolInvalidateRect(HWND, const RECT*, BOOL) { return TRUE; }
BOOL ToolUpdateWindow(HWND) { return TRUE; }

// No dialog to click on: nothing asks to abort.
bool PumpAndCheckAbort(bool) { return false; }

// ---- drives the tools map, output they discard ----
//
// The engine's own ANSI calls, made wide: its paths are exact ANSI (see
// ToolEnginePath), which converts to UTF-16 without loss.

#undef _lopen
#undef _lcreat
#undef FindFirstFileA
#undef CreateDirectoryA
#undef GetDriveTypeA
#undef GetVolumeInformationA
#undef SetFileTime
#undef MoveFileExA
#undef DeleteFileA

// hasLabel separates a drive with no volume label, where GetVolumeInformationA fails, from one
// whose label is empty.
struct MappedDrive {
  char letter;
  std::string folder;
  unsigned type;
  bool hasLabel;
  std::string label;
};
// Searched in order of mapping, so for a letter mapped twice the first mapping wins.
static std::vector<MappedDrive> mappedDrives;

static char Upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }
static bool discardOutput = false;

// The letter is stored upper-case, so path lookups ignore case.
void HostMapDrive(char letter, const std::string& folder, unsigned driveType, const char* volumeLabel) {
  mappedDrives.push_back(MappedDrive{Upper(letter), folder, driveType,
                                     volumeLabel != nullptr, volumeLabel ? volumeLabel : ""});
}
void HostUnmapAllDrives() { mappedDrives.clear(); }
void HostDiscardOutput(bool on) { discardOutput = on; }
bool HostOutputDiscarded() { return discardOutput; }

static const MappedDrive* MappedOf(LPCSTR path) {
  // The path must begin with a letter and a colon. A one-character path stops at the terminator in
  // path[1].
  if (!path || !path[0] || path[1] != ':') return nullptr;
  char letter = Upper(path[0]);
  for (const MappedDrive& d : mappedDrives)
    if (d.letter == letter) return &d;
  return nullptr;
}

// A path of the engine's (ANSI, exact: see ToolEnginePath) for the wide
// calls; on a mapped drive, the path in its folder.
static std::wstring WideOf(LPCSTR path) {
  const MappedDrive* d = MappedOf(path);
  std::wstring prefix;
  if (d) {
    // Separators after the colon are skipped so the joined path has exactly one. With D mapped to
    // "C:\\t", "d:\\x\\a.txt" becomes "C:\\t\\x\\a.txt", and a bare "D:" becomes "C:\\t\\".
    path += 2;
    while (*path == '\\' || *path == '/') path++;
    prefix = Wide(d->folder) + L"\\";
  }
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::wstring rest(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path, -1, &rest[0], n);
  // rest includes its terminator, and c_str() stops the append there. When conversion fails, only
  // the prefix remains.
  return prefix + rest.c_str();
}

// INVALID_HANDLE_VALUE casts to -1, which is HFILE_ERROR, so callers' failure checks still work.
static HFILE WideHandle(HANDLE h) { return (HFILE)(INT_PTR)h; }

HFILE Tool_lopen(LPCSTR path, int mode) {
  // The low two bits choose access. For example, OF_READ|OF_SHARE_DENY_WRITE gives GENERIC_READ
  // shared for reading only. Compatibility mode and OF_SHARE_DENY_NONE keep both shares.
  DWORD access = (mode & 3) == OF_WRITE       ? GENERIC_WRITE
                 : (mode & 3) == OF_READWRITE ? GENERIC_READ | GENERIC_WRITE
                                              : GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  switch (mode & 0x70) {
    case OF_SHARE_EXCLUSIVE: share = 0; break;
    case OF_SHARE_DENY_WRITE: share = FILE_SHARE_READ; break;
    case OF_SHARE_DENY_READ: share = FILE_SHARE_WRITE; break;
  }
  // OPEN_EXISTING means this never creates a file.
  return WideHandle(CreateFileW(WideOf(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
}

HFILE Tool_lcreat(LPCSTR path, int) {
  // When output is discarded, everything goes to NUL: writes succeed and vanish. Otherwise
  // CREATE_ALWAYS empties any existing file. The attribute argument is ignored.
  return WideHandle(CreateFileW(discardOutput ? L"NUL" : WideOf(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
}

HANDLE ToolFindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data) {
  if (discardOutput) {
    // While output is discarded, nothing is reported as existing on disk.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(WideOf(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return h;
  data->dwFileAttributes = found.dwFileAttributes;
  data->ftCreationTime = found.ftCreationTime;
  data->ftLastAccessTime = found.ftLastAccessTime;
  data->ftLastWriteTime = found.ftLastWriteTime;
  data->nFileSizeHigh = found.nFileSizeHigh;
  data->nFileSizeLow = found.nFileSizeLow;
  // Without best fit: a name the code page cannot hold is no name of ours.
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cFileName, -1, data->cFileName, MAX_PATH, nullptr, nullptr);
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cAlternateFileName, -1, data->cAlternateFileName, 14,
                      nullptr, nullptr);
  return h;
}

BOOL ToolCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  // While output is discarded, folder creation pretends to succeed.
  return discardOutput ? TRUE : CreateDirectoryW(WideOf(path).c_str(), security);
}

UINT ToolGetDriveTypeA(LPCSTR root) {
  const MappedDrive* d = MappedOf(root);
  // After the #undef, this is the real Windows call, used for any drive that is not mapped.
  return d ? d->type : GetDriveTypeA(root);
}

BOOL ToolGetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                               LPDWORD fsFlags, LPSTR fsName, DWORD fsNameSize) {
  const MappedDrive* d = MappedOf(root);
  if (!d) return GetVolumeInformationA(root, label, labelSize, serial, maxComponent, fsFlags, fsName, fsNameSize);
  // A mapped drive reports only its label; serial, limits and file-system name are left unwritten.
  // lstrcpynA truncates to labelSize - 1 characters plus a terminator.
  if (!d->hasLabel) return FALSE;
  if (label && labelSize) lstrcpynA(label, d->label.c_str(), (int)labelSize);
  return TRUE;
}

BOOL ToolSetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  // While output is discarded, setting file times, moving and deleting all report success without
  // touching anything.
  return discardOutput ? TRUE : SetFileTime(file, creation, lastAccess, lastWrite);
}

BOOL ToolMoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  return discardOutput ? TRUE : MoveFileExW(WideOf(existing).c_str(), WideOf(target).c_str(), flags);
}

BOOL ToolDeleteFileA(LPCSTR path) { return discardOutput ? TRUE : DeleteFileW(WideOf(path).c_str()); }

#endif
