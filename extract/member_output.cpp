#include "extract/member_output.h"

#include "codec/crc32.h"
#include "codec/decrypt.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "extract/input_reader.h"
#include "codec/inflate.h"
#include "extract/walker.h"
#include "ui/controls.h"
#include "ui/folder.h"
#include "ui/pump.h"

uint8_t* memoryOutputEnd;
char writtenName[MEMBER_NAME_BUFFER + 4];
uint32_t outputLeft;

void StopForMember(const char* format) {
  ExtractState& s = extractState;
  FormatBounded(messageBuffer, MESSAGE_BUFFER, format, s.displayName, (unsigned long)~crcRegister,
                (unsigned long)s.localHeader.crc32);
  FatalMessage(messageBuffer);
}

static void DamagedMember() { StopForMember(MessageText(30)); }

static void CannotCreate() { StopForMember(MessageText(28)); }

// Stops the run when a write came up short.
static void CheckWriteCount(UINT written) {
  if (written == (UINT)HFILE_ERROR || written != extractState.outputCount) StopForMember(MessageText(35));
}

// bytesDone * 100 / totalSize, found by counting up: a 64-bit division
// would bring a library routine of several hundred bytes into the stub,
// and the count is at most 100 for a total that tells the truth.
static void SendMeterPercent() {
  ExtractState& s = extractState;
  uint32_t total = sfxConfig.totalSize;
  uint64_t target = (uint64_t)s.bytesDone * 100u;
  uint32_t percent = 0;
  if (!total) percent = 100;  // nothing to measure against: show the bar full
  else
    while (percent < 0xFFFF && (uint64_t)(percent + 1) * total <= target) percent++;
  // The same member at the same percentage shows nothing new; finding the
  // meter's window is a round trip to the window server under Wine.
  if (percent == s.meterPercent && s.localsMet == s.meterMember) return;
  s.meterPercent = percent;
  s.meterMember = s.localsMet;
  SendDlgItemMessageA(mainDialog, IDC_METER, METER_SETPOS, (WPARAM)percent, 0);
}

// Progress counts a member's output in whole 2048-byte pieces, whatever the
// size of the blocks written, so that the meter moves as it always has: the
// last bytes of a member short of a whole piece are not counted. The meter
// itself repaints only when what it shows changes.
static void CountProgress(uint32_t count) {
  ExtractState& s = extractState;
  s.bytesDone += count & ~(uint32_t)(IO_BUFFER_SIZE - 1);
  if (s.bytesDone >= s.progressMark + 0x10000u) {
    s.progressMark = s.bytesDone;
    if (s.meterVisible) SendMeterPercent();
  }
}

// Passes the output block through the CRC-32 into the file. Output beyond
// the member's declared size is damage and never reaches the disk.
static void WriteOutputBlock() {
  ExtractState& s = extractState;
  CountProgress(s.outputCount);
  Crc32Update(s.outputBuffer, s.outputCount);
  if (s.outputCount > outputLeft) DamagedMember();
  outputLeft -= s.outputCount;
  CheckWriteCount(_lwrite(s.outputFile, (const char*)s.outputBuffer, s.outputCount));
}

int FlushOutputBuffer() {
  ExtractState& s = extractState;
  if (s.memoryMode) {
    s.outputCount = 0;
    return 0;
  }
  WriteOutputBlock();
  if (PumpAndCheckAbort(false)) UnwindRun(UNWIND_FAILED);
  s.outputCursor = s.outputBuffer;
  s.outputCount = 0;
  return 0;
}

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

enum { OVERWRITE_TEXT = 320, STATUS_TEXT = 292, UNZIPPING_TEXT = 274 };

// The destination folder in UTF-8, as output paths hold it, into w.
static void OutputFolder(char* w) {
  lstrcpyA(w, unzipFolder);
  MakeUtf8(w, UTF8_PATH_BUFFER, false);
}

