// The command line and the start-up decisions that need no window: the tail
// after the program name, "-info", the AUTO/NOAUTO switch, the Windows
// version test, the start-up box's buttons and caption, the module's long
// name. Shared by the stub and the host tests.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// The tail of a command line: after the quoted program name (up to the next
// double quote) or the unquoted one (up to the next blank). The character
// that ended the name is skipped, nothing else; no ending found: empty.
const char* CommandTail(const char* line);

// True when the five bytes "-info" occur anywhere in the tail, exactly.
bool HasInfoSwitch(const char* tail);

// The switch word: what follows the tail's first "-" or "/". None when the
// tail has no such character or fewer than `minimum` characters follow it.
char* SwitchWord(const char* tail, int minimum);

// Takes "-log FILE" (or "/log", any letter case) off the end of the tail:
// the switch word, standing on its own at the start of the tail or after a
// blank, outside double quotes, and everything after it, which is
// the file (quoted or not, as AUTO's folder), go into logPath, cut to 260
// characters; the tail ends before the blank in front of the switch.
void TakeLogSwitch(char* tail);

// A switch standing on its own outside double quotes: "-" or "/" after a
// blank or at the tail's start, then the keyword (given in capitals; any
// letter case matches), then a blank or the end. Its "-" or "/", or none.
char* FindSwitch(char* tail, const char* keyword);

// Takes the switch found by FindSwitch, and the blanks after it, out of the
// tail; true when there was one. Switches such as "-overwrite" may then
// stand anywhere without becoming part of AUTO's folder.
bool TakeSwitch(char* tail, const char* keyword);

// "/?", "-?" or "-help" (any letter case) anywhere in the tail.
bool HelpRequested(char* tail);

// Whether the run is silent, decided before start-up so that no start-up
// box shows either: the switch word SILENT, or SFX_SILENT unless the switch
// word is NOAUTO (in any letter case). The tail is left as it is: "-info"
// is looked for in it later.
bool SilentRequested(const char* tail, uint32_t flags);

// Looks at the switch word only, upper-cased in place (bit 5 cleared) up to
// the first blank: NOAUTO clears autoMode; AUTO and SILENT set it and take
// what follows as the folder (quoted or not) into unzipFolder, cut to the
// 260 characters it holds.
void ParseSwitches(char* tail);

// The Windows version test: refuse the Windows 95 family (and Win32s) below
// version 4; the new shell from major version 4 on, in either family.
enum { VERSION_REFUSED = -1, VERSION_OLD_SHELL = 0, VERSION_NEW_SHELL = 1 };
int WindowsVersionVerdict(DWORD version);

// The start-up box: Yes/No or OK/Cancel when asking, else OK; always task
// modal, no icon.
UINT StartupBoxStyle(uint32_t flags);
const char* StartupBoxCaption(uint32_t flags, const char* caption);

// True for the ANSI code pages that get the double-byte dialog font.
bool IsDoubleByteCodePage(UINT codePage);

// Replaces the last component of path (a 261-byte buffer) by the name the
// file system reports for it; the folder part stays as given.
void FixModuleLongName(char* path);
