// The archive walker: one extraction run walks the ZIP records from the
// first local header in file order and hands each member to the member
// output. Record headers are read straight from the archive file; only
// member data passes through the input reader.
#pragma once

#include <stdint.h>

// 0 when the walk reached its end; UNWIND_CANCELLED or UNWIND_FAILED when a
// stop or the user ended it. Arms its own unwind point for its duration and
// puts back the one that was in force before.
uint32_t RunExtraction();

void WalkRecords();
void ProcessLocalHeader();
void SkipCentralHeader();
void ReadEndRecord();

// True when a stored member name would place anything outside the
// destination folder or at a device: an empty name, a drive letter, a
// rooted or network form beyond the one leading separator the walk drops,
// a ".." component, or a reserved device name in any component.
bool UnsafeMemberName(const char* name);

// The device rule of that check, for one component [start, end) of a UTF-8
// name: the part before its first '.' or ':', without the blanks before
// either, is CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM1-9 or LPT1-9,
// or COM or LPT with a superscript 1, 2 or 3, in any letter case.
bool DeviceComponent(const char* start, const char* end);
// True when some component of name, split at slashes and backslashes, is a
// device by that rule.
bool NamesDevice(const char* name);

// The texts of the stops this program adds to the catalogue's own.
extern const char kUnsafeNameText[];
extern const char kPathTooLongText[];
