#include "builder/input/folder_input.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "builder/archive/zip_aes.h"
#include "builder/archive/zip_crypt.h"
#include "builder/image/sfx_format.h"
#include "builder/input/member_names.h"
#include "platform/tool_files.h"

enum : uint16_t {
  MADE_BY_UNIX = 0x031E,  // Unix attributes, format version 3.0
  VERSION_STORED = 10,
  VERSION_DEFLATED = 20,
  DOS_READ_ONLY = 0x01,
  DOS_FOLDER = 0x10,
};
enum { CHUNK = 1 << 20 };

void DosDateTime(time_t t, bool utc, uint16_t* dosTime, uint16_t* dosDate) {
  struct tm tm;
  if (!ToolBreakDownTime(t, utc, &tm) || tm.tm_year < 80) {
    *dosTime = 0;
    *dosDate = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  if (tm.tm_year > 207) {
    *dosTime = (23 << 11) | (59 << 5) | 29;
    *dosDate = (uint16_t)((127 << 9) | (12 << 5) | 31);
    return;
  }
  *dosTime = (uint16_t)(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  *dosDate = (uint16_t)((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// What one scan hands down the folders.
struct Scan {
  std::string root;
  MemberTime time;
  const std::vector<FileId>* leaveOut;
  std::vector<InputMember>* entries;
  std::string* why;
};

static bool LeftOut(const Scan& scan, const ToolFileInfo& st) {
  for (const FileId& id : *scan.leaveOut)
    if (id.device == st.device && id.inode == st.inode) return true;
  return false;
}

// Adds the entries under `dir` (stored names starting with `prefix`). What
// cannot be packed is listed with its fault, which refuses it only when it
// is not left out (make --exclude); a folder that cannot be read is listed
// so, without what it holds.
static bool ScanInto(const Scan& scan, const std::string& dir, const std::string& prefix) {
  std::vector<InputMember>* entries = scan.entries;
  std::vector<std::string> names;
  if (!ToolListFolder(dir, &names)) {
    std::string fault = dir + ": the folder cannot be read (" + strerror(errno) + ")";
    if (entries->empty() || dir == scan.root) {
      *scan.why = fault;
      return false;
    }
    entries->back().fault = fault;
    return true;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    InputMember e;
    e.path = dir + "/" + n;
    ToolFileInfo st;
    if (!ToolStat(e.path, &st)) {
      e.name = prefix + n;
      e.shownName = ShownName(e.name);
      e.fault = e.path + ": cannot be read (" + std::string(strerror(errno)) + ")";
      entries->push_back(e);
      continue;
    }
    if (LeftOut(scan, st)) continue;
    e.folder = st.folder;
    e.name = prefix + n + (e.folder ? "/" : "");
    e.shownName = ShownName(e.name);
    if (!ValidUtf8(n))
      e.fault = e.path + ": the name is not UTF-8; a self-extractor stores every name as UTF-8";
    else if (st.link || !(e.folder || st.regular))
      e.fault = e.path + (st.link ? ": is a symbolic link" : ": is neither a file nor a folder") +
                "; a self-extractor holds only files and folders";
    else if (!e.folder && st.size > 0xFFFFFFFFull)
      e.fault = e.path + ": is 4 GiB or larger; a member of the self-extractor must be smaller";
    e.size = e.folder || !e.fault.empty() ? 0 : st.size;
    // Only what Windows can say too: folder, or file, and read-only (no
    // write permission for the owner; the read-only attribute on Windows).
    // Whether a file is a program is decided when it is read.
    e.mode = e.folder ? 040755 : (st.mode & 0200) ? 0100644 : 0100444;
    DosDateTime(scan.time.fixed ? scan.time.when : (time_t)st.mtime, scan.time.fixed, &e.dosTime, &e.dosDate);
    bool descend = e.folder && e.fault.empty() && !st.link;
    entries->push_back(e);
    if (descend && !ScanInto(scan, e.path, e.name)) return false;
  }
  return true;
}

bool ScanFolder(const std::string& root, const MemberTime& time, MemberList* list, std::string* why,
                const std::vector<FileId>& leaveOut) {
  *list = MemberList();
  std::string top = root;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  list->input = top;
  list->fromFolder = true;
  std::vector<InputMember>* entries = &list->members;
  Scan scan = {top, time, &leaveOut, entries, why};
  if (!ScanInto(scan, top, "")) return false;
  // An archive of nothing at an offset other than 0 is one that some ZIP
  // tools cannot open; nobody needs a self-extractor that unpacks nothing.
  if (entries->empty()) {
    *why = top + ": is an empty folder; a self-extractor needs at least one file or folder to unpack";
    return false;
  }
  // One order for every machine: by stored name, byte by byte. A folder
  // comes before what it holds, as its name is their prefix.
  std::sort(entries->begin(), entries->end(),
            [](const InputMember& a, const InputMember& b) { return a.name < b.name; });
  return true;
}

void ShowProgress(PackProgress* p, bool last) {
  if (!p || !p->show || p->total == 0) return;
  int percent = (int)(p->done * 100 / p->total);
  if (percent > 100) percent = 100;
  if (percent == p->lastShown && !last) return;
  p->lastShown = percent;
  fprintf(stderr, "\rtarvex-sfx make: packing %s: %3d%% (%llu of %llu MB)", p->label.c_str(), percent,
          (unsigned long long)(p->done >> 20), (unsigned long long)(p->total >> 20));
  if (last) fputc('\n', stderr);
  fflush(stderr);
}

static bool ReadSome(int fd, uint8_t* buf, size_t want, size_t* got) {
  long n = ToolRead(fd, buf, want);
  if (n < 0) return false;
  *got = (size_t)n;
  return true;
}

// Work buffers shared by every file: taking (and clearing) megabytes per
// file would cost more than packing a folder of small files.
static std::vector<uint8_t>& InBuffer() {
  static std::vector<uint8_t> buffer(CHUNK);
  return buffer;
}
static std::vector<uint8_t>& OutBuffer() {
  static std::vector<uint8_t> buffer(CHUNK);
  return buffer;
}

struct FileRun {
  const InputMember* e;
  int fd;
  std::string* why;
  uint64_t read;  // bytes read in this pass
  uint32_t crc;
};

// The next piece of the file; false on a read error or when the file grew.
static bool NextPiece(FileRun* r, uint8_t* buf, size_t* got) {
  if (!ReadSome(r->fd, buf, CHUNK, got)) {
    *r->why = r->e->path + ": cannot be read (" + strerror(errno) + ")";
    return false;
  }
  r->read += *got;
  if (r->read > r->e->size) {
    *r->why = r->e->path + ": changed while it was being packed; nothing was made";
    return false;
  }
  r->crc = (uint32_t)crc32(r->crc, buf, (uInt)*got);
  return true;
}

// A pass over the file from its start.
static bool Restart(FileRun* r) {
  if (!ToolRewind(r->fd)) {
    *r->why = r->e->path + ": cannot be read (" + strerror(errno) + ")";
    return false;
  }
  r->read = 0;
  r->crc = (uint32_t)crc32(0, Z_NULL, 0);
  return true;
}

// Ends a pass: the whole file must have come, with the CRC of other passes.
static bool EndPass(FileRun* r, const uint32_t* expectedCrc) {
  if (r->read != r->e->size || (expectedCrc && r->crc != *expectedCrc)) {
    *r->why = r->e->path + ": changed while it was being packed; nothing was made";
    return false;
  }
  return true;
}

// Deflates the file into the archive. *helped is false when the stream
// would not be smaller than the file; the caller then stores it.
static bool DeflateFile(FileRun* r, MemberCipher* cipher, ArchiveWriter* w, const uint32_t* expectedCrc,
                        uint32_t* compressed, bool* helped, PackProgress* progress) {
  // One stream for every file, reset between them.
  static z_stream z;
  static bool ready = false;
  if (!ready) {
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      *r->why = r->e->path + ": cannot be compressed (zlib has no memory)";
      return false;
    }
    ready = true;
  } else {
    deflateReset(&z);
  }
  std::vector<uint8_t>& in = InBuffer();
  std::vector<uint8_t>& out = OutBuffer();
  uint64_t produced = 0;
  bool ok = true, finished = false;
  *helped = true;
  while (ok && !finished) {
    size_t got = 0;
    if (!NextPiece(r, in.data(), &got)) {
      ok = false;
      break;
    }
    if (progress) {
      progress->done += got;
      ShowProgress(progress, false);
    }
    int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in.data();
    z.avail_in = (uInt)got;
    do {
      z.next_out = out.data();
      z.avail_out = (uInt)out.size();
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        *r->why = r->e->path + ": cannot be compressed (zlib failed)";
        ok = false;
        break;
      }
      size_t n = out.size() - z.avail_out;
      produced += n;
      if (produced >= r->e->size) {
        *helped = false;  // no smaller than the file: stored instead
        break;
      }
      if (cipher) MemberEncrypt(cipher, out.data(), n);
      if (!ArchiveAppend(w, out.data(), n)) {
        ok = false;
        break;
      }
      if (rc == Z_STREAM_END) finished = true;
    } while (z.avail_out == 0);
    if (!*helped) break;
  }
  if (ok && *helped) ok = EndPass(r, expectedCrc);
  *compressed = (uint32_t)produced;
  return ok;
}

static bool StoreFile(FileRun* r, MemberCipher* cipher, ArchiveWriter* w, const uint32_t* expectedCrc,
                      PackProgress* progress) {
  std::vector<uint8_t>& buf = InBuffer();
  for (;;) {
    size_t got = 0;
    if (!NextPiece(r, buf.data(), &got)) return false;
    if (got == 0) break;
    if (progress) {
      progress->done += got;
      ShowProgress(progress, false);
    }
    if (cipher) MemberEncrypt(cipher, buf.data(), got);
    if (!ArchiveAppend(w, buf.data(), got)) return false;
  }
  return EndPass(r, expectedCrc);
}

// Whether a file is a program, by what both systems can see: its name ends
// in .exe, .com, .bat or .cmd (letter case aside), or it starts as a program
// that Linux runs (a "#!" script or an ELF file) or as a Windows program
// ("MZ"). Linux's execute bits are not asked: Windows has none, and the same
// folder must give the same file on both.
static bool IsProgram(const std::string& name, const uint8_t* head, size_t n) {
  static const char* const kProgramEndings[] = {".exe", ".com", ".bat", ".cmd"};
  for (const char* ending : kProgramEndings) {
    size_t k = strlen(ending), at = name.size() - k;
    bool same = name.size() > k;
    for (size_t i = 0; same && i < k; i++) same = (char)tolower((unsigned char)name[at + i]) == ending[i];
    if (same) return true;
  }
  return (n >= 2 && head[0] == '#' && head[1] == '!') || (n >= 4 && !memcmp(head, "\x7f" "ELF", 4)) ||
         (n >= 2 && head[0] == 'M' && head[1] == 'Z');
}

static std::vector<uint8_t> CentralHeader(const InputMember& e, const uint8_t* local, uint32_t mode) {
  std::vector<uint8_t> c(CENTRAL_HEADER_SIZE, 0);
  PutU32(c.data(), SIG_CENTRAL_HEADER);
  PutU16(c.data() + CH_MADE_BY, MADE_BY_UNIX);
  // version needed .. name length: the same fields as the local header's.
  memcpy(c.data() + CH_VERSION, local + LH_VERSION, LH_EXTRA_LENGTH - LH_VERSION);
  uint32_t dos = (e.folder ? DOS_FOLDER : 0) | ((mode & 0200) ? 0 : DOS_READ_ONLY);
  PutU32(c.data() + CH_EXTERNAL, (mode & 0xFFFF) << 16 | dos);
  c.insert(c.end(), e.name.begin(), e.name.end());
  return c;
}

bool PackFolderMember(const InputMember& e, const std::string& password, bool traditional, ArchiveWriter* w,
                      PackProgress* progress, std::string* why) {
  uint8_t local[LOCAL_HEADER_SIZE];
  memset(local, 0, sizeof local);
  PutU32(local, SIG_LOCAL_HEADER);
  PutU16(local + LH_VERSION, VERSION_STORED);
  PutU16(local + LH_TIME, e.dosTime);
  PutU16(local + LH_DATE, e.dosDate);
  PutU16(local + LH_NAME_LENGTH, (uint16_t)e.name.size());
  uint16_t nameFlag = AllAscii(e.name) ? 0 : FLAG_UTF8_NAME;
  PutU16(local + LH_FLAGS, nameFlag);
  uint64_t localOffset = w->pos;
  if (e.folder) {
    if (!ArchiveAppend(w, local, sizeof local) || !ArchiveAppend(w, e.name.data(), e.name.size())) return false;
    ArchiveAddCentral(w, CentralHeader(e, local, e.mode), localOffset, 0, false);
    return true;
  }

  FileRun r = {&e, ToolOpenRead(e.path), why, 0, 0};
  if (r.fd < 0) {
    *why = e.path + ": cannot be read (" + strerror(errno) + ")";
    return false;
  }
  uint8_t head[4];
  long got = ToolReadAt(r.fd, head, sizeof head, 0);
  if (got < 0) {
    *why = e.path + ": cannot be read (" + strerror(errno) + ")";
    ToolClose(r.fd);
    return false;
  }
  uint32_t mode = IsProgram(e.name, head, (size_t)got) ? e.mode | 0111 : e.mode;
  bool encrypt = !password.empty();
  bool aes = encrypt && !traditional;
  bool ok = true;
  // The traditional encryption header's check byte is the CRC's high byte,
  // so such a file is read once for its CRC before its data is written.
  uint32_t firstCrc = 0;
  bool haveCrc = false;
  if (encrypt && !aes) {
    std::vector<uint8_t>& buf = InBuffer();
    size_t got = 0;
    ok = Restart(&r);
    while (ok && (ok = NextPiece(&r, buf.data(), &got)) && got) {
    }
    ok = ok && EndPass(&r, nullptr);
    firstCrc = r.crc;
    haveCrc = true;
  }
  std::string salt = e.name;
  static_assert((int)AES_HEADER_SIZE > (int)CRYPT_HEADER_SIZE, "one header buffer for both");
  uint8_t header[AES_HEADER_SIZE];
  size_t headerSize = aes ? (size_t)AES_HEADER_SIZE : (size_t)CRYPT_HEADER_SIZE;
  uint32_t added = !encrypt ? 0u : aes ? (uint32_t)(AES_HEADER_SIZE + AES_CODE_SIZE) : (uint32_t)CRYPT_HEADER_SIZE;
  MemberCipher cipher;
  // Each pass of the data starts the cipher afresh (AES with a new salt)
  // and writes its header.
  auto startCipher = [&]() {
    if (aes) {
      if (!AesStartWriting(&cipher, password, header, why)) {
        *why = e.path + ": cannot be encrypted: " + *why;
        return false;
      }
    } else {
      std::string s = salt;
      for (uint32_t v : {firstCrc, (uint32_t)e.size, (uint32_t)e.dosTime << 16 | e.dosDate})
        for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
      CipherStartMember(&cipher.zip, password, s, (uint8_t)(firstCrc >> 24), header);
    }
    return ArchiveAppend(w, header, headerSize);
  };
  // An AES member's extra field follows its name; the method inside is
  // filled in once it is known.
  std::vector<uint8_t> field;
  if (aes) field = AesExtraField(0);
  PutU16(local + LH_EXTRA_LENGTH, (uint16_t)field.size());

  ok = ok && ArchiveAppend(w, local, sizeof local) && ArchiveAppend(w, e.name.data(), e.name.size()) &&
       ArchiveAppend(w, field.data(), field.size());
  uint64_t dataStart = w->pos;
  uint64_t progressStart = progress ? progress->done : 0;
  uint16_t method = 0;
  uint32_t compressed = 0;
  if (ok && e.size > 0) {
    if (encrypt) ok = startCipher();
    bool helped = false;
    ok = ok && Restart(&r) &&
         DeflateFile(&r, encrypt ? &cipher : nullptr, w, haveCrc ? &firstCrc : nullptr, &compressed, &helped, progress);
    if (ok && helped) {
      method = 8;
      if (!haveCrc) {
        firstCrc = r.crc;
        haveCrc = true;
      }
    }
  }
  if (ok && method == 0) {
    // Stored: deflate did not help, or the file is empty.
    ArchiveRewind(w, dataStart);
    if (progress) progress->done = progressStart;
    if (encrypt) ok = startCipher();
    ok = ok && Restart(&r) && StoreFile(&r, encrypt ? &cipher : nullptr, w, haveCrc ? &firstCrc : nullptr, progress);
    firstCrc = r.crc;
    compressed = (uint32_t)e.size;
  }
  if (ok && aes) {
    uint8_t code[AES_CODE_SIZE];
    ok = AesEndWriting(&cipher, code, why) && ArchiveAppend(w, code, sizeof code);
    if (!ok && !why->empty()) *why = e.path + ": cannot be encrypted: " + *why;
  }
  ToolClose(r.fd);
  if (!ok) return false;

  uint32_t stored = compressed + added;
  if ((uint64_t)compressed + added > 0xFFFFFFFFull) {
    w->tooLarge = true;
    return false;
  }
  PutU16(local + LH_VERSION, aes ? (uint16_t)AES_VERSION_NEEDED
                                 : (uint16_t)(method == 8 || encrypt ? VERSION_DEFLATED : VERSION_STORED));
  PutU16(local + LH_FLAGS, nameFlag | (encrypt ? 1 : 0));
  PutU16(local + LH_METHOD, aes ? (uint16_t)AES_METHOD : method);
  // AE-2 stores no CRC-32: the authentication code covers the data.
  PutU32(local + LH_CRC, aes ? 0 : firstCrc);
  PutU32(local + LH_COMPRESSED, stored);
  PutU32(local + LH_UNCOMPRESSED, (uint32_t)e.size);
  if (aes) field = AesExtraField(method);
  if (!ArchivePatch(w, localOffset, local, sizeof local) ||
      !ArchivePatch(w, localOffset + sizeof local + e.name.size(), field.data(), field.size()))
    return false;
  std::vector<uint8_t> central = CentralHeader(e, local, mode);
  central.insert(central.end(), field.begin(), field.end());
  PutU16(central.data() + CH_EXTRA_LENGTH, (uint16_t)field.size());
  ArchiveAddCentral(w, central, localOffset, e.size, encrypt);
  return true;
}
