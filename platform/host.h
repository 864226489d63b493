// Controls of the Linux host layer, for tests and for the native tools.
// Nothing here exists in the stub; the Windows build of the native tools
// has the message-box part (platform/tool_windows.cpp).
#pragma once
#if !defined(_WIN32) || defined(TARVEX_TOOL)

#include <string>
#include <vector>

#include "platform/platform.h"

// A message box as the program asked for it.
struct HostBox {
  std::string text;
  std::string caption;
  unsigned style;
  int answer;
};

// Answers a box; returns an ID* value. The default hook answers OK/Yes/Retry
// by the first button of the style and prints nothing.
typedef int (*HostBoxHook)(const char* text, const char* caption, unsigned style);
void HostSetBoxHook(HostBoxHook hook);

// Scripted answers for tests: each box takes the next answer (0 = the
// default answer for its style) and is recorded in HostBoxesShown().
void HostScriptAnswers(const std::vector<int>& answers);
const std::vector<HostBox>& HostBoxesShown();
void HostResetBoxes();

// "X:" paths: drive letter X maps to a host folder. Unmapped letters have no
// drive behind them (DRIVE_NO_ROOT_DIR), unless the path is a plain host path.
// (On Windows the mapped letters stand in front of the real drives.)
void HostMapDrive(char letter, const std::string& folder, unsigned driveType,
                  const char* volumeLabel /* null: no label readable */);
void HostUnmapAllDrives();

// Output that goes nowhere (tarvex-sfx test): files are created as the
// null device, folders are "made" without being made, no path exists and
// file times are not set. Reading is not affected.
void HostDiscardOutput(bool on);
// Whether output is discarded: the name seam's calls then change nothing
// either.
bool HostOutputDiscarded();

#endif
#if !defined(_WIN32)
// "\\server\share" paths: the share maps to a host folder. Unmapped
// shares lead nowhere. HostUnmapAllDrives forgets the shares too.
void HostMapShare(const std::string& server, const std::string& share, const std::string& folder);
// Translates a program path ("C:\x\y", "rel\y", "/abs/y") to the host path.
std::string HostPath(const char* path);

// Environment and Windows folder seen by GetEnvironmentVariableA and
// GetWindowsDirectoryA. The host's own environment is never read: a variable
// the test did not set is absent.
void HostSetEnv(const char* name, const char* value /* null: unset */);
void HostClearEnv();
void HostSetWindowsDirectory(const char* path /* null: none */);

// CharNextA's code page: 0 (default) single-byte; 932 steps over Shift-JIS
// double-byte characters (lead bytes 0x81-0x9F and 0xE0-0xFC).
void HostSetCodePage(unsigned codePage);

// The next n allocations succeed, then they fail (negative: never fail).
void HostFailAllocationsAfter(long n);
// How many allocations are left before they fail (negative: never fail).
long HostAllocationsLeft();

// CryptoAPI keys and hashes made and not yet destroyed.
long HostLiveCryptObjects();

// The length the last OemToCharBuffA call converted.
DWORD HostLastOemConversionLength();
// LocalAlloc blocks not yet given back with LocalFree.
long HostLiveLocalBlocks();
// GlobalAlloc blocks not yet given back with GlobalFree.
long HostLiveGlobalBlocks();
// The largest block GlobalAlloc was asked for since the last call.
size_t HostTakeLargestGlobalBlock();
// File handles (_lopen, _lcreat) and find handles (FindFirstFileA) not yet
// closed.
long HostOpenHandles();

// While on, the host path of every file, folder and move target the program
// creates is recorded (turning it on or off forgets the record).
void HostRecordCreatedPaths(bool on);
const std::vector<std::string>& HostCreatedPaths();

// Short writes: after n more bytes, _lwrite writes nothing (negative: off).
void HostFailWritesAfter(long long n);
// While on, the counts asked of _lwrite are recorded, in order; taking
// them empties the record.
void HostRecordWriteSizes(bool on);
std::vector<unsigned> HostTakeWriteSizes();

// Another process holds the file open for writing and shares it for
// reading and writing, as a shell's ">>" does (empty: none). As on
// Windows, an open of it that does not share writing then fails; one that
// does succeeds.
void HostHoldOpenForWriting(const std::string& path);

// The abort answer the host pump gives after each write.
void HostSetAbortAfterWrites(long n /* negative: never */);

#endif
