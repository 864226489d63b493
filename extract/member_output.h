// Member output: output paths and folders, the overwrite question, the output
// file, the output buffer (large blocks for a file, 2048 bytes in memory
// mode) and its flush, times, the CRC check.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// In memory mode the decoder's output goes to a caller's block; this is the
// end of that block, which the output never passes.
extern uint8_t* memoryOutputEnd;

// The path the output file was created under: the member's own path, or
// beside it a temporary name while the file there waits to be replaced.
extern char writtenName[];
// The bytes the member being written may still produce.
extern uint32_t outputLeft;

// Stops the run with a message about the member at hand: `format` takes
// its shown name (displayName), and the damaged-member message then the
// CRC-32 found so far (the whole member's once it is complete) and the
// stored one. The other messages name the member only and leave the rest
// unread.
void StopForMember(const char* format);

int FlushOutputBuffer();
void ExtractMember();
void JoinOutputPath();
// True when it made the path's last folder (for a folder entry, the
// folder itself) in this call.
bool CreateFoldersAlongPath();
bool ConfirmOverwrite();
void CreateOutputFile();
void ApplyMemberTime();
int SetMemberFileTime(HFILE file, uint16_t date, uint16_t time);
// A DOS date and time, read as local time on that date, in UTC; false for
// a date the system refuses.
bool DosTimeToUtc(uint16_t date, uint16_t time, FILETIME* utc);
enum { HOST_UNIX = 3 };
void RestoreMember(const uint8_t* centralHeader);
bool PathMissing(const char* path, uint32_t* isFolder);
bool MakeFolder(const char* path);
bool DriveExists(const char* path);
const char* BaseName(const char* path);
void FormatUnzippingStatus(char* buffer);
void ShowUnzippingStatus();