void JoinOutputPath() {
  ExtractState& s = extractState;
  // One leading separator is dropped also without a destination folder, so
  // that the member stays under the current folder instead of its root.
  const char* name = s.memberName;
  if (IsSeparator(*name)) name++;
  char work[UTF8_PATH_BUFFER];
  OutputFolder(work);
  if (work[0]) AppendBackslash(work);
  if (lstrlenA(work) + lstrlenA(name) > MEMBER_NAME_BUFFER - 1) StopForMember(kPathTooLongText);
  lstrcatA(work, name);
  lstrcpyA(s.memberName, work);
  for (char* p = s.memberName; *p; p++)
    if (*p == '/') *p = '\\';
}

// Byte for byte: lstrcmpA compares by the user's locale, for which two
// different names can be equal (under Windows-1252 the UTF-8 of "Á" and of
// "Í" differ only in a byte the sort order gives no weight).
static bool SameBytes(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

bool CreateFoldersAlongPath() {
  ExtractState& s = extractState;
  char w[UTF8_PATH_BUFFER];
  int length = lstrlenA(s.memberName);
  if (length > 0 && IsSeparator(s.memberName[length - 1])) {
    // A folder entry, as stored: it has not been through the join.
    OutputFolder(w);
    if (w[0] && !IsSeparator(w[lstrlenA(w) - 1])) lstrcatA(w, "\\");
    const char* name = s.memberName;
    if (IsSeparator(*name)) name++;
    lstrcatA(w, name);
  } else {
    lstrcpyA(w, s.memberName);
  }

  // Every output path of a run starts with the same destination, so its
  // drive is asked about once: under Wine each question is a round trip to
  // the mount manager, which cost more than writing a small member.
  if (w[0] && w[1] == ':' && w[0] != s.driveChecked && !DriveExists(w)) {
    w[1] = 0;
    FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(45), w);
    FatalMessage(messageBuffer);
  }
  s.driveChecked = w[1] == ':' ? w[0] : 0;

  int p = 0;
  if (w[0] == '\\' && w[1] == '\\') {
    // A network path: the server and the share are not ours to create; nor
    // is the root of a path in the "\\?\" form: "\\?\C:" or
    // "\\?\UNC\server\share".
    int parts = 2;
    p = 2;
    if (w[2] == '?' && w[3] == '\\') {
      p = 4;
      parts = (w[4] & 0xDF) == 'U' && (w[5] & 0xDF) == 'N' && (w[6] & 0xDF) == 'C' && w[7] == '\\' ? 3 : 1;
    }
    for (;;) {
      while (w[p] && !IsSeparator(w[p])) p++;
      if (!--parts || !w[p]) break;
      p++;
    }
  }
  if (IsSeparator(w[p])) p++;

  int end = (int)(BaseName(w) - w);
  // Members come folder by folder: when this one's folder is the one the
  // last member made sure of, it is there already, and each look at the
  // disk costs more than a small member's writing under Wine.
  char cut = w[end];
  w[end] = 0;
  if (SameBytes(w, s.lastFolder)) return false;
  w[end] = cut;
  bool made = false;
  while (p < end) {
    while (w[p] && !IsSeparator(w[p])) p++;
    if (!w[p]) break;
    w[p] = 0;
    bool bareDrive = w[1] == ':' && w[2] == 0;
    made = PathMissing(w, 0) && !bareDrive;
    if (made && MakeFolder(w)) {
      FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(32), w);
      FatalMessage(messageBuffer);
    }
    w[p] = '\\';
    p++;
  }
  w[end] = 0;
  lstrcpyA(s.lastFolder, w);
  return made;
}

// Set by the overwrite question, which every member's file comes after,
// when it found no file in the member's place: making the file then does
// not look again (each look at a missing name is a walk of its folder
// under Wine). Used once, by the next file made.
static bool placeFree;

bool ConfirmOverwrite() {
  ExtractState& s = extractState;
  placeFree = !s.overwriteAll && PathMissing(s.memberName, 0);
  if (s.overwriteAll || placeFree) return true;
  if (s.meterVisible) {
    SendMeterPercent();
    InvalidateRect(GetDlgItem(mainDialog, IDC_METER), 0, FALSE);
    UpdateWindow(mainDialog);
  }
  lstrcpyA(s.displayName, s.memberName);
  char text[OVERWRITE_TEXT];
  FormatBounded(text, sizeof text, MessageText(16), s.displayName);
  // Unattended, an existing file is kept unless overwriting was chosen; the
  // log then says so rather than asking.
  int answer = silentMode ? IDNO : AskUser(mainDialog, text, MB_YESNOCANCEL, IDNO);
  if (answer == IDCANCEL) UnwindRun(UNWIND_CANCELLED);
  if (answer != IDYES) LogMessage(MSG_LOG_KEPT, s.displayName);
  return answer == IDYES;
}

