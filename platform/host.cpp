// Linux host layer: the Win32 names the portable code calls, with the same
// contracts, over POSIX. Used by the unit tests and by tarvex-sfx.
#if !defined(_WIN32)

#include "platform/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Drive {
  std::string folder;
  unsigned type;
  bool hasLabel;
  std::string label;
};

std::map<char, Drive> drives;
std::map<std::string, std::string> shares;  // "SERVER\\SHARE" upper-cased -> folder
unsigned codePage = 0;
std::map<std::string, std::string> envValues;
bool windowsDirSet = false;
std::string windowsDir;
long allocationsLeft = -1;
bool discardOutput = false;
long long writeBytesLeft = -1;
bool recordWrites = false;
std::vector<unsigned> writeSizes;

HostBoxHook boxHook = nullptr;
std::deque<int> scriptedAnswers;
std::vector<HostBox> boxesShown;

int DefaultAnswer(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

bool AllocationAllowed() {
  if (allocationsLeft < 0) return true;
  if (allocationsLeft == 0) return false;
  --allocationsLeft;
  return true;
}

long openHandles = 0;  // files and find handles not yet closed
bool recordingCreated = false;
std::vector<std::string> createdPaths;

void NoteCreated(const std::string& hostPath) {
  if (recordingCreated) createdPaths.push_back(hostPath);
}
long liveGlobalBlocks = 0;

// Handles are fd + 1 so that 0 never names an open file: the program uses 0
// for "no file", and a process started without stdin may get fd 0.
int Fd(HFILE file) { return file - 1; }

}  // namespace

void HostSetBoxHook(HostBoxHook hook) { boxHook = hook; }

void HostScriptAnswers(const std::vector<int>& answers) {
  scriptedAnswers.assign(answers.begin(), answers.end());
}
const std::vector<HostBox>& HostBoxesShown() { return boxesShown; }
void HostResetBoxes() {
  boxesShown.clear();
  scriptedAnswers.clear();
}

void HostMapDrive(char letter, const std::string& folder, unsigned driveType,
                  const char* volumeLabel) {
  Drive d;
  d.folder = folder;
  d.type = driveType;
  d.hasLabel = volumeLabel != nullptr;
  d.label = volumeLabel ? volumeLabel : "";
  drives[(char)toupper((unsigned char)letter)] = d;
}
void HostUnmapAllDrives() {
  drives.clear();
  shares.clear();
}

static std::string ShareKey(std::string server, std::string share) {
  for (char& c : server) c = (char)toupper((unsigned char)c);
  for (char& c : share) c = (char)toupper((unsigned char)c);
  return server + "\\" + share;
}

void HostMapShare(const std::string& server, const std::string& share, const std::string& folder) {
  shares[ShareKey(server, share)] = folder;
}

void HostSetCodePage(unsigned cp) { codePage = cp; }

std::string HostPath(const char* path) {
  std::string p = path ? path : "";
  // The "\\?\" form names what the path without it names: "\\?\C:\x" is
  // "C:\x", and "\\?\UNC\server\share\x" is "\\server\share\x".
  if (p.compare(0, 4, "\\\\?\\") == 0) {
    if (p.size() >= 8 && strncasecmp(p.c_str() + 4, "UNC\\", 4) == 0) return HostPath(("\\\\" + p.substr(8)).c_str());
    return HostPath(p.substr(4).c_str());
  }
  std::string rest = p;
  std::string base;
  if (p.size() >= 2 && p[1] == ':' && isalpha((unsigned char)p[0])) {
    auto it = drives.find((char)toupper((unsigned char)p[0]));
    // An unmapped drive letter leads nowhere: a folder name that cannot exist.
    base = it != drives.end() ? it->second.folder
                              : std::string("/nonexistent-drive-") + p[0];
    rest = p.substr(2);
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest = "/" + rest;
  } else if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    // A network path: \\server\share\rest.
    size_t server = p.find_first_of("\\/", 2);
    size_t share = server == std::string::npos ? std::string::npos : p.find_first_of("\\/", server + 1);
    std::string serverName = p.substr(2, server == std::string::npos ? std::string::npos : server - 2);
    std::string shareName = server == std::string::npos ? ""
                            : p.substr(server + 1, share == std::string::npos ? std::string::npos : share - server - 1);
    auto it = shares.find(ShareKey(serverName, shareName));
    base = it != shares.end() ? it->second : std::string("/nonexistent-share");
    rest = share == std::string::npos ? "/" : p.substr(share);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  return base + rest;
}

