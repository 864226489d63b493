#include "extract/walker.h"

#include "codec/aes.h"
#include "codec/crc32.h"
#include "codec/decrypt.h"
#include "extract/input_reader.h"
#include "extract/member_output.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "ui/launch.h"

const char kUnsafeNameText[] = "Unsafe file name in archive: %s - unzip operation cancelled.";
const char kPathTooLongText[] = "Output path too long for %s - unzip operation cancelled.";

enum { MAX_STORED_NAME = 200, CENTRAL_HEADER_SIZE = 42, END_RECORD_SIZE = 18, DESCRIPTOR_SIZE = 16 };

static uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

static bool SameSignature(const uint8_t* bytes, const char* sig) {
  return bytes[0] == (uint8_t)sig[0] && bytes[1] == (uint8_t)sig[1] && bytes[2] == (uint8_t)sig[2] &&
         bytes[3] == (uint8_t)sig[3];
}

// Moves forward from the current position, never back: a count that is
// negative as a signed seek would send the walk back over records it has
// met, round and round. A skip that would pass 4 GiB goes beyond the end of
// any file read here; it lands at the end, where the next read comes short.
static void SkipForward(uint32_t count) {
  HFILE f = extractState.inputFile;
  uint32_t at = (uint32_t)_llseek(f, 0, FILE_CURRENT);
  if (at + count < at || !SeekTo(f, at + count)) _llseek(f, 0, FILE_END);
}

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

static char Upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

// The reserved device names, upper case, each followed by a blank; '?' is a
// digit 0-9 or a superscript 1, 2 or 3 (Windows' naming rules reserve COM0
// and LPT0 as well).
static const char kDeviceNames[] = "CON PRN AUX NUL CONIN$ CONOUT$ CLOCK$ COM? LPT? ";

// The length of the device digit at p, before stop: 1 for 0-9, 2 for a
// superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3, names being UTF-8 here),
// 0 for anything else.
static int DeviceDigit(const char* p, const char* stop) {
  uint8_t c = (uint8_t)p[0];
  if (c >= '0' && c <= '9') return 1;
  if (c != 0xC2 || p + 1 >= stop) return 0;
  c = (uint8_t)p[1];
  return c == 0xB9 || c == 0xB2 || c == 0xB3 ? 2 : 0;
}

bool DeviceComponent(const char* start, const char* end) {
  // Windows ends a device name at the first '.' or ':' and drops the blanks
  // before it: "con.txt", "COM1:", "NUL:stream" and "lpt1 .x" are devices.
  const char* stop = start;
  while (stop < end && *stop != '.' && *stop != ':') stop++;
  while (stop > start && stop[-1] == ' ') stop--;
  for (const char* name = kDeviceNames; *name; name++) {
    const char* p = start;
    for (; *name != ' ' && p < stop; name++) {
      int length = *name == '?' ? DeviceDigit(p, stop) : Upper(*p) == *name;
      if (!length) break;
      p += length;
    }
    if (*name == ' ' && p == stop) return true;
    while (*name != ' ') name++;
  }
  return false;
}

bool NamesDevice(const char* name) {
  while (*name) {
    const char* start = name;
    while (*name && !IsSeparator(*name)) name++;
    if (DeviceComponent(start, name)) return true;
    if (*name) name++;
  }
  return false;
}

// ".." and the forms Windows reads as it: dots and blanks only, with at
// least two dots (trailing dots and blanks of a component are dropped).
static bool ParentComponent(const char* start, const char* end) {
  int dots = 0;
  for (const char* p = start; p < end; p++) {
    if (*p == '.')
      dots++;
    else if (*p != ' ')
      return false;
  }
  return dots >= 2;
}

// Components are split at every slash and backslash byte. Under a
// double-byte code page a trail byte 0x5C splits a name where Windows would
// not; that can only refuse more names, never let a dangerous one through.
bool UnsafeMemberName(const char* name) {
  if (!name[0]) return true;
  const char* p = name;
  if (IsSeparator(*p)) p++;          // the one leading separator the join drops
  if (IsSeparator(*p)) return true;  // rooted or network form beyond it
  // A colon: in front a drive letter, relative to that drive or not (also
  // behind the dropped separator, where an empty destination would leave it
  // in front); anywhere else the start of a stream name, whose bytes Windows
  // writes into a hidden part of the file named before it.
  for (const char* q = name; *q; q++)
    if (*q == ':') return true;
  while (*p) {
    const char* start = p;
    while (*p && !IsSeparator(*p)) p++;
    if (ParentComponent(start, p) || DeviceComponent(start, p)) return true;
    if (*p) p++;
  }
  return false;
}

enum { FLAG_UTF8_NAME = 0x0800 };

