/*
 * Lists the members of a finished self-extractor by walking its ZIP records the way its program
 * does. ReadSfxMembers finds the configuration record with LocateRecord, refuses a bare stub or a
 * spanned disk, and hands the open file to Walk, which starts at the record's first local header.
 * Walk fills SfxListing::members with the local records and SfxListing::central with the
 * central-directory entries, and gives a member its central data only when the entry at the same
 * index names it. FirstDisagreement pairs the two vectors the same way to explain the first
 * mismatch, and CountMembers gives every command one way of counting.
 */
#include "builder/read/sfx_members.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "builder/archive/archive_writer.h"
#include "builder/archive/aes_field.h"
#include "builder/image/sfx_format.h"
#include "builder/read/sfx_file.h"
#include "platform/names.h"
#include "platform/tool_files.h"

// These are the fixed parts of a central header and an end record. The walk reads the fixed part
// of a central header first, then skips its name, extra and comment by the lengths stored in it.
enum { WALK_CENTRAL_SIZE = 46, WALK_END_SIZE = 22 };
// General-purpose bit 11: the name is UTF-8.
enum : uint16_t { NAME_IS_UTF8 = 0x0800 };

// For example, 4096 becomes "0x1000"; 24 bytes hold the prefix, sixteen hex digits and the
// terminator.
static std::string Hex(uint64_t v) {
  char s[24];
  snprintf(s, sizeof s, "0x%llX", (unsigned long long)v);
  return s;
}

// The walk itself, over an open file.
static bool Walk(int fd, uint64_t fileSize, uint64_t pos, SfxListing* listing, std::string* why) {
  std::vector<SfxMember>& members = listing->members;
  // Each pass reads a four-byte signature at pos and dispatches on it. Only an end record ends the
  // walk with true. Members and entries found before a failure stay in listing.
  for (;;) {
    uint8_t sig[4];
    // The size check comes first so that a short file gets the truncation sentence with its
    // offset.
    if (pos + 4 > fileSize || !ReadAllAt(fd, pos, sig, 4)) {
      *why = "the archive ends before its end record (at offset " + Hex(pos) + "): the file is truncated";
      return false;
    }
    uint32_t s = GetU32(sig);
    if (s == SIG_LOCAL_HEADER) {
      uint8_t h[LOCAL_HEADER_SIZE];
      SfxMember m;
      m.offset = pos;
      if (!ReadAllAt(fd, pos, h, sizeof h)) {
        *why = "the local header at offset " + Hex(pos) + " is cut short: the file is truncated";
        return false;
      }
      m.flags = GetU16(h + LH_FLAGS);
      m.method = GetU16(h + LH_METHOD);
      m.time = GetU16(h + LH_TIME);
      m.date = GetU16(h + LH_DATE);
      m.crc = GetU32(h + LH_CRC);
      m.compressedSize = GetU32(h + LH_COMPRESSED);
      m.size = GetU32(h + LH_UNCOMPRESSED);
      uint16_t nameLength = GetU16(h + LH_NAME_LENGTH), extraLength = GetU16(h + LH_EXTRA_LENGTH);
      m.name.resize(nameLength);
      if (!ReadAllAt(fd, pos + LOCAL_HEADER_SIZE, &m.name[0], nameLength)) {
        *why = "the local header at offset " + Hex(pos) + " is cut short: the file is truncated";
        return false;
      }
      // Bit 0 marks an encrypted member; it stays "traditional" unless it also has the AES method.
      if (m.flags & 1) m.encryption = "traditional";
      if (m.method == AES_METHOD && (m.flags & 1)) {
        // If the extra field cannot be read or holds no valid field, aes keeps strength 0: the
        // member is named as AES without a field and gets no overhead.
        std::vector<uint8_t> extra(extraLength);
        AesField aes;
        if (ReadAllAt(fd, pos + LOCAL_HEADER_SIZE + nameLength, extra.data(), extraLength))
          aes = FindAesField(extra.data(), extra.size());
        m.encryption = aes.strength ? AesName(aes.strength) : "AES (no valid 0x9901 field)";
        m.aesMethod = aes.method;
        if (aes.strength) m.aesOverhead = AesSaltSize(aes.strength) + AES_VERIFIER_SIZE + AES_CODE_SIZE;
      }
      pos += LOCAL_HEADER_SIZE + nameLength + extraLength;
      // As the program: a folder entry's data is passed over only when it
      // unpacks to nothing.
      bool folder = nameLength && (m.name.back() == '/' || m.name.back() == '\\');
      // For example, a folder "a/" with size 0 and compressedSize 2 is passed over by 2 bytes, but
      // with size 3 pos stays at its header's end, and the next signature is read from its data.
      if (!folder || (m.size == 0 && m.compressedSize != 0)) pos += m.compressedSize;
      if (m.flags & 8) pos += DATA_DESCRIPTOR_SIZE;
      members.push_back(m);
    } else if (s == SIG_CENTRAL_HEADER) {
      uint8_t h[WALK_CENTRAL_SIZE];
      if (!ReadAllAt(fd, pos, h, sizeof h)) {
        *why = "the central directory is cut short at offset " + Hex(pos) + ": the file is truncated";
        return false;
      }
      SfxCentralEntry e;
      e.offset = GetU32(h + CH_LOCAL_OFFSET);
      e.flags = GetU16(h + CH_FLAGS);
      e.name.resize(GetU16(h + CH_NAME_LENGTH));
      if (!ReadAllAt(fd, pos + WALK_CENTRAL_SIZE, &e.name[0], e.name.size())) {
        *why = "the central directory is cut short at offset " + Hex(pos) + ": the file is truncated";
        return false;
      }
      // As the program: the entry in the member's own place, naming it.
      size_t place = listing->central.size();
      // Entries are matched by index, not by search. A missing or extra member shifts every later
      // pair, and those members then get no central data.
      if (place < members.size()) {
        SfxMember& m = members[place];
        // The XOR leaves bit 11 set only when exactly one side is flagged UTF-8.
        if (m.offset == e.offset && m.name == e.name && !((m.flags ^ e.flags) & NAME_IS_UTF8)) {
          m.inCentral = true;
          m.madeBy = GetU16(h + CH_MADE_BY);
          m.external = GetU32(h + CH_EXTERNAL);
        }
      }
      listing->central.push_back(e);
      pos += WALK_CENTRAL_SIZE + GetU16(h + CH_NAME_LENGTH) + GetU16(h + CH_EXTRA_LENGTH) +
             GetU16(h + CH_COMMENT_LENGTH);
    } else if (s == SIG_END_RECORD) {
      // The end record ends the walk however many members and entries were met.
      return true;
    } else {
      *why = "the walk through the archive meets no ZIP record at offset " + Hex(pos) +
             "; the self-extractor would stop there as damaged";
      return false;
    }
  }
}