void HostSetEnv(const char* name, const char* value) {
  if (value)
    envValues[name] = value;
  else
    envValues.erase(name);
}
void HostClearEnv() { envValues.clear(); }
void HostSetWindowsDirectory(const char* path) {
  windowsDirSet = path != nullptr;
  windowsDir = path ? path : "";
}
void HostFailAllocationsAfter(long n) { allocationsLeft = n; }
long HostAllocationsLeft() { return allocationsLeft; }
void HostFailWritesAfter(long long n) { writeBytesLeft = n; }
void HostDiscardOutput(bool on) { discardOutput = on; }
void HostRecordWriteSizes(bool on) {
  recordWrites = on;
  writeSizes.clear();
}
std::vector<unsigned> HostTakeWriteSizes() { return std::exchange(writeSizes, {}); }
bool HostOutputDiscarded() { return discardOutput; }

// ---- files ----

static std::string heldForWriting;
void HostHoldOpenForWriting(const std::string& path) { heldForWriting = path.empty() ? "" : HostPath(path.c_str()); }

// The sharing rule for a file another process writes to: only an open that
// lets others write succeeds.
static bool SharingRefused(const std::string& hostPath, bool sharesWriting) {
  return !sharesWriting && !heldForWriting.empty() && hostPath == heldForWriting;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void*, DWORD disposition, DWORD, HANDLE) {
  std::string hostPath = HostPath(path);
  if (SharingRefused(hostPath, share & FILE_SHARE_WRITE)) return INVALID_HANDLE_VALUE;
  int flags = (access & FILE_APPEND_DATA) ? O_WRONLY | O_APPEND : O_RDONLY;
  if (disposition == OPEN_ALWAYS) flags |= O_CREAT;
  int fd = open(hostPath.c_str(), flags, 0644);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  openHandles++;
  return (HANDLE)(intptr_t)(fd + 1);
}

HFILE _lopen(LPCSTR path, int mode) {
  if (SharingRefused(HostPath(path), (mode & 0x70) == OF_SHARE_DENY_NONE)) return HFILE_ERROR;
  int access = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  int fd = open(HostPath(path).c_str(), access);
  if (fd < 0) return HFILE_ERROR;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return HFILE_ERROR;
  }
  openHandles++;
  return fd + 1;
}

HFILE _lcreat(LPCSTR path, int) {
  std::string hostPath = HostPath(path);
  int fd = discardOutput ? open("/dev/null", O_WRONLY) : open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return HFILE_ERROR;
  if (!discardOutput) NoteCreated(hostPath);
  openHandles++;
  return fd + 1;
}

// As Windows' _llseek (SetFilePointer without a high part): the offset is
// signed; a move before the start or past 4 GiB fails and leaves the
// position as it was; the result is the new position's low 32 bits.
LONG _llseek(HFILE file, LONG offset, int origin) {
  int fd = Fd(file);
  off_t base = 0;
  struct stat st;
  if (origin == FILE_CURRENT)
    base = lseek(fd, 0, SEEK_CUR);
  else if (origin == FILE_END)
    base = fstat(fd, &st) == 0 ? st.st_size : -1;
  if (base < 0) return (LONG)HFILE_ERROR;
  long long target = (long long)base + offset;
  if (target < 0 || target > 0xFFFFFFFFLL || lseek(fd, (off_t)target, SEEK_SET) < 0) return (LONG)HFILE_ERROR;
  return (LONG)(uint32_t)target;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
  size_t done = 0;
  char* out = (char*)buffer;
  while (done < count) {
    ssize_t n = read(Fd(file), out + done, count - done);
    if (n < 0) return (UINT)HFILE_ERROR;
    if (n == 0) break;
    done += (size_t)n;
  }
  return (UINT)done;
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
  if (recordWrites) writeSizes.push_back(count);
  UINT allowed = count;
  if (writeBytesLeft >= 0) {
    if ((long long)allowed > writeBytesLeft) allowed = (UINT)writeBytesLeft;
    writeBytesLeft -= allowed;
  }
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = write(Fd(file), buffer + done, allowed - done);
    if (n <= 0) return done ? (UINT)done : (UINT)HFILE_ERROR;
    done += (size_t)n;
  }
  return (UINT)done;
}

