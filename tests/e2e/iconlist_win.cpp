// Lists the icon of a program as Windows reads it: the first group icon of
// its resources and each image the group names, through the resource calls
// the shell uses, each image also turned into an icon handle.
//
//   iconlist.exe PROGRAM.exe OUT.txt
//
// OUT.txt gets one line per image: "WIDTHxHEIGHT BITS BYTES CRC32 ok" (ok:
// CreateIconFromResourceEx made an icon of it; "bad" otherwise). The exit
// code is 0, or 1 when the program has no icon or a step fails.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>

static unsigned Crc32(const unsigned char* p, DWORD n) {
  unsigned crc = 0xFFFFFFFFu;
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

static LPSTR firstGroup;

static BOOL CALLBACK TakeFirst(HMODULE, LPCSTR, LPSTR name, LONG_PTR) {
  firstGroup = name;
  return FALSE;
}

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 1;
  EnumResourceNamesA(module, (LPCSTR)RT_GROUP_ICON, TakeFirst, 0);
  if (!firstGroup) return 1;
  HRSRC groupInfo = FindResourceA(module, firstGroup, (LPCSTR)RT_GROUP_ICON);
  const unsigned char* group = groupInfo ? (const unsigned char*)LockResource(LoadResource(module, groupInfo)) : NULL;
  if (!group) return 1;
  FILE* out = fopen(argv[2], "wb");
  if (!out) return 1;
  int count = group[4] | group[5] << 8;
  int status = 0;
  for (int i = 0; i < count; i++) {
    const unsigned char* e = group + 6 + 14 * i;
    int id = e[12] | e[13] << 8;
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), (LPCSTR)RT_ICON);
    if (!info) {
      status = 1;
      continue;
    }
    DWORD size = SizeofResource(module, info);
    const unsigned char* bits = (const unsigned char*)LockResource(LoadResource(module, info));
    HICON icon = CreateIconFromResourceEx((PBYTE)bits, size, TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
    fprintf(out, "%dx%d %d %lu %08x %s\n", e[0] ? e[0] : 256, e[1] ? e[1] : 256, e[6] | e[7] << 8,
            (unsigned long)size, Crc32(bits, size), icon ? "ok" : "bad");
    if (icon) DestroyIcon(icon);
    else status = 1;
  }
  fclose(out);
  return status;
}