// A stored name longer than the buffer is cut by snprintf before conversion; if MakeUtf8 fails,
// the stored bytes come back unchanged.
std::string WrittenName(const std::string& stored, uint16_t flags) {
  if (flags & NAME_IS_UTF8) return stored;
  char text[UTF8_PATH_BUFFER];
  snprintf(text, sizeof text, "%s", stored.c_str());
  return MakeUtf8(text, sizeof text, false) ? std::string(text) : stored;
}

static std::string Shown(const std::string& stored, uint16_t flags) {
  return "\"" + Printable(WrittenName(stored, flags)) + "\"";
}

// Only the pairs both lists have are compared, checking offset, then name, then the UTF-8 bit, so
// a pair's first difference wins. Counts differ only after all pairs agree. The numbers are
// 1-based: index 0 is "entry 1".
std::string FirstDisagreement(const SfxListing& l) {
  const std::string lead = "the local records and the central directory disagree: ";
  size_t both = std::min(l.members.size(), l.central.size());
  for (size_t i = 0; i < both; i++) {
    const SfxMember& m = l.members[i];
    const SfxCentralEntry& e = l.central[i];
    std::string entry = "central directory entry " + std::to_string(i + 1) + " " + Shown(e.name, e.flags);
    std::string local = "member " + std::to_string(i + 1) + " " + Shown(m.name, m.flags);
    if (e.offset != m.offset)
      return lead + entry + " names the local record at offset " + Hex(e.offset) + ", the walk's " + local +
             " is at " + Hex(m.offset);
    if (e.name != m.name) return lead + entry + " names another file than its local record, " + local;
    if ((e.flags ^ m.flags) & NAME_IS_UTF8)
      return lead + entry + " and its local record differ in the UTF-8 flag of the name";
  }
  // For example, 3 entries and 2 members give "central directory entry 3 ... has no local record
  // (the walk meets 2)".
  if (l.central.size() > both)
    return lead + "central directory entry " + std::to_string(both + 1) + " " +
           Shown(l.central[both].name, l.central[both].flags) + " has no local record (the walk meets " +
           std::to_string(l.members.size()) + ")";
  if (l.members.size() > both)
    return lead + "member " + std::to_string(both + 1) + " " + Shown(l.members[both].name, l.members[both].flags) +
           " has no central directory entry (it holds " + std::to_string(l.central.size()) + ")";
  return "";
}

bool ReadSfxMembers(const char* path, SfxListing* listing, std::string* why) {
  *listing = SfxListing();
  uint32_t at = 0;
  SfxConfigRecord rec;
  if (!LocateRecord(path, &at, &rec, why)) return false;
  if (rec.firstLocalHeader == 0 && rec.endRecordOffset == 0) {
    *why = "is the bare stub: its configuration record is empty and it holds no archive";
    return false;
  }
  listing->flags = rec.flags;
  // This is refused before opening, since disk 1 holds only part of the archive and the walk would
  // stop as damaged.
  if (rec.flags & SFX_SPANNED) {
    *why = "is disk 1 of a set spanned over several disks; list and test read whole self-extractors only "
           "(unpack the set with the program itself)";
    return false;
  }
  int fd = ToolOpenRead(path);
  ToolFileInfo st;
  if (fd < 0 || !ToolStatOpen(fd, &st)) {
    *why = std::string("cannot be read (") + strerror(errno) + ")";
    if (fd >= 0) ToolClose(fd);
    return false;
  }
  bool ok = Walk(fd, st.size, rec.firstLocalHeader, listing, why);
  ToolClose(fd);
  return ok;
}

bool IsFolderMember(const SfxMember& m) {
  return !m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\');
}

void CountMembers(const SfxListing& listing, uint64_t* files, uint64_t* folders) {
  *files = *folders = 0;
  // Each member counts once; an empty name counts as a file.
  for (const SfxMember& m : listing.members) ++*(IsFolderMember(m) ? folders : files);
}

std::string FilesAndFolders(uint64_t files, uint64_t folders) {
  // The singular is used only for exactly 1: 0 and 0 give "0 files, 0 folders".
  return std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(folders) +
         (folders == 1 ? " folder" : " folders");
}