HFILE _lclose(HFILE file) {
  if (close(Fd(file)) != 0) return HFILE_ERROR;
  openHandles--;
  return 0;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (discardOutput) return TRUE;
  std::string from = HostPath(existing), to = HostPath(target);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return FALSE;
  // Windows moves a file over a file only when asked to, and never over a
  // folder or a read-only file; rename() would do all three.
  if (lstat(to.c_str(), &st) == 0 &&
      (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)))
    return FALSE;
  if (rename(from.c_str(), to.c_str()) != 0) return FALSE;
  NoteCreated(to);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) { return discardOutput || unlink(HostPath(path).c_str()) == 0; }

long HostOpenHandles() { return openHandles; }

void HostRecordCreatedPaths(bool on) {
  recordingCreated = on;
  createdPaths.clear();
}
const std::vector<std::string>& HostCreatedPaths() { return createdPaths; }

// ---- folders, drives, times ----

HANDLE FindFirstFileA(LPCSTR path, LPWIN32_FIND_DATAA data) {
  std::string p = HostPath(path);
  struct stat st;
  if (discardOutput || p.find_first_of("*?") != std::string::npos || stat(p.c_str(), &st) != 0)
    return INVALID_HANDLE_VALUE;
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data->nFileSizeLow = (DWORD)st.st_size;
  std::string base = p;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  snprintf(data->cFileName, sizeof data->cFileName, "%s", base.c_str());
  openHandles++;
  return (HANDLE)1;
}

BOOL FindClose(HANDLE) {
  openHandles--;
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
  if (discardOutput) return TRUE;
  std::string hostPath = HostPath(path);
  if (mkdir(hostPath.c_str(), 0755) != 0) return FALSE;
  NoteCreated(hostPath);
  return TRUE;
}

UINT GetDriveTypeA(LPCSTR root) {
  if (!root || !isalpha((unsigned char)root[0]) || root[1] != ':') return DRIVE_NO_ROOT_DIR;
  auto it = drives.find((char)toupper((unsigned char)root[0]));
  return it == drives.end() ? DRIVE_NO_ROOT_DIR : it->second.type;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD,
                           LPDWORD, LPDWORD, LPSTR, DWORD) {
  if (!root || !isalpha((unsigned char)root[0])) return FALSE;
  auto it = drives.find((char)toupper((unsigned char)root[0]));
  if (it == drives.end() || !it->second.hasLabel || labelSize == 0) return FALSE;
  snprintf(label, labelSize, "%s", it->second.label.c_str());
  return TRUE;
}

// FILETIME: 100 ns units since 1601-01-01. DOS date/time is local time; the
// host's local time zone turns it into UTC, as Windows would.
static const int64_t kEpochDiff = 11644473600LL;  // 1601 → 1970, seconds

BOOL DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME ft) {
  unsigned day = date & 31, month = (date >> 5) & 15, year = (date >> 9) + 1980;
  unsigned sec = (time & 31) * 2, min = (time >> 5) & 63, hour = time >> 11;
  if (day < 1 || month < 1 || month > 12 || hour > 23 || min > 59 || sec > 59) return FALSE;
  struct tm t = {};
  t.tm_year = (int)year - 1900;
  t.tm_mon = (int)month - 1;
  t.tm_mday = (int)day;
  t.tm_hour = (int)hour;
  t.tm_min = (int)min;
  t.tm_sec = (int)sec;
  int64_t secs = (int64_t)timegm(&t);  // "local" file time, kept zone-free
  uint64_t v = (uint64_t)(secs + kEpochDiff) * 10000000ULL;
  ft->dwLowDateTime = (DWORD)v;
  ft->dwHighDateTime = (DWORD)(v >> 32);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  uint64_t v = ((uint64_t)local->dwHighDateTime << 32) | local->dwLowDateTime;
  time_t asLocal = (time_t)((int64_t)(v / 10000000ULL) - kEpochDiff);
  struct tm t;
  gmtime_r(&asLocal, &t);
  t.tm_isdst = -1;
  time_t real = mktime(&t);  // the same wall-clock time read in the local zone
  int64_t shift = (int64_t)real - (int64_t)asLocal;
  uint64_t out = v + (uint64_t)(shift * 10000000LL);
  utc->dwLowDateTime = (DWORD)out;
  utc->dwHighDateTime = (DWORD)(out >> 32);
  return TRUE;
}

