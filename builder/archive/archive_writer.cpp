/*
 * Keeps one write position per output file: appends move it forward, patches write earlier bytes
 * without moving it, and rewinds pull it back. Every write passes one check that refuses all later
 * writes after the first failure or once the 32-bit limit is passed. Central headers gather in
 * memory until ArchiveFinish appends them and the end record.
 */
#include "builder/archive/archive_writer.h"

#include <errno.h>
#include <string.h>

#include "builder/common/file_io.h"
#include "builder/image/sfx_format.h"

void ArchiveStart(ArchiveWriter* w, int fd, uint64_t start) {
  *w = ArchiveWriter();
  w->fd = fd;
  w->start = start;
  w->pos = start;
}

static bool WriteAt(ArchiveWriter* w, uint64_t offset, const void* data, size_t count) {
  if (w->error || w->tooLarge) return false;
  // ARCHIVE_LIMIT + 1 still lets the last byte land at offset 0xFFFFFFFF; offset 0xFFFFFFF0 with
  // count 32 ends at 0x100000010 and is refused.
  if (offset + count > ARCHIVE_LIMIT + 1) {
    w->tooLarge = true;
    return false;
  }
  // Zeros beyond everything written so far are left as a hole, which the
  // file's final length fills with zeros: a sparse input stays sparse.
  const uint8_t* bytes = (const uint8_t*)data;
  // Comparing bytes against bytes + 1 over count - 1 bytes holds only when every byte equals the
  // first, so only an all-zero buffer is skipped, and `written` stays where it was.
  if (offset >= w->written && count > 0 && bytes[0] == 0 && memcmp(bytes, bytes + 1, count - 1) == 0) return true;
  if (!WriteAllAt(w->fd, offset, data, count)) {
    w->error = errno;
    return false;
  }
  if (offset + count > w->written) w->written = offset + count;
  return true;
}

bool ArchiveAppend(ArchiveWriter* w, const void* data, size_t count) {
  if (!WriteAt(w, w->pos, data, count)) return false;
  w->pos += count;
  return true;
}

bool ArchivePatch(ArchiveWriter* w, uint64_t offset, const void* data, size_t count) {
  return WriteAt(w, offset, data, count);
}

void ArchiveRewind(ArchiveWriter* w, uint64_t offset) {
  // Offsets before start or past pos are ignored.
  if (offset >= w->start && offset <= w->pos) w->pos = offset;
}

void ArchiveAddCentral(ArchiveWriter* w, std::vector<uint8_t> header, uint64_t localOffset,
                       uint64_t uncompressedSize, bool encrypted) {
  PutU32(header.data() + CH_LOCAL_OFFSET, (uint32_t)localOffset);
  w->central.insert(w->central.end(), header.begin(), header.end());
  w->entries++;
  w->totalSize += uncompressedSize;
  if (encrypted) w->encrypted = true;
}

bool ArchiveFinish(ArchiveWriter* w, const std::vector<uint8_t>& comment, uint64_t* endRecord) {
  uint64_t centralStart = w->pos;
  // Checked before anything is appended, because the end record's two entry counts are 16-bit
  // fields.
  if (w->entries > 0xFFFF) {
    w->tooLarge = true;
    return false;
  }
  if (!ArchiveAppend(w, w->central.data(), w->central.size())) return false;
  uint8_t end[END_RECORD_SIZE];
  memset(end, 0, sizeof end);
  PutU32(end, SIG_END_RECORD);
  PutU16(end + 8, (uint16_t)w->entries);
  PutU16(end + 10, (uint16_t)w->entries);
  PutU32(end + 12, (uint32_t)w->central.size());
  PutU32(end + 16, (uint32_t)centralStart);
  PutU16(end + 20, (uint16_t)comment.size());
  *endRecord = w->pos;
  return ArchiveAppend(w, end, sizeof end) && ArchiveAppend(w, comment.data(), comment.size());
}

std::string ArchiveWriteError(const ArchiveWriter& w) {
  if (w.tooLarge)
    return w.entries > 0xFFFF ? "the archive would hold more than 65535 members, which needs ZIP64"
                              : "the self-extractor would be 4 GiB or larger; its offsets are 32-bit";
  return std::string("cannot be written (") + strerror(w.error ? w.error : EIO) + ")";
}
