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
// Appends a backslash unless the last byte already is a separator; the
// buffer must have room for one more byte.
void AppendBackslash(char* path);
void StripTrailingBackslash(char* path);