void CreateOutputFile() {
  ExtractState& s = extractState;
  lstrcpyA(s.displayName, s.memberName);
  // A file this member replaces stays as it is until the member has been
  // written whole and its CRC-32 matched: the member goes beside it under
  // the first of NAME.~0 ... NAME.~9 that nothing has, and is moved over it
  // at the end.
  lstrcpyA(writtenName, s.displayName);
  char* end = writtenName + lstrlenA(writtenName);
  bool free = placeFree;
  placeFree = false;
  for (char digit = '0'; !free && !PathMissing(writtenName, 0); digit++) {
    if (digit > '9') CannotCreate();
    end[0] = '.';
    end[1] = '~';
    end[2] = digit;
    end[3] = 0;
  }
  HFILE file = CreateFileU8(writtenName);
  if (file == HFILE_ERROR) CannotCreate();
  s.outputFile = file;
}

void ExtractMember() {
  ExtractState& s = extractState;
  s.outputCursor = s.outputBuffer;
  crcRegister = 0xFFFFFFFFu;
  s.inputAvail = 0;
  s.outputCount = 0;
  outputLeft = s.localHeader.uncompressedSize;
  CreateOutputFile();

  int result = INFLATE_OK;
  if (s.localHeader.compressedSize > 0) {
    if (s.localHeader.method == 0) {
      ShowUnzippingStatus();
      // Each byte fetched brings along the rest of the input buffer, as
      // much of it as the output block has room for.
      uint16_t cell;
      while (NextInputByte(&cell)) {
        *s.outputCursor++ = (uint8_t)cell;
        uint32_t run = OUTPUT_BLOCK_SIZE - ++s.outputCount;
        if (s.inputAvail < (int32_t)run) run = s.inputAvail > 0 ? (uint32_t)s.inputAvail : 0;
        __builtin_memcpy(s.outputCursor, s.inputCursor, run);
        s.outputCursor += run;
        s.inputCursor += run;
        s.inputAvail -= (int32_t)run;
        s.outputCount += run;
        if (s.outputCount == OUTPUT_BLOCK_SIZE) FlushOutputBuffer();
      }
    } else if (s.localHeader.method == 8) {
      ShowUnzippingStatus();
      result = Inflate();
    } else {
      FatalMessage(MessageText(29));
    }
  }
  s.filesDone++;
  if (s.outputCount > 0) WriteOutputBlock();
  // Between writes the queue is looked at only now and then; at the end of
  // a member always.
  if (PumpAndCheckAbort(true)) UnwindRun(UNWIND_FAILED);
  // A stream the decoder could not finish, output short of the declared
  // size, or an AES member whose authentication code does not match, is as
  // damaged as a wrong CRC-32 (which an AES member of vendor version 2
  // does not store).
  bool authentic = !s.aesStrength || AesCodeMatches();
  if (result != INFLATE_OK || outputLeft != 0 || !authentic ||
      (s.aesVersion != 2 && ~crcRegister != s.localHeader.crc32))
    DamagedMember();
  ApplyMemberTime();
  _lclose(s.outputFile);
  s.outputFile = 0;
  bool replaces = !SameBytes(writtenName, s.displayName);
  if (replaces) {
    // A file the run replaces loses its read-only bit, as unzip does (and
    // as Windows needs to move over it): the member then gets its own
    // attributes from the central directory.
    SetFileAttributesU8(s.displayName, FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileU8(writtenName, s.displayName)) {
      DeleteFileU8(writtenName);
      CannotCreate();
    }
  }
  LogMessage(replaces ? MSG_LOG_REPLACED : MSG_LOG_WRITTEN, s.displayName);
}

