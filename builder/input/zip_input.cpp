#include "builder/input/zip_input.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "builder/archive/zip_aes.h"
#include "builder/archive/zip_crypt.h"
#include "builder/common/file_io.h"
#include "builder/image/sfx_format.h"
#include "builder/input/member_names.h"
#include "platform/tool_files.h"

enum { ZIP64_LOCATOR_SIZE = 20, ZIP64_END_MIN = 56 };

static uint64_t GetU64(const uint8_t* p) { return (uint64_t)GetU32(p) | (uint64_t)GetU32(p + 4) << 32; }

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

static const char kZip64[] = "is a ZIP64 archive, which the self-extractor cannot read";

// The archive being read, and what each step hands on to the next.
struct ZipReader {
  MemberList* list;
  std::string* why;
  uint64_t fileSize = 0;
  uint64_t endRecord = 0;     // file offset of the end record
  uint16_t entries = 0;       // members the end record counts
  uint64_t centralStart = 0;  // file offset of the central directory
  uint64_t shift = 0;         // file offset = stored offset + shift
  std::vector<uint8_t> central;
  std::vector<uint64_t> localOffsets;  // per member in central order: its local header's file offset
};

static bool Refuse(ZipReader* r, const std::string& sentence) {
  *r->why = r->list->input + ": " + sentence;
  CloseMembers(r->list);
  return false;
}

static bool RefuseReadError(ZipReader* r) { return Refuse(r, std::string("cannot be read (") + strerror(errno) + ")"); }

// A regular file below 4 GiB.
static bool OpenArchive(ZipReader* r) {
  MemberList* list = r->list;
  list->fd = ToolOpenRead(list->input);
  if (list->fd < 0) {
    *r->why = list->input + ": cannot be opened (" + strerror(errno) + ")";
    return false;
  }
  ToolFileInfo st;
  if (!ToolStatOpen(list->fd, &st)) return RefuseReadError(r);
  if (st.folder) return Refuse(r, "is a folder, not a ZIP archive");
  if (!st.regular) return Refuse(r, "is not a regular file");
  if (st.size >= 0x100000000ull)
    return Refuse(r, "is 4 GiB or larger; the self-extractor's offsets are 32-bit");
  r->fileSize = st.size;
  return true;
}

// The end record, and from it where the central directory lies; the
// directory and the archive comment are read whole.
static bool ReadEnd(ZipReader* r) {
  std::vector<uint8_t> end;
  if (!FindEndRecord(r->list->fd, r->fileSize, &r->endRecord, &end))
    return Refuse(r, "is not a ZIP archive (no end-of-central-directory record)");
  uint16_t thisDisk = GetU16(&end[4]), centralDisk = GetU16(&end[6]);
  uint16_t entriesHere = GetU16(&end[8]), entries = GetU16(&end[10]);
  uint32_t centralSize = GetU32(&end[12]), centralOffset = GetU32(&end[16]);
  uint16_t commentLength = GetU16(&end[20]);
  if (thisDisk == 0xFFFF || centralDisk == 0xFFFF || entriesHere == 0xFFFF || entries == 0xFFFF ||
      centralSize == 0xFFFFFFFFu || centralOffset == 0xFFFFFFFFu)
    return Refuse(r, kZip64);
  if (thisDisk != 0 || centralDisk != 0 || entriesHere != entries)
    return Refuse(r,
                  "is part of an archive spanned over several disks, which cannot be made into a "
                  "self-extractor here");
  r->entries = entries;

  // The central directory ends at the end record, or at a ZIP64 end record
  // whose values the plain one holds as well; that one is left out of the
  // output (the stub's walk would stop at it).
  uint64_t centralEnd = r->endRecord;
  uint8_t locator[ZIP64_LOCATOR_SIZE];
  if (r->endRecord >= ZIP64_LOCATOR_SIZE &&
      ReadAllAt(r->list->fd, r->endRecord - ZIP64_LOCATOR_SIZE, locator, sizeof locator) &&
      GetU32(locator) == SIG_ZIP64_LOCATOR) {
    if (!FindZip64EndRecord(r->list->fd, r->endRecord - ZIP64_LOCATOR_SIZE, &centralEnd))
      return Refuse(r, "is damaged: its ZIP64 end record is missing");
  }
  if (centralSize > centralEnd) return Refuse(r, "is damaged: its central directory is not where its end record says");
  r->centralStart = centralEnd - centralSize;
  if (r->centralStart < centralOffset)
    return Refuse(r, "is damaged: its central directory is not where its end record says");
  r->shift = r->centralStart - centralOffset;

  r->central.resize(centralSize);
  if (!ReadAllAt(r->list->fd, r->centralStart, r->central.data(), r->central.size())) return RefuseReadError(r);
  r->list->comment.resize(commentLength);
  if (!ReadAllAt(r->list->fd, r->endRecord + END_RECORD_SIZE, r->list->comment.data(), commentLength))
    return RefuseReadError(r);
  return true;
}

