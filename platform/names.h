// Names on disk and in what the program shows. While it unpacks, the
// program holds every output path in UTF-8: a member name flagged as UTF-8
// (bit 11) is kept, any other name and the destination folder are taken
// from the ANSI code page and converted once. These calls take such paths
// and reach the disk with them: on Windows through the wide calls, in the
// "\\?\" form of the full path so that any script and any length up to the
// system's limit of 32,767 characters is written as it is; on the host
// through POSIX, where a name is its UTF-8 bytes.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Output paths in UTF-8: a 260-character ANSI folder and a 200-byte name,
// each converted, with room to spare.
enum { UTF8_PATH_BUFFER = 1600 };

// Makes `text` (at most `size` bytes with its terminator) UTF-8 in place:
// text already in UTF-8 is checked, other text is converted from the ANSI
// code page. False when UTF-8 text is not valid UTF-8, or the converted
// text does not fit.
bool MakeUtf8(char* text, int size, bool isUtf8);

// The file calls member output needs, on UTF-8 paths.
HFILE CreateFileU8(const char* path);  // creates or truncates, for writing; HFILE_ERROR when not
HFILE OpenFileU8(const char* path);    // an existing file, for reading; HFILE_ERROR when not
DWORD GetFileAttributesU8(const char* path);  // INVALID_FILE_ATTRIBUTES when nothing is there
BOOL CreateDirectoryU8(const char* path);
BOOL SetFileAttributesU8(const char* path, DWORD attributes);
BOOL SetFileTimeU8(const char* path, const FILETIME* utc);  // a file's or a folder's modification time
BOOL MoveFileU8(const char* from, const char* to);          // replaces `to`
BOOL DeleteFileU8(const char* path);

// Texts shown to the user: a text holding a member's path is UTF-8, any
// other is in the ANSI code page. A text that is not valid UTF-8 is taken
// as ANSI; ASCII reads the same either way.
int MessageBoxU8(HWND owner, const char* text, const char* caption, UINT style);
BOOL SetDlgItemTextU8(HWND dialog, int id, const char* text);

#if defined(_WIN32)
// A shown text in UTF-16 (see above): `out` holds `count` characters.
WCHAR* WideText(const char* text, WCHAR* out, int count);
// Removes the folder `path` with every file and folder in it. A link or
// junction inside is removed itself, never followed.
void RemoveTreeU8(const char* path);
#else
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#endif
