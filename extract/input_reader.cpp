#include "extract/input_reader.h"

#include "codec/aes.h"
#include "codec/decrypt.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/state.h"

int NextInputByte(uint16_t* cell) {
  if (extractState.inputAvail-- <= 0) {
    if (RefillInput() == 0) return 0;
  }
  *cell = *extractState.inputCursor++;
  return 8;
}

int RefillInput() {
  ExtractState& s = extractState;
  if (s.memoryMode || s.localHeader.compressedSize == 0) {
    s.inputAvail = 0;
    return 0;
  }
  UINT want = s.localHeader.compressedSize < (UINT)INPUT_BLOCK_SIZE ? s.localHeader.compressedSize : (UINT)INPUT_BLOCK_SIZE;
  UINT got = _lread(s.inputFile, s.inputBuffer, want);
  if (s.spanned) {
    if (got != (UINT)HFILE_ERROR && got < want) {
      // The volume has ended: the rest of the member is on the next disk.
      PromptForDisk((uint16_t)(s.currentDisk + 1), s.exeVolumeNames);
      if (got == 0) got = _lread(s.inputFile, s.inputBuffer, want);
    }
    if (got == (UINT)HFILE_ERROR) ReadFailure(2);
  } else if (got != want) {
    ReadFailure(2);
  }
  if (got == 0) {
    // An empty new volume: hand out nothing of the empty buffer, and count
    // the member's data as spent so that later requests of this member end
    // at once instead of asking for yet another disk.
    s.localHeader.compressedSize = 0;
    s.inputAvail = 0;
    return 0;
  }
  s.localHeader.compressedSize -= got;
  s.inputCursor = s.inputBuffer;
  if (s.aesStrength) {
    AesDecrypt(&memberCipher, s.inputBuffer, got);
  } else if (s.encrypted) {
    for (UINT i = 0; i < got; i++) {
      uint8_t c = (uint8_t)(s.inputBuffer[i] ^ DecryptByte());
      s.inputBuffer[i] = c;
      UpdateKeys(c);
    }
  }
  s.inputAvail = (int32_t)got - 1;
  return (int)got;
}

void ReadMemberName(uint32_t length, char* buffer) {
  if (_lread(extractState.inputFile, buffer, length) != length) ReadFailure(1);
  buffer[length] = 0;
}

bool SeekTo(HFILE file, uint32_t offset) {
  // _llseek takes a signed offset: beyond 2 GiB the file is reached in two
  // forward steps. A failed seek returns HFILE_ERROR, which reads as
  // 0xFFFFFFFF; no record can start there, so that offset is never reached.
  if (offset == 0xFFFFFFFFu) return false;
  LONG at = _llseek(file, offset > 0x7FFFFFFFu ? 0x7FFFFFFF : (LONG)offset, FILE_BEGIN);
  if (offset > 0x7FFFFFFFu) at = _llseek(file, (LONG)(offset - 0x7FFFFFFFu), FILE_CURRENT);
  return (uint32_t)at == offset;
}

uint16_t VolumeNumber(const char* drive) {
  char root[4] = {drive[0], drive[1], '\\', 0};
  char label[32];
  label[0] = 0;
  if (!GetVolumeInformationA(root, label, sizeof label, 0, 0, 0, 0, 0)) return 0xFFFF;
  label[sizeof label - 1] = 0;
  static const char prefix[] = "PKBACK#";
  for (int i = 0; i < 7; i++)
    if (label[i] != prefix[i]) return 0xFFFF;
  const char* p = label;
  while (*p && *p != ' ' && *p != '.') p++;
  if (!*p) return 0xFFFF;
  while (*p && (*p < '0' || *p > '9')) p++;
  // A separator with no digit after it names no disk of the set.
  if (!*p) return 0xFFFF;
  uint16_t n = 0;
  while (*p >= '0' && *p <= '9') n = (uint16_t)(n * 10 + (*p++ - '0'));
  return n;
}

void PromptForDisk(uint16_t n, uint32_t exeName) {
  ExtractState& s = extractState;
  if (s.inputFile) {
    _lclose(s.inputFile);
    s.inputFile = 0;
  }
  char drive[3] = {modulePath[0], ':', 0};
  for (;;) {
    uint16_t label = VolumeNumber(drive);
    while (label == 0xFFFF) {
      FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(4), (unsigned)n);
      // Unattended, nobody can change the disk: the work ends.
      int answer = AskUser(mainDialog, messageBuffer, MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDABORT);
      if (answer == IDABORT) UnwindRun(UNWIND_FAILED);
      label = answer == IDIGNORE ? n : VolumeNumber(drive);
    }
    s.currentDisk = label;
    if (label == n) break;
    if (n == 0)
      FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(2), drive);
    else
      FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(1), (unsigned)n, drive);
    if (!AskOkCancel(messageBuffer, false)) UnwindRun(UNWIND_FAILED);
  }

  // The volume file: the own path with its extension replaced. A path
  // without an extension gets one appended.
  char volume[PATH_BUFFER + 4];
  lstrcpynA(volume, modulePath, PATH_BUFFER);
  char* dot = 0;
  for (char* p = volume; *p; p++) {
    if (*p == '.') dot = p;
    if (*p == '\\' || *p == '/') dot = 0;
  }
  if (!dot) dot = volume + lstrlenA(volume);
  lstrcpyA(dot, exeName ? ".EXE" : ".ZIP");
  s.inputFile = _lopen(volume, OF_READ | OF_SHARE_DENY_WRITE);
  if (s.inputFile == HFILE_ERROR) {
    s.inputFile = 0;
    HeaderCorrupt();
  }
}