// The central directory: what other tools will see, and the sizes and CRCs
// that the local headers are checked against and filled from. The members
// come out in central order.
static bool ReadCentralDirectory(ZipReader* r) {
  static const char kCutShort[] = "is damaged: its central directory is cut short or malformed";
  const std::vector<uint8_t>& dir = r->central;
  size_t at = 0;
  for (uint32_t i = 0; i < r->entries; i++) {
    const uint8_t* h = dir.data() + at;
    if (at + CENTRAL_HEADER_SIZE > dir.size() || GetU32(h) != SIG_CENTRAL_HEADER) return Refuse(r, kCutShort);
    uint16_t nameLength = GetU16(h + CH_NAME_LENGTH), extraLength = GetU16(h + CH_EXTRA_LENGTH);
    uint16_t commentLen = GetU16(h + CH_COMMENT_LENGTH);
    size_t next = at + CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLen;
    if (next > dir.size()) return Refuse(r, kCutShort);
    InputMember m;
    const uint8_t* name = h + CENTRAL_HEADER_SIZE;
    // The name the output gives it; the checks and messages use that one.
    if (!DecodeZipName(h, &m.name))
      return Refuse(r, "holds member " + ShownName(std::string((const char*)name, nameLength)) +
                           " whose name is marked as UTF-8 but is not");
    m.shownName = ShownName(m.name);
    m.crc = GetU32(h + CH_CRC);
    m.compressedSize = GetU32(h + CH_COMPRESSED);
    uint32_t uncompressed = GetU32(h + CH_UNCOMPRESSED);
    m.size = uncompressed;
    m.method = GetU16(h + CH_METHOD);
    uint32_t localOffset = GetU32(h + CH_LOCAL_OFFSET);
    if (m.compressedSize == 0xFFFFFFFFu || uncompressed == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu ||
        GetU16(h + CH_DISK) == 0xFFFF)
      return Refuse(r, kZip64);
    // A ZIP64 block whose values the plain fields hold as well is dropped.
    bool hadZip64 = false;
    std::vector<uint8_t> extra = WithoutZip64(name + nameLength, extraLength, &hadZip64);
    m.central.assign(h, h + CENTRAL_HEADER_SIZE + nameLength);
    m.central.insert(m.central.end(), extra.begin(), extra.end());
    m.central.insert(m.central.end(), name + nameLength + extraLength, name + nameLength + extraLength + commentLen);
    PutU16(m.central.data() + CH_EXTRA_LENGTH, (uint16_t)extra.size());
    m.rewritten = hadZip64;
    m.folder = nameLength > 0 && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\');
    r->list->members.push_back(std::move(m));
    r->localOffsets.push_back((uint64_t)localOffset + r->shift);
    at = next;
  }
  if (at != dir.size()) return Refuse(r, "is damaged: its central directory holds more than its end record counts");
  return true;
}

