// The destination folder's rules: the default the dialog offers when the
// self-extractor names none, the test for paths the program must refuse,
// and the trailing-separator helpers the output paths share.
#pragma once

// Each buffer is a 261-byte path buffer.
bool DefaultUnzipFolder(char* destination);  // false: none found, untouched
bool FolderFromEnvironment(const char* name, char* buffer);
bool WindowsTempFolder(char* buffer);
bool EnsureTempUnder(char* path);
bool HasUnsupportedChars(const char* path);  // path may be null
// True when the folder still holds a "%NAME%" reference after expansion:
// Windows leaves a variable that is not set as written, and a folder named
// "%NAME%" must never be made in its place.
bool NamesUnsetVariable(const char* path);
// Appends a backslash unless the last byte already is a separator; the
// buffer must have room for one more byte.
void AppendBackslash(char* path);
void StripTrailingBackslash(char* path);
