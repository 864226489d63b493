#include "startup/command_line.h"

#include "extract/member_output.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"

const char* CommandTail(const char* line) {
  char end = line[0] == '"' ? '"' : ' ';
  const char* p = line[0] ? line + 1 : line;
  while (*p && *p != end) p++;
  if (*p) p++;
  return p;
}

// True when text begins with every byte of prefix.
static bool BeginsWith(const char* text, const char* prefix) {
  for (; *prefix; text++, prefix++)
    if (*text != *prefix) return false;
  return true;
}

bool HasInfoSwitch(const char* tail) {
  for (; *tail; tail++)
    if (BeginsWith(tail, "-info")) return true;
  return false;
}

void ParseSwitches(char* tail) {
  const char* on = MessageText(9);
  const char* off = MessageText(7);
  int minimum = lstrlenA(on) < lstrlenA(off) ? lstrlenA(on) : lstrlenA(off);

  char* word = tail;
  while (*word && *word != '-' && *word != '/') word++;
  if (!*word) return;
  word++;
  if (lstrlenA(word) < minimum) return;

  // Bit 5 goes from every byte of the word, letters or not.
  for (char* p = word; *p && *p != ' '; p++) *p = (char)(*p & 0xDF);

  if (BeginsWith(word, off)) {
    extractState.autoMode = 0;
    return;
  }
  if (!BeginsWith(word, on)) return;
  extractState.autoMode = 1;
  const char* rest = word + lstrlenA(on);
  while (*rest == ' ') rest++;
  if (!*rest) return;
  if (*rest == '"') {
    lstrcpynA(unzipFolder, rest + 1, PATH_BUFFER);
    for (char* p = unzipFolder; *p; p++)
      if (*p == '"') {
        *p = 0;
        break;
      }
  } else {
    lstrcpynA(unzipFolder, rest, PATH_BUFFER);
  }
}

int WindowsVersionVerdict(DWORD version) {
  DWORD major = version & 0xFF;
  if ((version & 0x80000000u) && major < 4) return VERSION_REFUSED;
  return major >= 4 ? VERSION_NEW_SHELL : VERSION_OLD_SHELL;
}

UINT StartupBoxStyle(uint32_t flags) {
  UINT buttons = MB_OK;
  if (flags & SFX_STARTUP_ASK) buttons = (flags & SFX_STARTUP_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
  return buttons | MB_TASKMODAL;
}

const char* StartupBoxCaption(uint32_t flags, const char* caption) {
  if ((flags & SFX_CUSTOM_CAPTION) && caption && caption[0]) return caption;
  return kCaption;
}

bool IsDoubleByteCodePage(UINT codePage) {
  return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
         codePage == 950;
}

void FixModuleLongName(char* path) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(path, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  char* base = (char*)BaseName(path);
  lstrcpynA(base, found.cFileName, PATH_BUFFER - (int)(base - path));
  FindClose(find);
}
