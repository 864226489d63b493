// Lists what Windows reads of a program's manifest and version information
// through its own calls: FindResource for the manifest, GetFileVersionInfo
// and VerQueryValue for the version.
//
//   resinfo.exe PROGRAM.exe OUT.txt
//
// OUT.txt gets "level LEVEL" and "cc6 yes|no" from the manifest (resource 1
// of RT_MANIFEST), then "version none", or "fixed FILE PRODUCT" (the fixed
// part's versions), "translation LLLLCCCC" and one "NAME=TEXT" line (UTF-8)
// per string of the translation's table that the program looks for. The
// exit code is 0, or 1 when a step fails.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const kNames[] = {"CompanyName",    "FileDescription", "FileVersion",   "LegalCopyright",
                                     "ProductName",    "ProductVersion",  "OriginalFilename", "InternalName"};

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  FILE* out = fopen(argv[2], "wb");
  if (!out) return 1;
  HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 1;
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (!info) return 1;
  DWORD size = SizeofResource(module, info);
  const char* manifest = (const char*)LockResource(LoadResource(module, info));
  char* text = (char*)calloc(size + 1, 1);
  memcpy(text, manifest, size);
  const char* level = strstr(text, "requestedExecutionLevel level=\"");
  char name[64] = "";
  if (level) sscanf(level + 31, "%63[^\"]", name);
  fprintf(out, "level %s\ncc6 %s\n", name,
          strstr(text, "\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") ? "yes" : "no");
  FreeLibrary(module);

  DWORD handle = 0;
  DWORD versionSize = GetFileVersionInfoSizeA(argv[1], &handle);
  if (!versionSize) {
    fprintf(out, "version none\n");
    fclose(out);
    return 0;
  }
  void* block = calloc(versionSize, 1);
  if (!GetFileVersionInfoA(argv[1], 0, versionSize, block)) return 1;
  VS_FIXEDFILEINFO* fixed;
  UINT length;
  if (!VerQueryValueA(block, "\\", (void**)&fixed, &length) || length < sizeof *fixed) return 1;
  fprintf(out, "fixed %u.%u.%u.%u %u.%u.%u.%u\n", (unsigned)HIWORD(fixed->dwFileVersionMS),
          (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
          (unsigned)LOWORD(fixed->dwFileVersionLS), (unsigned)HIWORD(fixed->dwProductVersionMS),
          (unsigned)LOWORD(fixed->dwProductVersionMS), (unsigned)HIWORD(fixed->dwProductVersionLS),
          (unsigned)LOWORD(fixed->dwProductVersionLS));
  WORD* translation;
  if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", (void**)&translation, &length) || length < 4) return 1;
  fprintf(out, "translation %04x%04x\n", translation[0], translation[1]);
  for (const char* key : kNames) {
    WCHAR path[128];
    _snwprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%hs", translation[0], translation[1], key);
    path[127] = 0;
    WCHAR* value;
    if (!VerQueryValueW(block, path, (void**)&value, &length)) continue;
    char utf8[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, NULL, NULL);
    if (n <= 0) return 1;
    fprintf(out, "%s=%s\n", key, utf8);
  }
  fclose(out);
  return 0;
}
