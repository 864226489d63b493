// The yardstick for the Wine benchmark: a plain ZIP extractor for Windows
// built on zlib, with 64 KB reads and writes, run under the same Wine as the
// self-extractor. It walks the central directory, writes every member under
// the destination folder, checks its CRC and sets its time, and nothing
// more: no dialog, no questions. Usage: zlib-extract [-w] ARCHIVE FOLDER
//
// With -w it also opens a window, as the self-extractor does, and names
// each member in it before unpacking it, looking at its message queue then
// (under Wine a program that opens a window pays a start-up cost of its
// own, which the console mode does not show).
#include <windows.h>
#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { BLOCK = 65536 };
static unsigned char inBlock[BLOCK], outBlock[BLOCK];
static HANDLE archive;

static void Fail(const char* what, const char* name) {
  fprintf(stderr, "zlib-extract: %s: %s\n", what, name);
  exit(1);
}

static unsigned Get16(const unsigned char* p) { return p[0] | p[1] << 8; }
static unsigned long Get32(const unsigned char* p) { return Get16(p) | (unsigned long)Get16(p + 2) << 16; }

static void ReadAt(unsigned long offset, void* to, DWORD count) {
  DWORD got = 0;
  SetFilePointer(archive, (LONG)offset, 0, FILE_BEGIN);
  if (!ReadFile(archive, to, count, &got, 0) || got != count) Fail("read failed", "archive");
}

static DWORD ReadSome(unsigned long* left) {
  DWORD want = *left < BLOCK ? (DWORD)*left : BLOCK, got = 0;
  if (!ReadFile(archive, inBlock, want, &got, 0) || got != want) Fail("read failed", "archive");
  *left -= got;
  return got;
}

static void WriteAll(HANDLE file, const unsigned char* data, DWORD count, const char* name) {
  DWORD put = 0;
  if (count && (!WriteFile(file, data, count, &put, 0) || put != count)) Fail("write failed", name);
}

// Creates every folder along path (up to its last separator).
static void MakeFolders(char* path) {
  for (char* p = path; *p; p++) {
    if (*p != '\\' || p == path || p[-1] == ':') continue;
    *p = 0;
    CreateDirectoryA(path, 0);
    *p = '\\';
  }
}

static HWND window, label;

static void Pump() {
  MSG message;
  while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

static void OpenWindow() {
  HINSTANCE instance = GetModuleHandleA(0);
  WNDCLASSA c;
  memset(&c, 0, sizeof c);
  c.lpfnWndProc = DefWindowProcA;
  c.hInstance = instance;
  c.hCursor = LoadCursorA(0, (LPCSTR)IDC_ARROW);
  c.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  c.lpszClassName = "ZlibExtract";
  RegisterClassA(&c);
  window = CreateWindowA("ZlibExtract", "zlib-extract", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, CW_USEDEFAULT,
                         CW_USEDEFAULT, 420, 110, 0, 0, instance, 0);
  if (!window) Fail("cannot open a window", "zlib-extract");
  label = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 12, 16, 390, 20, window, 0, instance, 0);
  Pump();
}

static void ExtractEntry(const unsigned char* central, const char* folder) {
  unsigned method = Get16(central + 10), nameLength = Get16(central + 28);
  unsigned long crc = Get32(central + 16), packed = Get32(central + 20), offset = Get32(central + 42);
  unsigned char local[30];
  ReadAt(offset, local, 30);
  char path[MAX_PATH * 2];
  int at = snprintf(path, MAX_PATH, "%s\\", folder);
  if (at + nameLength >= sizeof path) Fail("name too long", folder);
  memcpy(path + at, central + 46, nameLength);
  path[at + nameLength] = 0;
  for (char* p = path; *p; p++)
    if (*p == '/') *p = '\\';
  MakeFolders(path);
  if (path[strlen(path) - 1] == '\\') return;  // a folder entry
  if (label) {
    SetWindowTextA(label, path + at);
    Pump();
  }

  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot create", path);
  SetFilePointer(archive, (LONG)(offset + 30 + Get16(local + 26) + Get16(local + 28)), 0, FILE_BEGIN);
  unsigned long sum = crc32(0, 0, 0), left = packed;
  if (method == 0) {
    while (left) {
      DWORD got = ReadSome(&left);
      sum = crc32(sum, inBlock, got);
      WriteAll(file, inBlock, got, path);
    }
  } else if (method == 8) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail("zlib", path);
    int r = Z_OK;
    while (r != Z_STREAM_END) {
      if (z.avail_in == 0) {
        if (!left) Fail("data cut short", path);
        z.avail_in = ReadSome(&left);
        z.next_in = inBlock;
      }
      z.next_out = outBlock;
      z.avail_out = BLOCK;
      r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) Fail("bad data", path);
      DWORD made = BLOCK - z.avail_out;
      sum = crc32(sum, outBlock, made);
      WriteAll(file, outBlock, made, path);
    }
    inflateEnd(&z);
  } else {
    Fail("unsupported method", path);
  }
  if (sum != crc) Fail("bad CRC", path);
  FILETIME local_time, utc;
  DosDateTimeToFileTime((WORD)Get16(central + 14), (WORD)Get16(central + 12), &local_time);
  LocalFileTimeToFileTime(&local_time, &utc);
  SetFileTime(file, &utc, &utc, &utc);
  CloseHandle(file);
}

int main(int argc, char** argv) {
  bool windowed = argc == 4 && strcmp(argv[1], "-w") == 0;
  if (windowed) argv++, argc--;
  if (argc != 3) {
    fprintf(stderr, "usage: zlib-extract [-w] ARCHIVE FOLDER\n");
    return 2;
  }
  if (windowed) OpenWindow();
  archive = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  if (archive == INVALID_HANDLE_VALUE) Fail("cannot open", argv[1]);
  CreateDirectoryA(argv[2], 0);

  // The end record: the last signature within the final 64 KB and 22 bytes.
  DWORD size = GetFileSize(archive, 0);
  DWORD tail = size < BLOCK + 22 ? size : BLOCK + 22;
  ReadAt(size - tail, inBlock, tail);
  long end = (long)tail - 22;
  while (end >= 0 && Get32(inBlock + end) != 0x06054b50) end--;
  if (end < 0) Fail("no end record", argv[1]);
  unsigned entries = Get16(inBlock + end + 10);
  unsigned long directorySize = Get32(inBlock + end + 12), directoryOffset = Get32(inBlock + end + 16);

  unsigned char* directory = (unsigned char*)malloc(directorySize);
  if (!directory) Fail("out of memory", argv[1]);
  ReadAt(directoryOffset, directory, directorySize);
  const unsigned char* p = directory;
  for (unsigned i = 0; i < entries; i++) {
    if (p + 46 > directory + directorySize || Get32(p) != 0x02014b50) Fail("bad central directory", argv[1]);
    ExtractEntry(p, argv[2]);
    p += 46 + Get16(p + 28) + Get16(p + 30) + Get16(p + 32);
  }
  free(directory);
  CloseHandle(archive);
  if (window) DestroyWindow(window);
  return 0;
}