// The member's local header at `pos`, checked against its central one and
// rebuilt with the central sizes and CRC and without ZIP64 blocks; `pos`
// moves on to the end of its data.
static bool ReadLocalHeader(ZipReader* r, InputMember* m, uint64_t* pos) {
  int fd = r->list->fd;
  const uint8_t* c = m->central.data();
  uint8_t h[LOCAL_HEADER_SIZE];
  if (*pos + LOCAL_HEADER_SIZE > r->centralStart || !ReadAllAt(fd, *pos, h, LOCAL_HEADER_SIZE) ||
      GetU32(h) != SIG_LOCAL_HEADER)
    return Refuse(r, "is damaged or has data between its members: member " + m->shownName +
                         " is not where the walk through the local headers expects it");
  uint16_t flags = GetU16(h + LH_FLAGS), method = GetU16(h + LH_METHOD);
  uint32_t crc = GetU32(h + LH_CRC), compressed = GetU32(h + LH_COMPRESSED);
  uint32_t uncompressed = GetU32(h + LH_UNCOMPRESSED);
  uint16_t nameLength = GetU16(h + LH_NAME_LENGTH), extraLength = GetU16(h + LH_EXTRA_LENGTH);
  std::vector<uint8_t> name(nameLength), extra(extraLength);
  if (*pos + LOCAL_HEADER_SIZE + nameLength + extraLength > r->centralStart ||
      !ReadAllAt(fd, *pos + LOCAL_HEADER_SIZE, name.data(), nameLength) ||
      !ReadAllAt(fd, *pos + LOCAL_HEADER_SIZE + nameLength, extra.data(), extraLength))
    return Refuse(r, "is damaged: member " + m->shownName + " is cut short");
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
  if (method != GetU16(c + CH_METHOD) || nameLength != GetU16(c + CH_NAME_LENGTH) ||
      (nameLength && memcmp(name.data(), c + CENTRAL_HEADER_SIZE, nameLength) != 0) || !fits(crc, m->crc, false) ||
      !fits(compressed, m->compressedSize, true) || !fits(uncompressed, (uint32_t)m->size, true))
    return Refuse(r, "is damaged: the local header of member " + m->shownName + " disagrees with the central directory");

  m->local.assign(h, h + LOCAL_HEADER_SIZE);
  PutU32(m->local.data() + LH_CRC, m->crc);
  PutU32(m->local.data() + LH_COMPRESSED, m->compressedSize);
  PutU32(m->local.data() + LH_UNCOMPRESSED, (uint32_t)m->size);
  PutU16(m->local.data() + LH_EXTRA_LENGTH, (uint16_t)kept.size());
  m->local.insert(m->local.end(), name.begin(), name.end());
  m->local.insert(m->local.end(), kept.begin(), kept.end());
  if (hadZip64 || crc != m->crc || compressed != m->compressedSize || uncompressed != m->size) m->rewritten = true;
  m->descriptor = streamed;
  m->encrypted = flags & 1;
  if (method == AES_METHOD) m->aes = FindAesField(kept.data(), kept.size());
  m->dataOffset = *pos + LOCAL_HEADER_SIZE + nameLength + extraLength;
  *pos = m->dataOffset + m->compressedSize;
  return true;
}

// What follows a streamed member's data at `pos`: a descriptor with or
// without its signature, with 4- or 8-byte sizes. It must carry the central
// values and end where the next record starts (`next`); it is written back
// in the one form the walk passes over.
static bool PassDescriptor(ZipReader* r, InputMember* m, uint64_t next, uint64_t* pos) {
  static const struct {
    int size;
    bool signature, wide;
  } kForms[] = {{16, true, false}, {12, false, false}, {24, true, true}, {20, false, true}};
  uint8_t d[24] = {0};
  size_t have = next - *pos < sizeof d ? (size_t)(next - *pos) : sizeof d;
  if (!ReadAllAt(r->list->fd, *pos, d, have)) return RefuseReadError(r);
  int found = 0;
  for (const auto& f : kForms) {
    if (*pos + (uint64_t)f.size != next) continue;
    const uint8_t* v = d + (f.signature ? 4 : 0);
    if (f.signature && GetU32(d) != SIG_DATA_DESCRIPTOR) continue;
    uint64_t cs = f.wide ? GetU64(v + 4) : GetU32(v + 4);
    uint64_t us = f.wide ? GetU64(v + 12) : GetU32(v + 8);
    if (GetU32(v) == m->crc && cs == m->compressedSize && us == m->size) {
      found = f.size;
      break;
    }
  }
  if (!found)
    return Refuse(r, "is damaged: the data descriptor after member " + m->shownName +
                         " is missing or disagrees with the central directory");
  if (found != DATA_DESCRIPTOR_SIZE) m->rewritten = true;
  *pos += (uint64_t)found;
  return true;
}

