// The native tools' files on Linux: POSIX, names as they are (UTF-8).
#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/tool_files.h"

// link can be true only when the caller used lstat, since stat reports the target.
static void Describe(const struct stat& st, ToolFileInfo* info) {
  info->folder = S_ISDIR(st.st_mode);
  info->regular = S_ISREG(st.st_mode);
  info->link = S_ISLNK(st.st_mode);
  info->size = (uint64_t)st.st_size;
  info->mtime = (int64_t)st.st_mtime;
  info->mode = (uint32_t)st.st_mode;
  info->device = (uint64_t)st.st_dev;
  info->inode = (uint64_t)st.st_ino;
}

// Without followLink a symbolic link is described itself, not what it points to.
bool ToolStat(const std::string& path, ToolFileInfo* info, bool followLink) {
  struct stat st;
  if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
  Describe(st, info);
  return true;
}

bool ToolStatOpen(int fd, ToolFileInfo* info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  Describe(st, info);
  return true;
}

int ToolOpenRead(const std::string& path) { return open(path.c_str(), O_RDONLY); }

// Program files get 0777, others 0666, both lowered by the umask; an existing file is emptied.
int ToolCreate(const std::string& path, bool program) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, program ? 0777 : 0666);
}

// The path is a mkstemp template ending in XXXXXX, rewritten in place with the name chosen; the
// result is the descriptor or -1.
int ToolCreateTemp(std::string* path) { return mkstemp(&(*path)[0]); }

bool ToolMakeTempFolder(std::string* path) { return mkdtemp(&(*path)[0]) != nullptr; }

bool ToolMakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool ToolListFolder(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  // readdir returns null both at the end and on an error, so errno, cleared first, tells the two
  // apart.
  errno = 0;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names->push_back(e->d_name);
  int readError = errno;
  closedir(d);
  // closedir may change errno, so the read's own error is put back for the caller.
  errno = readError;
  return readError == 0;
}

bool ToolRename(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool ToolRemove(const std::string& path) { return remove(path.c_str()) == 0; }

// Every error is ignored; a path that does not exist removes nothing.
void ToolRemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

long ToolRead(int fd, void* buffer, size_t count) {
  ssize_t n;
  // A call interrupted by a signal is retried; a short count is returned as it is.
  do n = read(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  return (long)n;
}

long ToolWrite(int fd, const void* data, size_t count) {
  ssize_t n;
  do n = write(fd, data, count);
  while (n < 0 && errno == EINTR);
  return (long)n;
}

long ToolReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
  ssize_t n;
  // pread and pwrite leave the file offset where it was.
  do n = pread(fd, buffer, count, (off_t)offset);
  while (n < 0 && errno == EINTR);
  return (long)n;
}

long ToolWriteAt(int fd, const void* data, size_t count, uint64_t offset) {
  ssize_t n;
  do n = pwrite(fd, data, count, (off_t)offset);
  while (n < 0 && errno == EINTR);
  return (long)n;
}

bool ToolRewind(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }

bool ToolSetLength(int fd, uint64_t length) { return ftruncate(fd, (off_t)length) == 0; }

bool ToolMakeExecutable(int fd) {
  // The umask can only be read by setting it, so it is set and put back at once: a mask of 022
  // gives 0755.
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0777 & ~mask) == 0;
}

bool ToolClose(int fd) { return close(fd) == 0; }

bool ToolIsTerminal(int fd) { return isatty(fd) != 0; }

bool ToolBreakDownTime(time_t t, bool utc, struct tm* out) {
  return utc ? gmtime_r(&t, out) != nullptr : localtime_r(&t, out) != nullptr;
}

std::string ToolProgramPath() {
  char self[PATH_MAX];
  // readlink does not terminate its result, hence one byte kept free and the 0 written; on failure
  // the path is empty.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  return self;
}

const char kToolPathSeparators[] = "/";

std::string ToolFullPath(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath needs the path to exist; otherwise the result is empty.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string ToolEnginePath(const std::string& path) { return path; }

// The arguments are left as main received them.
void ToolArguments(int*, char***) {}
