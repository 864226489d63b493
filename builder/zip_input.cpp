#include "builder/zip_input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "builder/file_io.h"
#include "builder/sfx_format.h"
#include "builder/zip_crypt.h"
#include "extract/walker.h"

enum { ZIP64_LOCATOR_SIZE = 20, ZIP64_END_MIN = 56 };

static uint64_t GetU64(const uint8_t* p) { return (uint64_t)GetU32(p) | (uint64_t)GetU32(p + 4) << 32; }

// A member name as it appears in a message: cut, and with control bytes
// shown as '?', so that a hostile name cannot garble the terminal.
static std::string Shown(const uint8_t* name, size_t length) {
  std::string s;
  size_t shown = length > 60 ? 60 : length;
  for (size_t i = 0; i < shown; i++) s += name[i] < 0x20 || name[i] == 0x7F ? '?' : (char)name[i];
  if (shown < length) s += "...";
  return "\"" + s + "\"";
}

bool UnsafeStoredName(const std::string& name) {
  // A NUL inside would cut the name short where the stub reads it.
  if (name.find('\0') != std::string::npos) return true;
  return UnsafeMemberName(name.c_str());
}

// The extra field without its ZIP64 blocks; `had` tells whether it held one.
static std::vector<uint8_t> WithoutZip64(const uint8_t* extra, size_t length, bool* had) {
  std::vector<uint8_t> kept;
  *had = false;
  size_t at = 0;
  while (at + 4 <= length) {
    uint16_t id = GetU16(extra + at);
    size_t end = at + 4 + GetU16(extra + at + 2);
    if (end > length) break;  // a malformed tail is kept as it is
    if (id == ZIP64_EXTRA_ID)
      *had = true;
    else
      kept.insert(kept.end(), extra + at, extra + end);
    at = end;
  }
  kept.insert(kept.end(), extra + at, extra + length);
  return kept;
}

// Finds the end record: the last signature, searching backwards, whose
// comment ends inside the file.
static bool FindEndRecord(int fd, uint64_t fileSize, uint64_t* at, std::vector<uint8_t>* end) {
  if (fileSize < END_RECORD_SIZE) return false;
  uint64_t window = fileSize < END_RECORD_SIZE + 0xFFFFu ? fileSize : END_RECORD_SIZE + 0xFFFFu;
  std::vector<uint8_t> buf(window);
  if (!ReadAllAt(fd, fileSize - window, buf.data(), window)) return false;
  for (uint64_t i = window - END_RECORD_SIZE + 1; i-- > 0;) {
    const uint8_t* p = buf.data() + i;
    if (GetU32(p) != SIG_END_RECORD) continue;
    uint64_t pos = fileSize - window + i;
    if (pos + END_RECORD_SIZE + GetU16(p + 20) > fileSize) continue;
    *at = pos;
    end->assign(p, p + END_RECORD_SIZE);
    return true;
  }
  return false;
}

// A ZIP64 end record right before the locator at `locator`: where it starts.
// Tools that write while streaming add one even to small archives.
static bool FindZip64EndRecord(int fd, uint64_t locator, uint64_t* at) {
  uint64_t lowest = locator > 0x10000 ? locator - 0x10000 : 0;
  for (uint64_t p = locator >= ZIP64_END_MIN ? locator - ZIP64_END_MIN + 1 : 0; p-- > lowest;) {
    uint8_t h[12];
    if (!ReadAllAt(fd, p, h, sizeof h)) return false;
    if (GetU32(h) == SIG_ZIP64_END_RECORD && p + 12 + GetU64(h + 4) == locator) {
      *at = p;
      return true;
    }
  }
  return false;
}

struct CentralEntry {
  uint64_t localHeader;  // file offset
  size_t index;          // in the central directory
};

static const char kZip64[] = "is a ZIP64 archive, which the self-extractor cannot read";