// Puts the member's output name into both its headers, flagged as UTF-8
// when it holds more than ASCII (a flag already set stays).
static void NameMember(InputMember* m) {
  struct {
    std::vector<uint8_t>* header;
    int size, flags, nameLength;
  } sides[] = {{&m->local, LOCAL_HEADER_SIZE, LH_FLAGS, LH_NAME_LENGTH},
               {&m->central, CENTRAL_HEADER_SIZE, CH_FLAGS, CH_NAME_LENGTH}};
  for (auto& side : sides) {
    std::vector<uint8_t>& h = *side.header;
    uint16_t flags = GetU16(h.data() + side.flags);
    bool flag = (flags & FLAG_UTF8_NAME) || !AllAscii(m->name);
    uint16_t oldLength = GetU16(h.data() + side.nameLength);
    if (flag == !!(flags & FLAG_UTF8_NAME) && m->name.size() == oldLength &&
        !memcmp(h.data() + side.size, m->name.data(), oldLength))
      continue;
    h.erase(h.begin() + side.size, h.begin() + side.size + oldLength);
    h.insert(h.begin() + side.size, m->name.begin(), m->name.end());
    PutU16(h.data() + side.nameLength, (uint16_t)m->name.size());
    if (flag) PutU16(h.data() + side.flags, flags | FLAG_UTF8_NAME);
    m->rewritten = true;
  }
}

// The stub walks the local headers one after the other and trusts the
// sizes in them; make sure that walk meets exactly the members of the
// central directory, and put the members into the walk's order.
static bool FollowTheWalk(ZipReader* r) {
  std::vector<size_t> order(r->localOffsets.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [r](size_t a, size_t b) { return r->localOffsets[a] < r->localOffsets[b]; });
  std::vector<InputMember> walked;
  uint64_t pos = order.empty() ? r->centralStart : r->localOffsets[order[0]];
  for (size_t k = 0; k < order.size(); k++) {
    InputMember m = r->list->members[order[k]];
    uint64_t next = k + 1 < order.size() ? r->localOffsets[order[k + 1]] : r->centralStart;
    if (r->localOffsets[order[k]] != pos)
      return Refuse(r, "is damaged or has data between its members: member " + m.shownName +
                           " is not where the walk through the local headers expects it");
    if (!ReadLocalHeader(r, &m, &pos)) return false;
    if (pos > next) return Refuse(r, "is damaged: member " + m.shownName + " runs into the next record");
    if (m.descriptor && !PassDescriptor(r, &m, next, &pos)) return false;
    NameMember(&m);
    walked.push_back(std::move(m));
  }
  if (pos != r->centralStart)
    return Refuse(r, "is damaged or has data between its last member and its central directory");
  r->list->members = std::move(walked);
  return true;
}

bool ReadZipMembers(const std::string& path, MemberList* list, std::string* why) {
  *list = MemberList();
  list->input = path;
  ZipReader r;
  r.list = list;
  r.why = why;
  return OpenArchive(&r) && ReadEnd(&r) && ReadCentralDirectory(&r) && FollowTheWalk(&r);
}

// The check of a member's data while it is copied: stored data against its
// CRC-32 and size, deflated data inflated (zlib) and checked the same way.
// The data of an encrypted member is decrypted for the check when the
// password is known (an AES member's authentication code checked too);
// without it, only its size can be checked.
struct DataCheck {
  const InputMember* m = nullptr;
  bool skip = false;  // a folder entry's data, which the walk passes over
  bool decrypt = false;
  ZipCipher keys;
  uint32_t headerLeft = 0;  // encryption header bytes not yet passed (AES: the salt and verifier)
  AesCipherPtr aes;         // an AES member's cipher
  uint32_t dataLeft = 0;    // AES: encrypted bytes not yet passed; its code follows them
  std::string code;         // AES: the stored authentication code
  bool inflating = false, streamEnd = false;
  z_stream z;
  uint32_t crc = 0;
  uint64_t produced = 0;  // uncompressed bytes so far
  std::string fault;      // the first fault found, as the end of a sentence
  std::vector<uint8_t> plain, out;
};

