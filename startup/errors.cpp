#include "startup/errors.h"

#include <stdarg.h>

#include "platform/names.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/state.h"

UnwindBuffer* unwindPoint;
uint32_t unwindCode;

const char kCaption[] = "Tarvex Self-Extractor";
const char kHeaderCorruptText[] =
    "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kNotEnoughMemory[] = "not enough memory";
const char kNoMemoryForResources[] = "no memory for resources";
const char kUnsupportedCharsText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

void UnwindRun(uint32_t code) {
  unwindCode = code;
#if defined(_WIN32)
  __builtin_longjmp(*unwindPoint, 1);
#else
  longjmp(*unwindPoint, 1);
#endif
}

void AppendToLog(const char* text) {
  if (!logPath[0]) return;
  // Opened, or made when missing, never emptied, and shared with whoever
  // else reads or writes it (a shell appending to the same file): with
  // append access alone every write lands at the end. A log that cannot
  // be opened is done without.
  HANDLE handle = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, 0);
  if (handle == INVALID_HANDLE_VALUE) return;
  HFILE log = (HFILE)(intptr_t)handle;
  _lwrite(log, text, lstrlenA(text));
  _lwrite(log, "\r\n", 2);
  _lclose(log);
}

void LogMessage(int index, ...) {
  if (!logPath[0] || !catalogueBlock) return;
  char line[1024];
  va_list ap;
  va_start(ap, index);
  wvsprintfA(line, MessageText(index), ap);
  va_end(ap);
  AppendToLog(line);
}

int AskUser(HWND owner, const char* text, UINT style, int silentAnswer) {
  if (!silentMode) return MessageBoxU8(owner, text, kCaption, style);
  AppendToLog(text);
  return silentAnswer;
}

void FatalMessage(const char* text) {
  // With a window the box is shown; the log, when there is one, keeps why
  // the run stopped all the same.
  if (!silentMode) AppendToLog(text);
  AskUser(mainDialog, text, MB_ICONERROR, IDOK);
  UnwindRun(UNWIND_FAILED);
}

void HeaderCorrupt() { FatalMessage(kHeaderCorruptText); }

void FormatBounded(char* out, int outSize, const char* format, ...) {
  char wide[1024];
  va_list ap;
  va_start(ap, format);
  wvsprintfA(wide, format, ap);
  va_end(ap);
  lstrcpynA(out, wide, outSize);
  // A text cut inside a UTF-8 character would no longer read as UTF-8:
  // the cut character goes as a whole.
  int n = lstrlenA(out);
  if (n < lstrlenA(wide)) {
    while (n > 0 && (out[n - 1] & 0xC0) == 0x80) n--;
    if (n > 0 && (uint8_t)out[n - 1] >= 0xC0) n--;
    out[n] = 0;
  }
}

void ReadFailure(int siteCode) {
  char scratch[32];
  wsprintfA(scratch, " <%d>", siteCode);
  // The path can be 260 characters: keep the site code even when the
  // message has to be cut to fit messageBuffer.
  int room = MESSAGE_BUFFER - lstrlenA(scratch);
  FormatBounded(messageBuffer, room, MessageText(36), modulePath);
  lstrcatA(messageBuffer, scratch);
  FatalMessage(messageBuffer);
}

bool AskOkCancel(const char* text, bool warning) {
  return AskUser(mainDialog, text, MB_OKCANCEL | (warning ? MB_ICONEXCLAMATION : 0), IDCANCEL) == IDOK;
}
