// Files for the native tools (tarvex-sfx), with UTF-8 names on every system:
// POSIX on Linux (platform/host_files.cpp), the wide Win32 calls on Windows
// (platform/tool_windows.cpp). Descriptors are the C library's; a call that
// fails returns false or -1 and leaves the reason in errno.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

struct ToolFileInfo {
  bool folder = false;
  bool regular = false;
  bool link = false;  // a symbolic link (or, on Windows, a reparse point)
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970, UTC
  // Unix mode bits. Windows has none: folders are 040755, files 0100644,
  // read-only files 0100444.
  uint32_t mode = 0;
  // The file's identity, whatever path leads to it (on Windows the
  // volume's serial number and the file index).
  uint64_t device = 0, inode = 0;
};

// What the path names; a final link is followed only when asked.
bool ToolStat(const std::string& path, ToolFileInfo* info, bool followLink = false);
bool ToolStatOpen(int fd, ToolFileInfo* info);

int ToolOpenRead(const std::string& path);
// Write-only, emptied. A program is made executable where that means
// something (as the umask allows).
int ToolCreate(const std::string& path, bool program);
// A new file or folder named by `path`, a name ending in XXXXXX, whose X's
// are replaced.
int ToolCreateTemp(std::string* path);
bool ToolMakeTempFolder(std::string* path);
bool ToolMakeFolder(const std::string& path);
// Names in the folder, without "." and "..", in no particular order.
bool ToolListFolder(const std::string& path, std::vector<std::string>* names);
// Replaces `to` when it exists.
bool ToolRename(const std::string& from, const std::string& to);
// A file or an empty folder.
bool ToolRemove(const std::string& path);
// A folder and everything in it; what cannot go stays.
void ToolRemoveTree(const std::string& path);

long ToolRead(int fd, void* buffer, size_t count);
long ToolWrite(int fd, const void* data, size_t count);
long ToolReadAt(int fd, void* buffer, size_t count, uint64_t offset);
long ToolWriteAt(int fd, const void* data, size_t count, uint64_t offset);
bool ToolRewind(int fd);
bool ToolSetLength(int fd, uint64_t length);
// The made program becomes executable (as the umask allows).
bool ToolMakeExecutable(int fd);
bool ToolClose(int fd);
bool ToolIsTerminal(int fd);

// Broken-down time: UTC, or the machine's local time.
bool ToolBreakDownTime(time_t t, bool utc, struct tm* out);

// The characters that end a folder in a path: "/" (and "\\" on Windows).
extern const char kToolPathSeparators[];
// The running program's own path, links resolved; "" when unknown.
std::string ToolProgramPath();
// An existing path made absolute, without "." and ".." parts; "" when it
// cannot be.
std::string ToolFullPath(const std::string& path);
// The path as the program's engine takes it in its ANSI calls (on Windows
// the ANSI code page's form of the UTF-8 name; on Linux the same).
std::string ToolEnginePath(const std::string& path);
// Command-line arguments as UTF-8 (on Windows, from the wide command line).
void ToolArguments(int* argc, char*** argv);