static void StartCheck(DataCheck* c, const MemberList& list, const InputMember& m, const std::string& password) {
  c->m = &m;
  c->crc = (uint32_t)crc32(0, Z_NULL, 0);
  c->skip = m.folder;
  if (c->skip) return;
  if (m.encrypted && m.aes.strength) {
    // The sizes were checked with the member (CheckMembers).
    if (password.empty()) return;
    uint8_t head[AES_MAX_SALT + AES_VERIFIER_SIZE];
    c->headerLeft = AesSaltSize(m.aes.strength) + AES_VERIFIER_SIZE;
    c->dataLeft = m.compressedSize - c->headerLeft - AES_CODE_SIZE;
    c->aes = NewAesCipher();
    std::string why;
    if (!ReadAllAt(list.fd, m.dataOffset, head, c->headerLeft)) {
      c->fault = "it cannot be read";
      return;
    }
    if (!AesOpenMember(c->aes.get(), password, m.aes, head, &why)) {
      c->fault = why.empty() ? "it is encrypted with another password than --password gives" : why;
      return;
    }
    c->decrypt = true;
  } else if (m.encrypted) {
    if (m.compressedSize < CRYPT_HEADER_SIZE) c->fault = "its data is shorter than its 12-byte encryption header";
    if (password.empty()) return;  // only the size can be checked
    c->decrypt = true;
    c->headerLeft = CRYPT_HEADER_SIZE;
    CipherStart(&c->keys, password);
  }
  c->inflating = (m.aes.strength ? m.aes.method : m.method) == 8;
  if (c->inflating) {
    memset(&c->z, 0, sizeof c->z);
    if (inflateInit2(&c->z, -15) != Z_OK) c->fault = "it cannot be inflated (zlib has no memory)";
    c->out.resize(1 << 16);
  }
}

static bool Checking(const DataCheck* c) {
  return !c->skip && c->fault.empty() && (!c->m->encrypted || c->decrypt);
}

static void TakeOutput(DataCheck* c, const uint8_t* data, size_t n) {
  c->crc = (uint32_t)crc32(c->crc, data, (uInt)n);
  c->produced += n;
}

// The member's data as it is in the input, piece by piece.
static void CheckPiece(DataCheck* c, const uint8_t* data, size_t n) {
  if (!Checking(c)) return;
  if (c->aes) {
    size_t header = n < c->headerLeft ? n : c->headerLeft;
    c->headerLeft -= (uint32_t)header;
    data += header;
    n -= header;
    size_t body = n < c->dataLeft ? n : c->dataLeft;
    c->dataLeft -= (uint32_t)body;
    c->code.append((const char*)data + body, n - body);
    c->plain.assign(data, data + body);
    AesDecrypt(c->aes.get(), c->plain.data(), (uint32_t)body);
    data = c->plain.data();
    n = body;
  } else if (c->decrypt) {
    c->plain.assign(data, data + n);
    CipherDecrypt(&c->keys, c->plain.data(), n);
    data = c->plain.data();
    size_t header = n < c->headerLeft ? n : c->headerLeft;
    c->headerLeft -= (uint32_t)header;
    data += header;
    n -= header;
  }
  if (!n) return;
  if (!c->inflating) {
    TakeOutput(c, data, n);
    return;
  }
  if (c->streamEnd) {
    c->fault = "its deflated data ends before its compressed size does";
    return;
  }
  c->z.next_in = (Bytef*)data;
  c->z.avail_in = (uInt)n;
  while (c->z.avail_in && !c->streamEnd) {
    c->z.next_out = c->out.data();
    c->z.avail_out = (uInt)c->out.size();
    int rc = inflate(&c->z, Z_NO_FLUSH);
    TakeOutput(c, c->out.data(), c->out.size() - c->z.avail_out);
    if (rc == Z_STREAM_END) {
      c->streamEnd = true;
      if (c->z.avail_in) c->fault = "its deflated data ends before its compressed size does";
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      c->fault = "its deflated data is malformed";
    }
    if (!c->fault.empty()) return;
    if (c->produced > c->m->size) {
      c->fault = "it inflates to more than the " + std::to_string(c->m->size) + " bytes its header says";
      return;
    }
  }
}

