#include "builder/common/file_io.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tool_files.h"

// Whether [offset, offset + count) lies wholly in a hole of the file (and
// inside the file): it reads as zeros without the kernel copying them.
static bool InHole(int fd, uint64_t offset, size_t count) {
#if defined(SEEK_DATA)
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset + count > (uint64_t)st.st_size) return false;
  off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  off_t data = lseek(fd, (off_t)offset, SEEK_DATA);
  bool hole = data >= 0 ? (uint64_t)data >= offset + count : errno == ENXIO;
  lseek(fd, position, SEEK_SET);
  return hole;
#else
  return false;  // no way to ask for holes here: read them
#endif
}

bool ReadAllAt(int fd, uint64_t offset, void* buffer, size_t count) {
  // Large sparse inputs (a multi-gigabyte member of zeros) read quickly.
  if (count >= 65536 && InHole(fd, offset, count)) {
    memset(buffer, 0, count);
    return true;
  }
  size_t done = 0;
  while (done < count) {
    long n = ToolReadAt(fd, (char*)buffer + done, count - done, offset + done);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

bool WriteAllAt(int fd, uint64_t offset, const void* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    long n = ToolWriteAt(fd, (const char*)data + done, count - done, offset + done);
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

bool ReadFileRange(const char* path, uint64_t offset, size_t count, std::vector<uint8_t>* data,
                   uint64_t* fileSize) {
  int fd = ToolOpenRead(path);
  if (fd < 0) return false;
  ToolFileInfo st;
  bool statted = ToolStatOpen(fd, &st);
  if (!statted || !st.regular) {
    int e = statted && st.folder ? EISDIR : errno;
    ToolClose(fd);
    errno = e;
    return false;
  }
  *fileSize = st.size;
  uint64_t available = offset < *fileSize ? *fileSize - offset : 0;
  data->resize(available < count ? (size_t)available : count);
  bool ok = ReadAllAt(fd, offset, data->data(), data->size());
  int e = errno;
  ToolClose(fd);
  errno = e;
  return ok;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* data) {
  uint64_t fileSize;
  return ReadFileRange(path, 0, SIZE_MAX, data, &fileSize);
}
