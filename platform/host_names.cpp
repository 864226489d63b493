// The host side of the name seam: a UTF-8 path is the host path's bytes.
// The ANSI code page the host stands in for is Windows-1252, the one the
// program meets under an English Windows or Wine.
#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/names.h"
#include "platform/utf8.h"

bool MakeUtf8(char* text, int size, bool isUtf8) {
  if (isUtf8) return ValidUtf8(text);
  // Windows-1252; its five unassigned bytes become the control characters
  // of the same value, as Windows converts them.
  static const unsigned short k80[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++)
    AppendUtf8(&out, *p >= 0x80 && *p < 0xA0 ? k80[*p - 0x80] : *p);
  if ((int)out.size() >= size) return false;
  snprintf(text, (size_t)size, "%s", out.c_str());
  return true;
}

HFILE CreateFileU8(const char* path) { return _lcreat(path, 0); }

HFILE OpenFileU8(const char* path) { return _lopen(path, OF_READ); }

// With output discarded (tarvex-sfx test) no path exists and nothing is
// changed, as for the calls of host.cpp.

DWORD GetFileAttributesU8(const char* path) {
  struct stat st;
  if (HostOutputDiscarded() || stat(HostPath(path).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryU8(const char* path) { return CreateDirectoryA(path, 0); }

// Read-only is the lack of write permission; the host has no hidden or
// system bit.
BOOL SetFileAttributesU8(const char* path, DWORD attributes) {
  if (HostOutputDiscarded()) return TRUE;
  std::string p = HostPath(path);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return FALSE;
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~(mode_t)0222;
  else
    mode |= S_IWUSR;
  return chmod(p.c_str(), mode) == 0;
}

BOOL SetFileTimeU8(const char* path, const FILETIME* utc) {
  if (HostOutputDiscarded()) return TRUE;
  uint64_t v = ((uint64_t)utc->dwHighDateTime << 32) | utc->dwLowDateTime;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = (time_t)((int64_t)(v / 10000000ULL) - 11644473600LL);
  ts[0].tv_nsec = ts[1].tv_nsec = (long)(v % 10000000ULL) * 100;
  return utimensat(AT_FDCWD, HostPath(path).c_str(), ts, 0) == 0;
}

BOOL MoveFileU8(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING); }

BOOL DeleteFileU8(const char* path) { return DeleteFileA(path); }

int MessageBoxU8(HWND owner, const char* text, const char* caption, UINT style) {
  return MessageBoxA(owner, text, caption, style);
}

BOOL SetDlgItemTextU8(HWND dialog, int id, const char* text) { return SetDlgItemTextA(dialog, id, text); }

#endif