// The stored name made UTF-8 (a flagged name that is not is a damaged
// header), shown as it is, and checked: nothing of a member whose name
// leads out of the destination is made, not even the folders along its
// path.
static void TakeMemberName(uint16_t flags) {
  ExtractState& s = extractState;
  if (!MakeUtf8(s.memberName, MEMBER_NAME_BUFFER, flags & FLAG_UTF8_NAME)) FatalMessage(MessageText(31));
  lstrcpyA(s.displayName, s.memberName);
  if (UnsafeMemberName(s.memberName)) StopForMember(kUnsafeNameText);
}

// Whether a stored member name is the run-when-done program's: separators
// alike, ASCII letters in either case, as Windows finds the file. Any other
// difference (a leading separator, which make never writes, among them)
// counts as another file, which at worst leaves the program unstarted.
static bool NamesDoneProgram(const char* name) {
  const uint8_t* p = (const uint8_t*)extractState.doneProgram;
  for (const uint8_t* n = (const uint8_t*)name;; n++, p++) {
    unsigned a = *n, b = *p;
    if (a != b && !(IsSeparator(a) && IsSeparator(b)) && !((a ^ b) == 0x20 && (a | 0x20) - 'a' < 26u))
      return false;
    if (!a) return true;
  }
}

// Whether the file kept in the member's place (the output path, in
// memberName) holds the member's size and CRC-32: an earlier run of the
// same self-extractor left it so.
static bool KeptFileMatches() {
  ExtractState& s = extractState;
  HFILE file = OpenFileU8(s.memberName);
  if (file == HFILE_ERROR) return false;
  crcRegister = 0xFFFFFFFFu;
  uint32_t size = 0;
  UINT got;
  while ((got = _lread(file, s.outputBuffer, OUTPUT_BLOCK_SIZE)) - 1 < (UINT)OUTPUT_BLOCK_SIZE) {
    Crc32Update(s.outputBuffer, got);
    size += got;
  }
  _lclose(file);
  return size == s.localHeader.uncompressedSize && ~crcRegister == s.localHeader.crc32;
}

uint32_t RunExtraction() {
  ExtractState& s = extractState;
  UnwindBuffer* const previous = unwindPoint;
  UnwindBuffer here;
  s.runActive = 1;
  unwindPoint = &here;
  uint32_t code = ARM_UNWIND(here);
  SetCursor(waitCursor);
  if (code == 0) {
    s.localsMet = s.centralsMet = 0;
    s.driveChecked = 0;
    s.lastFolder[0] = 0;
    s.meterPercent = 0xFFFFFFFFu;
    s.doneProgramSound = 0;
    // A refused command is refused again before it starts: what is taken
    // of it here (cut short, even, where the buffer's older text ends it)
    // only decides whether the file there is the archive's.
    TakeDoneProgram(doneCommand, s.doneProgram);
    MakeUtf8(s.doneProgram, MEMBER_NAME_BUFFER, false);
    bool fromStart = false;
    if (s.spanned) {
      PromptForDisk(1, s.exeVolumeNames);
      // With ".ZIP" volume names the first volume is a plain archive.
      fromStart = !s.exeVolumeNames;
    }
    if (!fromStart) {
      if (!SeekTo(s.inputFile, sfxConfig.firstLocalHeader)) FatalMessage(MessageText(37));
    }
    WalkRecords();
  } else if (s.outputFile) {
    // A member cut short leaves nothing that looks complete: its file goes,
    // and a file it was to replace stays as it was.
    _lclose(s.outputFile);
    s.outputFile = 0;
    DeleteFileU8(writtenName);
  }
  AesRelease(&memberCipher);
  SetCursor(arrowCursor);
  s.runActive = 0;
  unwindPoint = previous;
  return code;
}

// Reads count bytes of a record header; on a spanned set a shortfall asks
// for the next disk and reads again from its start.
static void ReadHeaderBytes(void* buffer, UINT count, int spannedSite, int plainSite) {
  ExtractState& s = extractState;
  if (_lread(s.inputFile, buffer, count) == count) return;
  if (!s.spanned) ReadFailure(plainSite);
  PromptForDisk((uint16_t)(s.currentDisk + 1), s.exeVolumeNames);
  if (_lread(s.inputFile, buffer, count) != count) ReadFailure(spannedSite);
}

// Whether the local record at offset, one the walk met, holds the name the
// central entry just read (in memberName; its length and UTF-8 flag in
// `form`, as madeName keeps the local one's). The walk's position is put
// back.
static bool LocalNameAgrees(uint32_t offset, uint32_t form, uint32_t slot) {
  ExtractState& s = extractState;
  if (s.madeName[slot] != form) return false;
  HFILE f = s.inputFile;
  uint32_t back = (uint32_t)_llseek(f, 0, FILE_CURRENT);
  uint32_t length = form & 0xFF;
  char name[MAX_STORED_NAME];
  // The name follows the signature and the 26 bytes of the local header.
  SeekTo(f, offset + 30);
  bool same = _lread(f, name, length) == length;
  SeekTo(f, back);
  for (uint32_t i = 0; same && i < length; i++) same = name[i] == s.memberName[i];
  return same;
}

