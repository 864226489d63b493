#include "builder/zip_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "builder/sfx_format.h"

enum : uint32_t {
  SIG_LOCAL = 0x04034B50u,
  SIG_CENTRAL = 0x02014B50u,
  SIG_END = 0x06054B50u,
  SIG_DESCRIPTOR = 0x08074B50u,
  SIG_ZIP64_LOCATOR = 0x07064B50u,
};
enum { LOCAL_SIZE = 30, CENTRAL_SIZE = 46, END_SIZE = 22, DESCRIPTOR_SIZE = 16 };
enum { ZIP64_EXTRA_ID = 0x0001 };

static bool ReadAt(int fd, uint64_t offset, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, (char*)buffer + done, count - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// A member name as it appears in a message: cut, and with control bytes
// shown as '?', so that a hostile name cannot garble the terminal.
static std::string Shown(const uint8_t* name, size_t length) {
  std::string s;
  size_t shown = length > 60 ? 60 : length;
  for (size_t i = 0; i < shown; i++) s += name[i] < 0x20 || name[i] == 0x7F ? '?' : (char)name[i];
  if (shown < length) s += "...";
  return "\"" + s + "\"";
}

static bool HasZip64Extra(const uint8_t* extra, size_t length) {
  size_t at = 0;
  while (at + 4 <= length) {
    uint16_t id = GetU16(extra + at);
    uint16_t size = GetU16(extra + at + 2);
    if (id == ZIP64_EXTRA_ID) return true;
    at += 4 + (size_t)size;
  }
  return false;
}

struct CentralEntry {
  uint64_t localHeader;  // file offset
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t method;
  uint16_t flags;
  std::string shownName;
};

// Finds the end record: the last signature, searching backwards, whose
// comment ends inside the file and whose directory lies before it.
static bool FindEndRecord(int fd, uint64_t fileSize, uint64_t* at, std::vector<uint8_t>* end) {
  if (fileSize < END_SIZE) return false;
  uint64_t window = fileSize < END_SIZE + 0xFFFFu ? fileSize : END_SIZE + 0xFFFFu;
  std::vector<uint8_t> buf(window);
  if (!ReadAt(fd, fileSize - window, buf.data(), window)) return false;
  for (uint64_t i = window - END_SIZE + 1; i-- > 0;) {
    const uint8_t* p = buf.data() + i;
    if (GetU32(p) != SIG_END) continue;
    uint64_t pos = fileSize - window + i;
    uint16_t commentLength = GetU16(p + 20);
    uint32_t centralSize = GetU32(p + 12);
    if (pos + END_SIZE + commentLength > fileSize || centralSize > pos) continue;
    *at = pos;
    end->assign(p, p + END_SIZE);
    return true;
  }
  return false;
}

bool OpenZipInput(const char* path, ZipInput* zip, std::string* why) {
  *zip = ZipInput();
  zip->fd = open(path, O_RDONLY);
  if (zip->fd < 0) {
    *why = std::string("cannot be opened (") + strerror(errno) + ")";
    return false;
  }
  struct stat st;
  bool ok = false;
  if (fstat(zip->fd, &st) != 0) {
    *why = std::string("cannot be read (") + strerror(errno) + ")";
  } else if (S_ISDIR(st.st_mode)) {
    *why = "is a folder; only a .zip file can be made into a self-extractor for now";
  } else if (!S_ISREG(st.st_mode)) {
    *why = "is not a regular file";
  } else if ((uint64_t)st.st_size >= 0x100000000ull) {
    *why = "is 4 GiB or larger; the self-extractor's offsets are 32-bit";
  } else {
    zip->fileSize = (uint64_t)st.st_size;
    ok = true;
  }
  if (!ok) {
    CloseZipInput(zip);
    return false;
  }

  std::vector<uint8_t> end;
  if (!FindEndRecord(zip->fd, zip->fileSize, &zip->endRecord, &end)) {
    *why = "is not a ZIP archive (no end-of-central-directory record)";
    CloseZipInput(zip);
    return false;
  }
  uint16_t thisDisk = GetU16(&end[4]), centralDisk = GetU16(&end[6]);
  uint16_t entriesHere = GetU16(&end[8]), entries = GetU16(&end[10]);
  uint32_t centralSize = GetU32(&end[12]), centralOffset = GetU32(&end[16]);
  uint16_t commentLength = GetU16(&end[20]);
  uint8_t locator[4] = {0, 0, 0, 0};
  bool hasLocator = zip->endRecord >= 20 && ReadAt(zip->fd, zip->endRecord - 20, locator, 4) &&
                    GetU32(locator) == SIG_ZIP64_LOCATOR;
  if (hasLocator || thisDisk == 0xFFFF || centralDisk == 0xFFFF || entriesHere == 0xFFFF ||
      entries == 0xFFFF || centralSize == 0xFFFFFFFFu || centralOffset == 0xFFFFFFFFu) {
    *why = "is a ZIP64 archive, which the self-extractor cannot read";
    CloseZipInput(zip);
    return false;
  }
  if (thisDisk != 0 || centralDisk != 0 || entriesHere != entries) {
    *why = "is part of an archive spanned over several disks, which cannot be made into a self-extractor here";
    CloseZipInput(zip);
    return false;
  }

  zip->centralStart = zip->endRecord - centralSize;
  zip->shift = (int64_t)zip->centralStart - (int64_t)centralOffset;
  zip->archiveEnd = zip->endRecord + END_SIZE + commentLength;
  zip->entries = entries;
  if (zip->shift < 0) {
    *why = "is damaged: its central directory is not where its end record says";
    CloseZipInput(zip);
    return false;
  }
  zip->tail.resize(zip->archiveEnd - zip->centralStart);
  if (!ReadAt(zip->fd, zip->centralStart, zip->tail.data(), zip->tail.size())) {
    *why = std::string("cannot be read (") + strerror(errno ? errno : EIO) + ")";
    CloseZipInput(zip);
    return false;
  }

  // The central directory: what other tools will see.
  std::vector<CentralEntry> central;
  size_t at = 0;
  for (uint32_t i = 0; i < entries; i++) {
    const uint8_t* h = zip->tail.data() + at;
    if (at + CENTRAL_SIZE > centralSize || GetU32(h) != SIG_CENTRAL) {
      *why = "is damaged: its central directory is cut short or malformed";
      CloseZipInput(zip);
      return false;
    }
    uint16_t nameLength = GetU16(h + 28), extraLength = GetU16(h + 30), commentLen = GetU16(h + 32);
    size_t next = at + CENTRAL_SIZE + nameLength + extraLength + commentLen;
    if (next > centralSize) {
      *why = "is damaged: its central directory is cut short or malformed";
      CloseZipInput(zip);
      return false;
    }
    CentralEntry e;
    e.flags = GetU16(h + 8);
    e.method = GetU16(h + 10);
    e.crc = GetU32(h + 16);
    e.compressedSize = GetU32(h + 20);
    e.uncompressedSize = GetU32(h + 24);
    e.shownName = Shown(h + CENTRAL_SIZE, nameLength);
    uint32_t localOffset = GetU32(h + 42);
    if (e.compressedSize == 0xFFFFFFFFu || e.uncompressedSize == 0xFFFFFFFFu ||
        localOffset == 0xFFFFFFFFu || GetU16(h + 34) == 0xFFFF ||
        HasZip64Extra(h + CENTRAL_SIZE + nameLength, extraLength)) {
      *why = "is a ZIP64 archive, which the self-extractor cannot read";
      CloseZipInput(zip);
      return false;
    }
    if (nameLength > MEMBER_NAME_MAX) {
      *why = "holds member " + e.shownName + " whose name is " + std::to_string(nameLength) +
             " bytes long; the self-extractor allows at most 200";
      CloseZipInput(zip);
      return false;
    }
    if (e.method != 0 && e.method != 8) {
      *why = "holds member " + e.shownName + " compressed with method " + std::to_string(e.method) +
             "; the self-extractor unpacks only stored (0) and deflated (8) members";
      CloseZipInput(zip);
      return false;
    }
    e.localHeader = (uint64_t)localOffset + (uint64_t)zip->shift;
    zip->totalSize += e.uncompressedSize;
    central.push_back(e);
    at = next;
  }
  if (at != centralSize) {
    *why = "is damaged: its central directory holds more than its end record counts";
    CloseZipInput(zip);
    return false;
  }

  // The stub walks the local headers one after the other and trusts the
  // sizes in them; make sure that walk meets exactly the members above.
  std::sort(central.begin(), central.end(),
            [](const CentralEntry& a, const CentralEntry& b) { return a.localHeader < b.localHeader; });
  zip->archiveStart = central.empty() ? zip->centralStart : central[0].localHeader;
  uint64_t pos = zip->archiveStart;
  for (const CentralEntry& e : central) {
    uint8_t h[LOCAL_SIZE];
    if (e.localHeader != pos || pos + LOCAL_SIZE > zip->centralStart ||
        !ReadAt(zip->fd, pos, h, LOCAL_SIZE) || GetU32(h) != SIG_LOCAL) {
      *why = "is damaged or has data between its members: member " + e.shownName +
             " is not where the walk through the local headers expects it";
      CloseZipInput(zip);
      return false;
    }
    uint16_t flags = GetU16(h + 6), method = GetU16(h + 8);
    uint32_t crc = GetU32(h + 14), compressed = GetU32(h + 18), uncompressed = GetU32(h + 22);
    uint16_t nameLength = GetU16(h + 26), extraLength = GetU16(h + 28);
    std::vector<uint8_t> name(nameLength), extra(extraLength);
    if (!ReadAt(zip->fd, pos + LOCAL_SIZE, name.data(), nameLength) ||
        !ReadAt(zip->fd, pos + LOCAL_SIZE + nameLength, extra.data(), extraLength)) {
      *why = "is damaged: member " + e.shownName + " is cut short";
      CloseZipInput(zip);
      return false;
    }
    std::string shown = Shown(name.data(), nameLength);
    if (HasZip64Extra(extra.data(), extraLength) || compressed == 0xFFFFFFFFu ||
        uncompressed == 0xFFFFFFFFu) {
      *why = "is a ZIP64 archive, which the self-extractor cannot read";
      CloseZipInput(zip);
      return false;
    }
    if (nameLength > MEMBER_NAME_MAX) {
      *why = "holds member " + shown + " whose name is " + std::to_string(nameLength) +
             " bytes long; the self-extractor allows at most 200";
      CloseZipInput(zip);
      return false;
    }
    if (method != 0 && method != 8) {
      *why = "holds member " + shown + " compressed with method " + std::to_string(method) +
             "; the self-extractor unpacks only stored (0) and deflated (8) members";
      CloseZipInput(zip);
      return false;
    }
    if (compressed != e.compressedSize || uncompressed != e.uncompressedSize || crc != e.crc) {
      if ((flags & 8) && compressed == 0)
        *why = "holds member " + shown +
               " written as a stream, with its sizes only after its data; the self-extractor "
               "needs them in the local header";
      else
        *why = "is damaged: the local header of member " + shown + " disagrees with the central directory";
      CloseZipInput(zip);
      return false;
    }
    bool folder = nameLength > 0 && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\');
    if (folder && compressed != 0 && uncompressed != 0) {
      *why = "holds folder entry " + shown + " with data, which the self-extractor would not skip";
      CloseZipInput(zip);
      return false;
    }
    pos += LOCAL_SIZE + nameLength + extraLength + (uint64_t)compressed;
    if (flags & 8) {
      // The walk passes over a 16-byte descriptor that carries its signature.
      uint8_t d[4] = {0, 0, 0, 0};
      if (!ReadAt(zip->fd, pos, d, 4) || GetU32(d) != SIG_DESCRIPTOR) {
        *why = "holds member " + shown +
               " whose data descriptor has no signature; the self-extractor cannot pass over it";
        CloseZipInput(zip);
        return false;
      }
      pos += DESCRIPTOR_SIZE;
    }
    if (pos > zip->centralStart) {
      *why = "is damaged: member " + shown + " runs into the central directory";
      CloseZipInput(zip);
      return false;
    }
    if (flags & 1) zip->encrypted = true;
  }
  if (pos != zip->centralStart) {
    *why = "is damaged or has data between its last member and its central directory";
    CloseZipInput(zip);
    return false;
  }
  return true;
}

void CloseZipInput(ZipInput* zip) {
  if (zip->fd >= 0) close(zip->fd);
  zip->fd = -1;
}

std::vector<uint8_t> RelocatedTail(const ZipInput& zip, uint64_t newStart) {
  std::vector<uint8_t> tail = zip.tail;
  // Stored offset o lies at file offset o + shift today and at
  // o + shift - archiveStart + newStart in the output.
  int64_t move = zip.shift - (int64_t)zip.archiveStart + (int64_t)newStart;
  size_t at = 0;
  for (uint32_t i = 0; i < zip.entries; i++) {
    uint8_t* h = tail.data() + at;
    PutU32(h + 42, (uint32_t)((int64_t)GetU32(h + 42) + move));
    at += CENTRAL_SIZE + GetU16(h + 28) + GetU16(h + 30) + GetU16(h + 32);
  }
  uint8_t* end = tail.data() + (zip.endRecord - zip.centralStart);
  PutU32(end + 16, (uint32_t)((int64_t)GetU32(end + 16) + move));
  return tail;
}