void ApplyMemberTime() {
  const LocalFileHeader& h = extractState.localHeader;
  SetMemberFileTime(extractState.outputFile, h.modDate, h.modTime);
}

bool DosTimeToUtc(uint16_t date, uint16_t time, FILETIME* utc) {
  // Fields out of range are held to the nearest the conversion takes; a day
  // past its month's end is left for it to refuse. The time is local time
  // on that date, with the daylight-saving rule of that date, not the one
  // in force today.
  unsigned seconds = time & 31, minutes = (time >> 5) & 63, hours = time >> 11;
  unsigned day = date & 31, month = (date >> 5) & 15;
  SYSTEMTIME local, universal;
  local.wYear = (WORD)((date >> 9) + 1980);
  local.wMonth = (WORD)(month == 0 ? 1 : month > 12 ? 12 : month);
  local.wDayOfWeek = 0;
  local.wDay = (WORD)(day ? day : 1);
  local.wHour = (WORD)(hours > 23 ? 23 : hours);
  local.wMinute = (WORD)(minutes > 59 ? 59 : minutes);
  local.wSecond = (WORD)(seconds > 29 ? 58 : seconds * 2);
  local.wMilliseconds = 0;
  return TzSpecificLocalTimeToSystemTime(0, &local, &universal) && SystemTimeToFileTime(&universal, utc);
}

int SetMemberFileTime(HFILE file, uint16_t date, uint16_t time) {
  FILETIME utc;
  // A date the conversion refuses (the 31st of a 30-day month) leaves the
  // file with the time of its writing rather than an undefined one.
  if (!DosTimeToUtc(date, time, &utc)) return 1;
  // The handle-based file calls hand out the file handle as an HFILE.
  SetFileTime((HANDLE)(intptr_t)file, &utc, &utc, &utc);
  return 1;
}

bool PathMissing(const char* path, uint32_t* isFolder) {
  DWORD attributes = GetFileAttributesU8(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (isFolder && (attributes & FILE_ATTRIBUTE_DIRECTORY)) *isFolder = 1;
  return false;
}

bool MakeFolder(const char* path) { return !CreateDirectoryU8(path); }

bool DriveExists(const char* path) {
  char root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (int i = 1; path[0] && path[i]; i++)
    if (IsSeparator(path[i])) base = path + i + 1;
  return base;
}

void FormatUnzippingStatus(char* buffer) {
  FormatBounded(buffer, UNZIPPING_TEXT, MessageText(34), BaseName(extractState.displayName));
}

void ShowUnzippingStatus() {
  char text[STATUS_TEXT];
  FormatUnzippingStatus(text);
  if (!extractState.meterVisible) {
    SetDlgItemTextU8(mainDialog, IDC_STATUS, text);
    InvalidateRect(GetDlgItem(mainDialog, IDC_STATUS), 0, FALSE);
  }
}

// From a central header (as read, after its signature): the attributes a
// file keeps and a folder's time. Read-only, hidden and system come from
// the DOS attributes, or for an archive made on Unix read-only from the
// owner's missing write permission. A folder is not made read-only: on
// Windows that bit does not keep files out of a folder, and Wine would.
void RestoreMember(const uint8_t* h) {
  ExtractState& s = extractState;
  char* name = s.memberName;
  int length = lstrlenA(name);
  bool folder = IsSeparator(name[length - 1]);
  name[length - folder] = 0;  // a folder's path without its closing separator
  JoinOutputPath();
  uint32_t external = (uint32_t)(h[34] | h[35] << 8 | h[36] << 16 | h[37] << 24);
  DWORD attributes = external & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (h[1] == HOST_UNIX && external >> 16) attributes = external >> 16 & 0200 ? 0 : FILE_ATTRIBUTE_READONLY;
  if (folder) {
    attributes &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
    FILETIME utc;
    if (DosTimeToUtc((uint16_t)(h[10] | h[11] << 8), (uint16_t)(h[8] | h[9] << 8), &utc)) SetFileTimeU8(name, &utc);
  }
  if (attributes) SetFileAttributesU8(name, attributes);
}