void WalkRecords() {
  ExtractState& s = extractState;
  for (;;) {
    uint8_t sig[4];
    ReadHeaderBytes(sig, 4, 8, 9);
    if (SameSignature(sig, sigLocalHeader)) {
      ProcessLocalHeader();
    } else if (SameSignature(sig, sigCentralHeader)) {
      // A spanned set's central directory lies on the last disk; the walk
      // has all it needs by then.
      if (s.spanned) return;
      SkipCentralHeader();
    } else if (SameSignature(sig, sigEndRecord)) {
      ReadEndRecord();
      return;
    } else if (SameSignature(sig, sigSingleSpanMarker)) {
      // passed over
    } else if (!s.spanned) {
      // Not even the spanning marker belongs in a single archive.
      FatalMessage(MessageText(31));
    }
    // On a spanned set the marker and anything unknown are passed over.
  }
}

void ProcessLocalHeader() {
  ExtractState& s = extractState;
  LocalFileHeader& h = s.localHeader;
  // The record's own offset, behind its signature: the central directory's
  // entry for this member must name it.
  uint32_t at = (uint32_t)_llseek(s.inputFile, 0, FILE_CURRENT) - 4;
  ReadHeaderBytes(&h, sizeof h, 3, 4);
  s.encrypted = h.flags & 1;
  s.dataDescriptor = (h.flags >> 3) & 1;
  if (h.nameLength > MAX_STORED_NAME) FatalMessage(MessageText(50));
  ReadMemberName(h.nameLength, s.memberName);
  s.aesStrength = s.aesVersion = 0;
  if (h.method == AES_METHOD)
    TakeAesField(h.extraLength);
  else
    SkipForward(h.extraLength);
  TakeMemberName(h.flags);
  uint32_t slot = s.localsMet++ & (MEMBER_SLOTS - 1);
  uint32_t* made = &s.madeAt[slot];
  *made = 0;
  s.madeName[slot] = (uint16_t)(h.nameLength | (h.flags & FLAG_UTF8_NAME));

  int length = lstrlenA(s.memberName);
  if (IsSeparator(s.memberName[length - 1])) {
    if (CreateFoldersAlongPath()) *made = at + 1;
    if (h.uncompressedSize == 0 && h.compressedSize != 0) SkipForward(h.compressedSize);
  } else {
    bool program = NamesDoneProgram(s.memberName);
    JoinOutputPath();
    CreateFoldersAlongPath();
    bool write = ConfirmOverwrite();
    if (!write) {
      SkipForward(h.compressedSize);
    } else {
      if (s.encrypted && !(s.aesStrength ? ReadAesHeader() : ReadEncryptionHeader()))
        FatalMessage(MessageText(s.password && s.password[0] ? 6 : 5));
      ExtractMember();
      *made = at + 1;
    }
    if (program && (write || KeptFileMatches())) s.doneProgramSound = 1;
  }
  if (h.flags & 8) SkipForward(DESCRIPTOR_SIZE);
}

void SkipCentralHeader() {
  ExtractState& s = extractState;
  uint8_t header[CENTRAL_HEADER_SIZE];
  if (_lread(s.inputFile, header, sizeof header) != sizeof header) ReadFailure(6);
  uint16_t nameLength = U16(header + 24);
  if (nameLength > MAX_STORED_NAME) FatalMessage(MessageText(50));
  ReadMemberName(nameLength, s.memberName);
  SkipForward(U16(header + 26));
  SkipForward(U16(header + 28));
  // The entry acts only on the member in its own place in the walk, when
  // this run wrote or made it, and only when it names that member's local
  // record by offset and by name: then its name is the one the walk
  // checked, and it is not checked again. The central directory follows
  // every member: what it restores cannot be undone by a later write.
  uint32_t ordinal = s.centralsMet++;
  uint32_t slot = ordinal & (MEMBER_SLOTS - 1);
  uint32_t offset;
  __builtin_memcpy(&offset, header + 38, 4);
  uint16_t flags = U16(header + 4) & FLAG_UTF8_NAME;
  uint32_t made = s.madeAt[slot];
  if (ordinal >= s.localsMet || made == 0 || made - 1 != offset ||
      !LocalNameAgrees(offset, nameLength | flags, slot))
    return;
  MakeUtf8(s.memberName, MEMBER_NAME_BUFFER, flags);
  RestoreMember(header);
}

void ReadEndRecord() {
  uint8_t record[END_RECORD_SIZE];
  if (_lread(extractState.inputFile, record, sizeof record) != sizeof record) ReadFailure(7);
  SkipForward(U16(record + 16));
}