// The verdict once all the data has passed; `why` is a whole sentence.
static bool EndCheck(DataCheck* c, const MemberList& list, std::string* why) {
  if (Checking(c)) {
    const InputMember& m = *c->m;
    uint8_t code[SHA1_SIZE];
    std::string why;
    if (c->aes && !AesFinish(c->aes.get(), code)) {
      c->fault = "the system's cryptographic provider cannot do AES";
    } else if (c->aes && c->code != std::string((const char*)code, AES_CODE_SIZE)) {
      c->fault = "its AES authentication code does not match its data";
    } else if (c->inflating && !c->streamEnd) {
      c->fault = "its deflated data is cut short";
    } else if (c->produced != m.size) {
      c->fault = "it holds " + std::to_string(c->produced) + " bytes, not the " + std::to_string(m.size) +
                 " its header says";
    } else if (c->crc != m.crc && !(m.aes.strength && m.aes.version == 2)) {
      char crcs[64];
      snprintf(crcs, sizeof crcs, "0x%08X, not 0x%08X", c->crc, m.crc);
      c->fault = std::string("its data does not match its CRC-32 (") + crcs + " as its header says)";
      if (c->decrypt) c->fault += "; it is damaged, or encrypted with another password than --password gives";
    }
  }
  if (c->inflating) inflateEnd(&c->z);
  if (c->fault.empty()) return true;
  *why = list.input + ": member " + c->m->shownName + " is damaged: " + c->fault;
  return false;
}

// Copies the member's data, checking it on the way, and encrypting it when
// a cipher is given.
static bool CopyData(const MemberList& list, const InputMember& m, const std::string& password, MemberCipher* cipher,
                     ArchiveWriter* w, std::string* why) {
  DataCheck check;
  StartCheck(&check, list, m, password);
  std::vector<uint8_t> buf(1 << 20);
  uint64_t offset = m.dataOffset, count = m.compressedSize;
  while (count) {
    size_t want = count < buf.size() ? (size_t)count : buf.size();
    if (!ReadAllAt(list.fd, offset, buf.data(), want)) {
      *why = list.input + ": cannot be read (" + strerror(errno) + ")";
      if (check.inflating) inflateEnd(&check.z);
      return false;
    }
    CheckPiece(&check, buf.data(), want);
    if (cipher) MemberEncrypt(cipher, buf.data(), want);
    if (!ArchiveAppend(w, buf.data(), want)) {
      if (check.inflating) inflateEnd(&check.z);
      return false;
    }
    offset += want;
    count -= want;
  }
  return EndCheck(&check, list, why);
}

// Marks both headers of a member that is encrypted here: flag bit 0, the
// version that encryption needs, the size with what encryption adds. AES
// also puts method 99 with its extra field in place of the method, and
// (AE-2) no CRC-32.
static bool MarkEncrypted(std::vector<uint8_t>* local, std::vector<uint8_t>* central, uint32_t compressed, bool aes) {
  for (auto* h : {local, central}) {
    bool isLocal = h == local;
    int flagsAt = isLocal ? (int)LH_FLAGS : (int)CH_FLAGS;
    int versionAt = isLocal ? (int)LH_VERSION : (int)CH_VERSION;
    int methodAt = isLocal ? (int)LH_METHOD : (int)CH_METHOD;
    int extraAt = isLocal ? (int)LH_EXTRA_LENGTH : (int)CH_EXTRA_LENGTH;
    if (aes) {
      uint8_t* p = h->data();
      size_t extraLength = GetU16(p + extraAt);
      if (extraLength + AES_FIELD_SIZE > 0xFFFF) return false;
      std::vector<uint8_t> field = AesExtraField(GetU16(p + methodAt));
      size_t end = (isLocal ? LOCAL_HEADER_SIZE : CENTRAL_HEADER_SIZE) +
                   GetU16(p + (isLocal ? (int)LH_NAME_LENGTH : (int)CH_NAME_LENGTH)) + extraLength;
      h->insert(h->begin() + end, field.begin(), field.end());
      p = h->data();
      PutU16(p + extraAt, (uint16_t)(extraLength + AES_FIELD_SIZE));
      PutU16(p + methodAt, AES_METHOD);
      PutU32(p + (isLocal ? (int)LH_CRC : (int)CH_CRC), 0);
    }
    uint8_t* p = h->data();
    PutU16(p + flagsAt, (uint16_t)(GetU16(p + flagsAt) | 1));
    uint16_t version = aes ? (uint16_t)AES_VERSION_NEEDED : (uint16_t)20;
    if (GetU16(p + versionAt) < version) PutU16(p + versionAt, version);
    PutU32(p + (isLocal ? (int)LH_COMPRESSED : (int)CH_COMPRESSED), compressed);
  }
  return true;
}