static bool Refuse(ZipInput* zip, std::string* why, const std::string& sentence) {
  *why = sentence;
  CloseZipInput(zip);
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
  if (fstat(zip->fd, &st) != 0) return Refuse(zip, why, std::string("cannot be read (") + strerror(errno) + ")");
  if (S_ISDIR(st.st_mode)) return Refuse(zip, why, "is a folder, not a ZIP archive");
  if (!S_ISREG(st.st_mode)) return Refuse(zip, why, "is not a regular file");
  if ((uint64_t)st.st_size >= 0x100000000ull)
    return Refuse(zip, why, "is 4 GiB or larger; the self-extractor's offsets are 32-bit");
  zip->fileSize = (uint64_t)st.st_size;

  uint64_t endRecord = 0;
  std::vector<uint8_t> end;
  if (!FindEndRecord(zip->fd, zip->fileSize, &endRecord, &end))
    return Refuse(zip, why, "is not a ZIP archive (no end-of-central-directory record)");
  uint16_t thisDisk = GetU16(&end[4]), centralDisk = GetU16(&end[6]);
  uint16_t entriesHere = GetU16(&end[8]), entries = GetU16(&end[10]);
  uint32_t centralSize = GetU32(&end[12]), centralOffset = GetU32(&end[16]);
  uint16_t commentLength = GetU16(&end[20]);
  if (thisDisk == 0xFFFF || centralDisk == 0xFFFF || entriesHere == 0xFFFF || entries == 0xFFFF ||
      centralSize == 0xFFFFFFFFu || centralOffset == 0xFFFFFFFFu)
    return Refuse(zip, why, kZip64);
  if (thisDisk != 0 || centralDisk != 0 || entriesHere != entries)
    return Refuse(zip, why,
                  "is part of an archive spanned over several disks, which cannot be made into a "
                  "self-extractor here");

  // The central directory ends at the end record, or at a ZIP64 end record
  // whose values the plain one holds as well; that one is left out of the
  // output (the stub's walk would stop at it).
  uint64_t centralEnd = endRecord;
  uint8_t locator[ZIP64_LOCATOR_SIZE];
  if (endRecord >= ZIP64_LOCATOR_SIZE && ReadAllAt(zip->fd, endRecord - ZIP64_LOCATOR_SIZE, locator, sizeof locator) &&
      GetU32(locator) == SIG_ZIP64_LOCATOR) {
    if (!FindZip64EndRecord(zip->fd, endRecord - ZIP64_LOCATOR_SIZE, &centralEnd))
      return Refuse(zip, why, "is damaged: its ZIP64 end record is missing");
  }
  if (centralSize > centralEnd) return Refuse(zip, why, "is damaged: its central directory is not where its end record says");
  uint64_t centralStart = centralEnd - centralSize;
  if (centralStart < centralOffset)
    return Refuse(zip, why, "is damaged: its central directory is not where its end record says");
  uint64_t shift = centralStart - centralOffset;  // file offset = stored offset + shift

  std::vector<uint8_t> dir(centralSize);
  if (!ReadAllAt(zip->fd, centralStart, dir.data(), dir.size()))
    return Refuse(zip, why, std::string("cannot be read (") + strerror(errno) + ")");
  zip->comment.resize(commentLength);
  if (!ReadAllAt(zip->fd, endRecord + END_RECORD_SIZE, zip->comment.data(), commentLength))
    return Refuse(zip, why, std::string("cannot be read (") + strerror(errno) + ")");

  // The central directory: what other tools will see, and the sizes and
  // CRCs that the local headers are checked against and filled from.
  static const char kCutShort[] = "is damaged: its central directory is cut short or malformed";
  std::vector<CentralEntry> order;
  size_t at = 0;
  for (uint32_t i = 0; i < entries; i++) {
    const uint8_t* h = dir.data() + at;
    if (at + CENTRAL_HEADER_SIZE > centralSize || GetU32(h) != SIG_CENTRAL_HEADER) return Refuse(zip, why, kCutShort);
    uint16_t nameLength = GetU16(h + CH_NAME_LENGTH), extraLength = GetU16(h + CH_EXTRA_LENGTH);
    uint16_t commentLen = GetU16(h + CH_COMMENT_LENGTH);
    size_t next = at + CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLen;
    if (next > centralSize) return Refuse(zip, why, kCutShort);
    ZipMember m;
    const uint8_t* name = h + CENTRAL_HEADER_SIZE;
    m.shownName = Shown(name, nameLength);
    m.crc = GetU32(h + CH_CRC);
    m.compressedSize = GetU32(h + CH_COMPRESSED);
    m.uncompressedSize = GetU32(h + CH_UNCOMPRESSED);
    uint32_t localOffset = GetU32(h + CH_LOCAL_OFFSET);
    uint16_t method = GetU16(h + CH_METHOD);
    if (m.compressedSize == 0xFFFFFFFFu || m.uncompressedSize == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu ||
        GetU16(h + CH_DISK) == 0xFFFF)
      return Refuse(zip, why, kZip64);
    if (nameLength > MEMBER_NAME_MAX)
      return Refuse(zip, why,
                    "holds member " + m.shownName + " whose name is " + std::to_string(nameLength) +
                        " bytes long; the self-extractor allows at most 200");
    if (UnsafeStoredName(std::string((const char*)name, nameLength)))
      return Refuse(zip, why,
                    "holds member " + m.shownName +
                        " whose name is unsafe: it is empty, or leads out of the destination folder, or "
                        "names a drive or a device");
    if (method != 0 && method != 8)
      return Refuse(zip, why,
                    "holds member " + m.shownName + " compressed with method " + std::to_string(method) +
                        "; the self-extractor unpacks only stored (0) and deflated (8) members");
    // A ZIP64 block whose values the plain fields hold as well is dropped.
    bool hadZip64 = false;
    std::vector<uint8_t> extra = WithoutZip64(name + nameLength, extraLength, &hadZip64);
    m.central.assign(h, h + CENTRAL_HEADER_SIZE + nameLength);
    m.central.insert(m.central.end(), extra.begin(), extra.end());
    m.central.insert(m.central.end(), name + nameLength + extraLength, name + nameLength + extraLength + commentLen);
    PutU16(m.central.data() + CH_EXTRA_LENGTH, (uint16_t)extra.size());
    m.rewritten = hadZip64;
    m.folder = nameLength > 0 && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\');
    zip->members.push_back(std::move(m));
    order.push_back({(uint64_t)localOffset + shift, i});
    at = next;
  }
  if (at != centralSize) return Refuse(zip, why, "is damaged: its central directory holds more than its end record counts");

  // The stub walks the local headers one after the other and trusts the
  // sizes in them; make sure that walk meets exactly the members above.
  std::stable_sort(order.begin(), order.end(),
                   [](const CentralEntry& a, const CentralEntry& b) { return a.localHeader < b.localHeader; });
  std::vector<ZipMember> walked;
  uint64_t pos = order.empty() ? centralStart : order[0].localHeader;
  for (size_t k = 0; k < order.size(); k++) {
    ZipMember m = zip->members[order[k].index];
    const uint8_t* c = m.central.data();
    uint64_t next = k + 1 < order.size() ? order[k + 1].localHeader : centralStart;
    uint8_t h[LOCAL_HEADER_SIZE];
    if (order[k].localHeader != pos || pos + LOCAL_HEADER_SIZE > centralStart ||
        !ReadAllAt(zip->fd, pos, h, LOCAL_HEADER_SIZE) || GetU32(h) != SIG_LOCAL_HEADER)
      return Refuse(zip, why,
                    "is damaged or has data between its members: member " + m.shownName +
                        " is not where the walk through the local headers expects it");
    uint16_t flags = GetU16(h + LH_FLAGS), method = GetU16(h + LH_METHOD);
    uint32_t crc = GetU32(h + LH_CRC), compressed = GetU32(h + LH_COMPRESSED);
    uint32_t uncompressed = GetU32(h + LH_UNCOMPRESSED);
    uint16_t nameLength = GetU16(h + LH_NAME_LENGTH), extraLength = GetU16(h + LH_EXTRA_LENGTH);
    std::vector<uint8_t> name(nameLength), extra(extraLength);
    if (pos + LOCAL_HEADER_SIZE + nameLength + extraLength > centralStart ||
        !ReadAllAt(zip->fd, pos + LOCAL_HEADER_SIZE, name.data(), nameLength) ||
        !ReadAllAt(zip->fd, pos + LOCAL_HEADER_SIZE + nameLength, extra.data(), extraLength))
      return Refuse(zip, why, "is damaged: member " + m.shownName + " is cut short");
    bool hadZip64 = false;
    std::vector<uint8_t> kept = WithoutZip64(extra.data(), extraLength, &hadZip64);
    bool streamed = flags & 8;
    // Each local value is the central one, or a stand-in for it: anything
    // when the value follows the data (flag bit 3: zero as a rule, but
    // Info-ZIP puts the time into the CRC field of an encrypted member),
    // all ones when a ZIP64 block was to hold it.
    auto fits = [&](uint32_t local, uint32_t real, bool wide) {
      return local == real || streamed || (wide && hadZip64 && local == 0xFFFFFFFFu);
    };
    uint16_t centralNameLength = GetU16(c + CH_NAME_LENGTH);
    if (method != GetU16(c + CH_METHOD) || nameLength != centralNameLength ||
        memcmp(name.data(), c + CENTRAL_HEADER_SIZE, nameLength) != 0 || !fits(crc, m.crc, false) ||
        !fits(compressed, m.compressedSize, true) || !fits(uncompressed, m.uncompressedSize, true))
      return Refuse(zip, why, "is damaged: the local header of member " + m.shownName +
                                  " disagrees with the central directory");
    if (m.folder && m.compressedSize != 0 && m.uncompressedSize != 0)
      return Refuse(zip, why, "holds folder entry " + m.shownName + " with data, which the self-extractor would not skip");

    m.local.assign(h, h + LOCAL_HEADER_SIZE);
    PutU32(m.local.data() + LH_CRC, m.crc);
    PutU32(m.local.data() + LH_COMPRESSED, m.compressedSize);
    PutU32(m.local.data() + LH_UNCOMPRESSED, m.uncompressedSize);
    PutU16(m.local.data() + LH_EXTRA_LENGTH, (uint16_t)kept.size());
    m.local.insert(m.local.end(), name.begin(), name.end());
    m.local.insert(m.local.end(), kept.begin(), kept.end());
    if (hadZip64 || crc != m.crc || compressed != m.compressedSize || uncompressed != m.uncompressedSize)
      m.rewritten = true;
    m.descriptor = streamed;
    m.encrypted = flags & 1;
    m.dataOffset = pos + LOCAL_HEADER_SIZE + nameLength + extraLength;
    pos = m.dataOffset + m.compressedSize;
    if (pos > next)
      return Refuse(zip, why, "is damaged: member " + m.shownName + " runs into the next record");

    if (streamed) {
      // What follows the data: a descriptor with or without its signature,
      // with 4- or 8-byte sizes. It must carry the central values and end
      // where the next record starts; it is written back in the one form
      // the walk passes over.
      static const struct {
        int size;
        bool signature, wide;
      } kForms[] = {{16, true, false}, {12, false, false}, {24, true, true}, {20, false, true}};
      uint8_t d[24] = {0};
      size_t have = next - pos < sizeof d ? (size_t)(next - pos) : sizeof d;
      if (!ReadAllAt(zip->fd, pos, d, have))
        return Refuse(zip, why, std::string("cannot be read (") + strerror(errno) + ")");
      int found = 0;
      for (const auto& f : kForms) {
        if (pos + (uint64_t)f.size != next) continue;
        const uint8_t* v = d + (f.signature ? 4 : 0);
        if (f.signature && GetU32(d) != SIG_DATA_DESCRIPTOR) continue;
        uint64_t cs = f.wide ? GetU64(v + 4) : GetU32(v + 4);
        uint64_t us = f.wide ? GetU64(v + 12) : GetU32(v + 8);
        if (GetU32(v) == m.crc && cs == m.compressedSize && us == m.uncompressedSize) {
          found = f.size;
          break;
        }
      }
      if (!found)
        return Refuse(zip, why, "is damaged: the data descriptor after member " + m.shownName +
                                    " is missing or disagrees with the central directory");
      if (found != DATA_DESCRIPTOR_SIZE) m.rewritten = true;
      pos += (uint64_t)found;
    }
    if (m.encrypted) zip->encrypted = true;
    zip->totalSize += m.uncompressedSize;
    walked.push_back(std::move(m));
  }
  if (pos != centralStart)
    return Refuse(zip, why, "is damaged or has data between its last member and its central directory");
  zip->members = std::move(walked);
  return true;
}