// A calendar time the system accepts: a real day of a real month.
static bool SystemTimeToTm(const SYSTEMTIME* s, struct tm* t) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (s->wMonth < 1 || s->wMonth > 12 || s->wDay < 1 || s->wHour > 23 || s->wMinute > 59 || s->wSecond > 59 ||
      s->wMilliseconds > 999 || s->wYear < 1601 || s->wYear > 30827)
    return false;
  bool leap = (s->wYear % 4 == 0 && s->wYear % 100 != 0) || s->wYear % 400 == 0;
  if (s->wDay > kDays[s->wMonth - 1] + (s->wMonth == 2 && leap)) return false;
  *t = tm();
  t->tm_year = s->wYear - 1900;
  t->tm_mon = s->wMonth - 1;
  t->tm_mday = s->wDay;
  t->tm_hour = s->wHour;
  t->tm_min = s->wMinute;
  t->tm_sec = s->wSecond;
  return true;
}

BOOL TzSpecificLocalTimeToSystemTime(const void*, const SYSTEMTIME* local, SYSTEMTIME* universal) {
  struct tm t;
  if (!SystemTimeToTm(local, &t)) return FALSE;
  t.tm_isdst = -1;  // the rule of that date
  time_t when = mktime(&t);
  struct tm u;
  gmtime_r(&when, &u);
  *universal = SYSTEMTIME{(WORD)(u.tm_year + 1900), (WORD)(u.tm_mon + 1), (WORD)u.tm_wday, (WORD)u.tm_mday,
                          (WORD)u.tm_hour, (WORD)u.tm_min, (WORD)u.tm_sec, local->wMilliseconds};
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME ft) {
  struct tm t;
  if (!SystemTimeToTm(time, &t)) return FALSE;
  uint64_t v = (uint64_t)((int64_t)timegm(&t) + kEpochDiff) * 10000000ULL + time->wMilliseconds * 10000ULL;
  ft->dwLowDateTime = (DWORD)v;
  ft->dwHighDateTime = (DWORD)(v >> 32);
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  if (discardOutput) return TRUE;
  struct timespec ts[2];
  const FILETIME* src[2] = {lastAccess, lastWrite};
  for (int i = 0; i < 2; i++) {
    if (!src[i]) {
      ts[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    uint64_t v = ((uint64_t)src[i]->dwHighDateTime << 32) | src[i]->dwLowDateTime;
    ts[i].tv_sec = (time_t)((int64_t)(v / 10000000ULL) - kEpochDiff);
    ts[i].tv_nsec = (long)(v % 10000000ULL) * 100;
  }
  return futimens(Fd((HFILE)(intptr_t)file), ts) == 0;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  auto it = envValues.find(name);
  if (it == envValues.end()) return 0;  // the host environment is not the program's
  const std::string& value = it->second;
  if (value.size() + 1 > size) return (DWORD)value.size() + 1;
  memcpy(buffer, value.c_str(), value.size() + 1);
  return (DWORD)value.size();
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  if (!windowsDirSet) return 0;
  if (windowsDir.size() + 1 > size) return (UINT)windowsDir.size() + 1;
  memcpy(buffer, windowsDir.c_str(), windowsDir.size() + 1);
  return (UINT)windowsDir.size();
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char tmp[4096];
  if (!getcwd(tmp, sizeof tmp)) return 0;
  size_t n = strlen(tmp);
  if (n + 1 > size) return (DWORD)n + 1;
  memcpy(buffer, tmp, n + 1);
  return (DWORD)n;
}

// ---- memory ----
// A handle is the block's own address; GlobalLock and GlobalHandle are
// identities. Enough for the program's use: it never moves a locked block.

static void* Allocate(UINT flags, size_t bytes) {
  if (!AllocationAllowed()) return nullptr;
  return (flags & GMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}
static size_t largestGlobalBlock = 0;
HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > largestGlobalBlock) largestGlobalBlock = bytes;
  HGLOBAL mem = Allocate(flags, bytes);
  if (mem) liveGlobalBlocks++;
  return mem;
}
size_t HostTakeLargestGlobalBlock() {
  size_t largest = largestGlobalBlock;
  largestGlobalBlock = 0;
  return largest;
}
LPVOID GlobalLock(HGLOBAL mem) { return mem; }
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }
HGLOBAL GlobalFree(HGLOBAL mem) {
  if (mem) liveGlobalBlocks--;
  free(mem);
  return nullptr;
}
long HostLiveGlobalBlocks() { return liveGlobalBlocks; }
HGLOBAL GlobalHandle(LPCVOID mem) { return (HGLOBAL)mem; }
static long liveLocalBlocks = 0;
long HostLiveLocalBlocks() { return liveLocalBlocks; }
HLOCAL LocalAlloc(UINT flags, size_t bytes) {
  HLOCAL mem = Allocate(flags, bytes);
  if (mem) liveLocalBlocks++;
  return mem;
}
HLOCAL LocalFree(HLOCAL mem) {
  if (mem) liveLocalBlocks--;
  free(mem);
  return nullptr;
}