bool CopyZipMember(const MemberList& list, const InputMember& m, const std::string& password, bool traditional,
                   ArchiveWriter* w, std::string* why) {
  std::vector<uint8_t> local = m.local, central = m.central;
  uint32_t compressed = m.compressedSize;
  bool encrypt = !password.empty() && !m.folder && !m.encrypted;
  bool aes = encrypt && !traditional;
  static_assert((int)AES_HEADER_SIZE > (int)CRYPT_HEADER_SIZE, "one header buffer for both");
  uint8_t header[AES_HEADER_SIZE];
  size_t headerSize = aes ? (size_t)AES_HEADER_SIZE : (size_t)CRYPT_HEADER_SIZE;
  uint32_t added = aes ? (uint32_t)(AES_HEADER_SIZE + AES_CODE_SIZE) : (uint32_t)CRYPT_HEADER_SIZE;
  MemberCipher cipher;
  uint32_t crc = m.crc;
  if (aes) {
    if (compressed > 0xFFFFFFFFu - added) {
      w->tooLarge = true;
      return false;
    }
    compressed += added;
    crc = 0;
    if (!AesStartWriting(&cipher, password, header, why)) {
      *why = list.input + ": member " + m.shownName + " cannot be encrypted: " + *why;
      return false;
    }
    if (!MarkEncrypted(&local, &central, compressed, true)) {
      *why = list.input + ": member " + m.shownName + " has no room left in its extra fields for the AES field";
      return false;
    }
  } else if (encrypt) {
    if (compressed > 0xFFFFFFFFu - CRYPT_HEADER_SIZE) {
      w->tooLarge = true;
      return false;
    }
    compressed += CRYPT_HEADER_SIZE;
    // The stub checks the last header byte against the time's high byte
    // when the sizes follow the data, else against the CRC's.
    uint8_t check = m.descriptor ? (uint8_t)(GetU16(local.data() + LH_TIME) >> 8) : (uint8_t)(m.crc >> 24);
    std::string salt = m.name;
    for (uint32_t v : {m.crc, m.compressedSize, (uint32_t)m.size})
      for (int i = 0; i < 4; i++) salt += (char)(v >> (8 * i));
    CipherStartMember(&cipher.zip, password, salt, check, header);
    MarkEncrypted(&local, &central, compressed, false);
  }
  uint64_t localOffset = w->pos;
  if (!ArchiveAppend(w, local.data(), local.size())) return false;
  if (encrypt && !ArchiveAppend(w, header, headerSize)) return false;
  if (!CopyData(list, m, password, encrypt ? &cipher : nullptr, w, why)) return false;
  if (aes) {
    uint8_t code[AES_CODE_SIZE];
    if (!AesEndWriting(&cipher, code, why)) {
      *why = list.input + ": member " + m.shownName + " cannot be encrypted: " + *why;
      return false;
    }
    if (!ArchiveAppend(w, code, sizeof code)) return false;
  }
  if (m.descriptor) {
    uint8_t d[DATA_DESCRIPTOR_SIZE];
    PutU32(d, SIG_DATA_DESCRIPTOR);
    PutU32(d + 4, crc);
    PutU32(d + 8, compressed);
    PutU32(d + 12, (uint32_t)m.size);
    if (!ArchiveAppend(w, d, sizeof d)) return false;
  }
  ArchiveAddCentral(w, central, localOffset, m.size, encrypt || m.encrypted);
  return true;
}
