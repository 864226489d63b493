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

// Written out here rather than in the catalogue: the silent switch is
// looked at before the catalogue is unpacked.
static const char kSilentKeyword[] = "SILENT";
static const char kNoAutoKeyword[] = "NOAUTO";
enum { SWITCH_MINIMUM = 4 };

char* SwitchWord(const char* tail, int minimum) {
  char* word = (char*)tail;
  while (*word && *word != '-' && *word != '/') word++;
  if (!*word) return 0;
  word++;
  return lstrlenA(word) < minimum ? 0 : word;
}

// True when the word begins with the keyword once bit 5 is cleared from
// each of its bytes: the comparison the upper-cased word gets, without
// changing the word.
static bool BeginsWithKeyword(const char* word, const char* keyword) {
  for (; *keyword; word++, keyword++)
    if ((*word & 0xDF) != *keyword) return false;
  return true;
}

// A folder or file argument: in double quotes up to the closing one (or the
// end), otherwise the whole rest of the tail; cut to the 260 characters a
// path buffer holds.
static void TakeArgument(const char* rest, char* into) {
  if (*rest == '"') {
    lstrcpynA(into, rest + 1, PATH_BUFFER);
    for (char* p = into; *p; p++)
      if (*p == '"') {
        *p = 0;
        break;
      }
  } else {
    lstrcpynA(into, rest, PATH_BUFFER);
  }
}

void TakeLogSwitch(char* tail) {
  // A switch word starts the tail or follows a blank, never inside quotes:
  // a quoted folder may hold " -log " as text.
  bool quoted = false;
  for (char* p = tail; *p; p++) {
    if (*p == '"') quoted = !quoted;
    if (quoted || (*p != '-' && *p != '/') || (p > tail && p[-1] != ' ')) continue;
    if ((p[1] & 0xDF) != 'L' || (p[2] & 0xDF) != 'O' || (p[3] & 0xDF) != 'G' || (p[4] && p[4] != ' '))
      continue;
    const char* rest = p + 4;
    while (*rest == ' ') rest++;
    TakeArgument(rest, logPath);
    // The switch and its file end the tail; the blank before it goes too.
    *(p > tail ? p - 1 : p) = 0;
    return;
  }
}

char* FindSwitch(char* tail, const char* keyword) {
  bool quoted = false;
  for (char* p = tail; *p; p++) {
    if (*p == '"') quoted = !quoted;
    if (quoted || (*p != '-' && *p != '/') || (p > tail && p[-1] != ' ')) continue;
    char* end = p + 1;
    const char* k = keyword;
    // A byte matches as it is or with bit 5 cleared: letters in either
    // case, and '?' as it is.
    while (*k && (*end == *k || (*end & 0xDF) == *k)) end++, k++;
    if (!*k && (!*end || *end == ' ')) return p;
  }
  return 0;
}

bool TakeSwitch(char* tail, const char* keyword) {
  char* p = FindSwitch(tail, keyword);
  if (!p) return false;
  const char* rest = p + 1 + lstrlenA(keyword);
  while (*rest == ' ') rest++;
  // Last on the line, the blanks before it go instead: an unquoted folder
  // before it must not end in one.
  if (!*rest)
    while (p > tail && p[-1] == ' ') p--;
  while ((*p++ = *rest++) != 0) {
  }
  return true;
}

bool HelpRequested(char* tail) { return FindSwitch(tail, "?") || FindSwitch(tail, "HELP"); }

bool SilentRequested(const char* tail, uint32_t flags) {
  const char* word = SwitchWord(tail, SWITCH_MINIMUM);
  if (!word) word = "";
  if (BeginsWithKeyword(word, kSilentKeyword)) return true;
  return !BeginsWithKeyword(word, kNoAutoKeyword) && (flags & SFX_SILENT);
}

void ParseSwitches(char* tail) {
  const char* on = MessageText(9);
  const char* off = MessageText(7);
  int minimum = lstrlenA(on) < lstrlenA(off) ? lstrlenA(on) : lstrlenA(off);

  char* word = SwitchWord(tail, minimum);
  if (!word) return;
  // Bit 5 goes from every byte of the word, letters or not.
  for (char* p = word; *p && *p != ' '; p++) *p = (char)(*p & 0xDF);
  if (BeginsWithKeyword(word, off)) {
    extractState.autoMode = 0;
    return;
  }
  // SILENT is AUTO without a window: the folder argument is the same.
  const char* keyword = BeginsWithKeyword(word, kSilentKeyword) ? kSilentKeyword : on;
  if (!BeginsWithKeyword(word, keyword)) return;
  extractState.autoMode = 1;
  const char* rest = word + lstrlenA(keyword);
  while (*rest == ' ') rest++;
  if (*rest) TakeArgument(rest, unzipFolder);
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
