// Whole-buffer file reads and writes for the builder and the native tools:
// short transfers are continued and interrupted calls retried, so that a
// false return always means the file could not be read or written.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Reads exactly `count` bytes at `offset`; false (errno set, EIO when the
// file ends first) otherwise.
bool ReadAllAt(int fd, uint64_t offset, void* buffer, size_t count);

// Writes all `count` bytes at `offset`; false (errno set) otherwise.
bool WriteAllAt(int fd, uint64_t offset, const void* data, size_t count);

// Reads a whole file; false (with errno kept) when it cannot be read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* data);

// Reads up to `count` bytes from `offset` (fewer at the end of the file);
// false when the file cannot be read. `fileSize` gets the file's size.
bool ReadFileRange(const char* path, uint64_t offset, size_t count, std::vector<uint8_t>* data,
                   uint64_t* fileSize);
