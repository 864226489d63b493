#include "startup/layout.h"

#include "codec/crc32.h"
#include "extract/input_reader.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/state.h"

static uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Takes the 4 bytes at `at` as zero, when they lie inside the image.
static void ZeroField(uint8_t* image, uint32_t length, uint32_t at) {
  if (at <= length - 4)
    for (int i = 0; i < 4; i++) image[at + i] = 0;
}

void OpenOwnFile() {
  extractState.inputFile = _lopen(modulePath, OF_READ | OF_SHARE_DENY_WRITE);
  if (extractState.inputFile == HFILE_ERROR) {
    extractState.inputFile = 0;
    HeaderCorrupt();
  }
}

// Whether the image in [0, length) holds the record's signature with its
// checksum field inside the range, and has the expected CRC-32 with that
// field and the PE checksum taken as zero.
static bool ImageSound(uint8_t* image, uint32_t length, uint32_t expected, const uint8_t* signature) {
  if (_llseek(extractState.inputFile, 0, FILE_BEGIN) != 0 || length == 0) return false;
  if (_lread(extractState.inputFile, image, length) != length) return false;

  uint32_t found = 0;
  bool matched = false;
  for (uint32_t at = 0; !matched && length >= CONFIG_SIGNATURE_SIZE && at <= length - CONFIG_SIGNATURE_SIZE; at++) {
    uint32_t i = 0;
    while (i < CONFIG_SIGNATURE_SIZE && image[at + i] == signature[i]) i++;
    if (i == CONFIG_SIGNATURE_SIZE) {
      found = at;
      matched = true;
    }
  }
  // The stored checksum field must lie inside the range as well.
  if (!matched || found + CONFIG_SIGNATURE_SIZE + 4 > length) return false;
  ZeroField(image, length, found + CONFIG_SIGNATURE_SIZE);
  uint32_t lfanew = length >= 0x40 ? ReadU32(image + 0x3C) : length;
  if (lfanew < length) ZeroField(image, length, lfanew + PE_CHECKSUM_FROM_LFANEW);

  uint32_t start = 0;
  if (sfxConfig.flags & SFX_CRC_SKIPS_HEADERS) {
    start = lfanew + PE_HEADERS_FROM_LFANEW;
    if (lfanew >= length || start > length) return false;
  }
  crcRegister = 0xFFFFFFFFu;
  Crc32Update(image + start, length - start);
  return ~crcRegister == expected;
}

int CheckImage(uint32_t length, uint32_t expected, const uint8_t* signature) {
  // A range past the file's end is refused before a block of its size is
  // asked for: a crafted record could ask for gigabytes. (Past 2 GiB the
  // seek fails, reads as 0xFFFFFFFF, and the read below decides.)
  // The copy is a fixed block, which the read fills or the check refuses.
  uint32_t size = (uint32_t)_llseek(extractState.inputFile, 0, FILE_END);
  uint8_t* image = length <= size ? (uint8_t*)GlobalAlloc(GMEM_FIXED, length) : 0;
  bool sound = image && ImageSound(image, length, expected, signature);
  // The copy goes on every path, before the box: the native tools run many
  // files in one process.
  if (image) GlobalFree(image);
  if (!sound) HeaderCorrupt();
  return 0;
}

// Copies one payload string into a field of `size` bytes; a longer string is
// cut to fit. Returns the start of the next string, or the block end when the
// terminator is missing.
static const char* TakeString(const char* from, const char* end, char* field, int size) {
  int n = 0;
  while (from < end && *from) {
    if (field && n < size - 1) field[n++] = *from;
    from++;
  }
  if (field) field[n] = 0;
  return from < end ? from + 1 : end;
}

void ReadPayloadStrings() {
  if (sfxConfig.stringBlockOffset == 0) return;
  // A block that does not fit its buffer, or runs backwards, is as damaged
  // as one that cannot be read.
  if (sfxConfig.firstLocalHeader < sfxConfig.stringBlockOffset) HeaderCorrupt();
  uint32_t length = sfxConfig.firstLocalHeader - sfxConfig.stringBlockOffset;
  if (length > PAYLOAD_STRINGS_MAX) HeaderCorrupt();

  if (extractState.spanned) PromptForDisk(1, 1);

  char block[PAYLOAD_STRINGS_MAX];
  if (!SeekTo(extractState.inputFile, sfxConfig.stringBlockOffset)) HeaderCorrupt();
  if (_lread(extractState.inputFile, block, length) != length) HeaderCorrupt();

  const char* end = block + length;
  const char* p = TakeString(block, end, unzipFolder, PATH_BUFFER);
  p = TakeString(p, end, doneCommand, PATH_BUFFER);
  if (p < end && *p) {
    startupText = (char*)LocalAlloc(LMEM_ZEROINIT, STARTUP_TEXT_BLOCK);
    if (!startupText) HeaderCorrupt();
  }
  p = TakeString(p, end, startupText, STARTUP_TEXT_BLOCK);
  p = TakeString(p, end, (sfxConfig.flags & SFX_CUSTOM_CAPTION) ? customCaption : 0, CAPTION_BLOCK);
  TakeString(p, end, infoText, INFO_BLOCK);
}

void ProbeEndRecord() {
  if (extractState.spanned || sfxConfig.endRecordOffset == 0) return;
  char sig[4];
  if (!SeekTo(extractState.inputFile, sfxConfig.endRecordOffset) ||
      _lread(extractState.inputFile, sig, 4) != 4 || sig[0] != sigEndRecord[0] ||
      sig[1] != sigEndRecord[1] || sig[2] != sigEndRecord[2] || sig[3] != sigEndRecord[3])
    FatalMessage(MessageText(39));
}

bool CheckModuleEntry() {
  HLOCAL headers = LocalAlloc(LMEM_ZEROINIT, PE_HEADERS_FROM_LFANEW);
  if (!headers) return false;
  uint8_t* buf = (uint8_t*)headers;
  bool same = false;
  HFILE file = _lopen(modulePath, OF_READ | OF_SHARE_DENY_NONE);
  if (file != HFILE_ERROR) {
    if (_lread(file, buf, 64) == 64) {
      uint32_t lfanew = ReadU32(buf + 0x3C);
      if (SeekTo(file, lfanew) &&
          _lread(file, buf, PE_HEADERS_FROM_LFANEW) == PE_HEADERS_FROM_LFANEW)
        same = ReadU32(buf + 0x28) == sfxConfig.entryPoint;
    }
    _lclose(file);
  }
  LocalFree(headers);
  return same;
}