// ---- text ----

int lstrlenA(LPCSTR s) { return s ? (int)strlen(s) : 0; }
LPSTR lstrcpyA(LPSTR dst, LPCSTR src) { return strcpy(dst, src); }
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) {
  if (max <= 0) return dst;
  int i = 0;
  for (; i < max - 1 && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}
LPSTR lstrcatA(LPSTR dst, LPCSTR src) { return strcat(dst, src); }
// lstrcmpA compares by the user's locale, not by bytes: a character the
// sort order gives no weight counts for nothing, so two different texts
// can be equal. Under Windows-1252 these are the soft hyphen (0xAD; Wine
// agrees) and the five bytes the code page leaves unassigned, which Windows
// reads as control characters. Otherwise the host compares byte by byte.
static bool Weightless(unsigned char c) {
  return c == 0xAD || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
  for (;; a++, b++) {
    while (Weightless((unsigned char)*a)) a++;
    while (Weightless((unsigned char)*b)) b++;
    if (*a != *b || !*a) return (unsigned char)*a - (unsigned char)*b;
  }
}
int lstrcmpiA(LPCSTR a, LPCSTR b) { return strcasecmp(a, b); }

// wsprintfA writes at most 1024 bytes, terminator included; the program only
// uses %d, %s, %u, %x and %lx forms, which vsnprintf reads the same way.
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  int n = vsnprintf(buffer, 1024, format, args);
  return n > 1023 ? 1023 : n;
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = wvsprintfA(buffer, format, ap);
  va_end(ap);
  return n;
}

LPSTR CharNextA(LPCSTR p) {
  if (!*p) return (LPSTR)p;
  unsigned char c = (unsigned char)*p;
  bool lead = codePage == 932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
  return (LPSTR)(lead && p[1] ? p + 2 : p + 1);
}

// The host's OEM and ANSI code pages agree on the 7-bit texts the program
// carries; the conversion is a copy. Its length is kept for the tests.
static DWORD lastOemConversionLength = 0;
DWORD HostLastOemConversionLength() { return lastOemConversionLength; }
BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length) {
  lastOemConversionLength = length;
  if (src != dst) memmove(dst, src, length);
  return TRUE;
}

// ---- windows and boxes ----

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style) {
  int answer;
  if (!scriptedAnswers.empty()) {
    answer = scriptedAnswers.front();
    scriptedAnswers.pop_front();
    if (answer == 0) answer = DefaultAnswer(style);
  } else if (boxHook) {
    answer = boxHook(text ? text : "", caption ? caption : "", style);
  } else {
    answer = DefaultAnswer(style);
  }
  boxesShown.push_back(HostBox{text ? text : "", caption ? caption : "", style, answer});
  return answer;
}

HCURSOR SetCursor(HCURSOR cursor) { return cursor; }
LRESULT SendDlgItemMessageA(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
BOOL SetDlgItemTextA(HWND, int, LPCSTR) { return TRUE; }
HWND GetDlgItem(HWND, int) { return nullptr; }
BOOL InvalidateRect(HWND, const void*, BOOL) { return TRUE; }
BOOL UpdateWindow(HWND) { return TRUE; }

#endif

#if !defined(_WIN32)
// The host has no dialog: the pump only answers the abort question the way a
// test asked for, at every call (it keeps no time).
#include "ui/pump.h"

static long writesBeforeAbort = -1;
void HostSetAbortAfterWrites(long n) { writesBeforeAbort = n; }

bool PumpAndCheckAbort(bool) {
  if (writesBeforeAbort < 0) return false;
  if (writesBeforeAbort > 0) {
    --writesBeforeAbort;
    return false;
  }
  writesBeforeAbort = -1;
  return true;
}
#endif