void CloseZipInput(ZipInput* zip) {
  if (zip->fd >= 0) close(zip->fd);
  zip->fd = -1;
}

// Copies the member's data, encrypting it when a cipher is given.
static bool CopyData(int fd, uint64_t offset, uint64_t count, ZipCipher* cipher, ArchiveWriter* w, std::string* why) {
  std::vector<uint8_t> buf(1 << 20);
  while (count) {
    size_t want = count < buf.size() ? (size_t)count : buf.size();
    if (!ReadAllAt(fd, offset, buf.data(), want)) {
      *why = std::string("cannot be read (") + strerror(errno) + ")";
      return false;
    }
    if (cipher) CipherEncrypt(cipher, buf.data(), want);
    if (!ArchiveAppend(w, buf.data(), want)) return false;
    offset += want;
    count -= want;
  }
  return true;
}

bool WriteZipInput(const ZipInput& zip, const std::string& password, ArchiveWriter* w, uint64_t* endRecord,
                   std::string* why) {
  why->clear();
  for (const ZipMember& m : zip.members) {
    std::vector<uint8_t> local = m.local, central = m.central;
    uint32_t compressed = m.compressedSize;
    bool encrypt = !password.empty() && !m.folder && !m.encrypted;
    uint8_t header[CRYPT_HEADER_SIZE];
    ZipCipher cipher;
    if (encrypt) {
      if (compressed > 0xFFFFFFFFu - CRYPT_HEADER_SIZE) {
        w->tooLarge = true;
        return false;
      }
      compressed += CRYPT_HEADER_SIZE;
      // The stub checks the last header byte against the time's high byte
      // when the sizes follow the data, else against the CRC's.
      uint8_t check = m.descriptor ? (uint8_t)(GetU16(local.data() + LH_TIME) >> 8) : (uint8_t)(m.crc >> 24);
      std::string salt(m.local.begin() + LOCAL_HEADER_SIZE,
                       m.local.begin() + LOCAL_HEADER_SIZE + GetU16(m.local.data() + LH_NAME_LENGTH));
      for (uint32_t v : {m.crc, m.compressedSize, m.uncompressedSize})
        for (int i = 0; i < 4; i++) salt += (char)(v >> (8 * i));
      CipherStartMember(&cipher, password, salt, check, header);
      for (auto* h : {&local, &central}) {
        bool isLocal = h == &local;
        uint8_t* p = h->data();
        int flagsAt = isLocal ? (int)LH_FLAGS : (int)CH_FLAGS;
        int versionAt = isLocal ? (int)LH_VERSION : (int)CH_VERSION;
        PutU16(p + flagsAt, (uint16_t)(GetU16(p + flagsAt) | 1));
        if (GetU16(p + versionAt) < 20) PutU16(p + versionAt, 20);
        PutU32(p + (isLocal ? (int)LH_COMPRESSED : (int)CH_COMPRESSED), compressed);
      }
    }
    uint64_t localOffset = w->pos;
    if (!ArchiveAppend(w, local.data(), local.size())) return false;
    if (encrypt && !ArchiveAppend(w, header, sizeof header)) return false;
    if (!CopyData(zip.fd, m.dataOffset, m.compressedSize, encrypt ? &cipher : nullptr, w, why)) return false;
    if (m.descriptor) {
      uint8_t d[DATA_DESCRIPTOR_SIZE];
      PutU32(d, SIG_DATA_DESCRIPTOR);
      PutU32(d + 4, m.crc);
      PutU32(d + 8, compressed);
      PutU32(d + 12, m.uncompressedSize);
      if (!ArchiveAppend(w, d, sizeof d)) return false;
    }
    ArchiveAddCentral(w, central, localOffset, m.uncompressedSize, encrypt || m.encrypted);
  }
  return ArchiveFinish(w, zip.comment, endRecord);
}
