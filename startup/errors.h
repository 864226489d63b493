// Error reporting and the unwind point.
//
// A routine that cannot go on shows a box and leaves non-locally to the
// unwind point in force: the run driver's outside extraction runs, the run's
// own while RunExtraction is active. Nothing returns error codes upward.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

#if defined(_WIN32)
// GCC's builtin pair needs no C runtime; it can only pass 1, so the code
// travels in unwindCode.
typedef void* UnwindBuffer[5];
#define ARM_UNWIND(buffer) (__builtin_setjmp(buffer) ? unwindCode : 0)
#else
#include <setjmp.h>
typedef jmp_buf UnwindBuffer;
#define ARM_UNWIND(buffer) (setjmp(buffer) ? unwindCode : 0)
#endif

enum { UNWIND_CANCELLED = 1, UNWIND_FAILED = 2 };

// The one process-wide slot: where UnwindRun goes. Arming a point means
// ARM_UNWIND on a buffer in a frame that outlives the work and pointing
// unwindPoint at it; the run's point saves and restores the previous one.
extern UnwindBuffer* unwindPoint;
extern uint32_t unwindCode;

extern const char kCaption[];            // "Tarvex Self-Extractor"
extern const char kHeaderCorruptText[];  // the header-corrupt box
extern const char kNotEnoughMemory[];
extern const char kNoMemoryForResources[];
extern const char kUnsupportedCharsText[];

// Every box a silent run must not show goes through here. Silent, nothing
// is shown: the text is appended to the log (when one was named) and
// silentAnswer comes back at once. Otherwise MessageBoxA with the program's
// caption.
int AskUser(HWND owner, const char* text, UINT style, int silentAnswer);

// Appends text and a line end to the log of a silent run; nothing when no
// log was named or it cannot be written.
void AppendToLog(const char* text);

// Appends catalogue message `index`, formatted with the arguments, to the
// log (a line of at most 1024 bytes); nothing when no log was named or the
// catalogue is not unpacked yet.
void LogMessage(int index, ...);

[[noreturn]] void UnwindRun(uint32_t code);
[[noreturn]] void FatalMessage(const char* text);
[[noreturn]] void HeaderCorrupt();
[[noreturn]] void ReadFailure(int siteCode);
bool AskOkCancel(const char* text, bool warning);

// wsprintfA into a bounded buffer: the text is cut to fit, never written
// past. wsprintfA itself may produce up to 1024 bytes.
void FormatBounded(char* out, int outSize, const char* format, ...);

#if !defined(_WIN32) || defined(TARVEX_TOOL)
// The native tools and tests: runs fn() under a fresh unwind point; 0 when it
// returned normally, otherwise the code it unwound with. The unwind point
// in force before the call is in force again afterwards.
template <typename F>
uint32_t Unwound(F fn) {
  static UnwindBuffer point;
  UnwindBuffer* saved = unwindPoint;
  unwindPoint = &point;
  uint32_t code = ARM_UNWIND(point);
  if (code == 0) fn();
  unwindPoint = saved;
  return code;
}
#endif
