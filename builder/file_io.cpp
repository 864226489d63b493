/*
 * Reads and writes whole buffers at an offset with pread and pwrite, continuing short transfers.
 * ReadFileRange opens the path, refuses anything but a regular file, clamps the count to what lies
 * past the offset and reads through ReadAllAt. It saves errno around close so callers see the
 * read's own error. ReadWholeFile is ReadFileRange from offset 0 with no count limit.
 */
#include "builder/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadAllAt(int fd, uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, (char*)buffer + done, count - done, (off_t)(offset + done));
    // An interrupted call is retried as is. A zero return means the file ended early and is
    // reported as EIO.
    if (n < 0 && errno == EINTR) continue;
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
    ssize_t n = pwrite(fd, (const char*)data + done, count - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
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
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  bool statted = fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    // A folder opens successfully but is refused with EISDIR.
    int e = statted && S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    errno = e;
    return false;
  }
  *fileSize = (uint64_t)st.st_size;
  // An offset at or past the end reads nothing and succeeds. For example, offset 100 in an 80-byte
  // file sizes data to 0, and ReadAllAt returns true.
  uint64_t available = offset < *fileSize ? *fileSize - offset : 0;
  data->resize(available < count ? (size_t)available : count);
  bool ok = ReadAllAt(fd, offset, data->data(), data->size());
  int e = errno;
  close(fd);
  errno = e;
  return ok;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* data) {
  uint64_t fileSize;
  return ReadFileRange(path, 0, SIZE_MAX, data, &fileSize);
}
