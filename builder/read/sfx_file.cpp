/*
 * Prepares the stub's start-up code to run inside this process against a finished self-extractor
 * file, and turns what it showed into one-line text. LoadSfxRecord checks the path, finds the
 * configuration record, resets process state, and copies the record and engine path into the
 * globals the start-up reads. RunSfxStartup then runs it, and ReleaseSfx frees the blocks it
 * allocated. Printable, OneLine and LastErrorBox shape the host's message boxes for a console
 * line, and DeclineEveryQuestion answers every prompt with its negative choice.
 */
#include "builder/read/sfx_file.h"

#include <stdio.h>
#include <string.h>

#include "builder/image/sfx_format.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/tool_files.h"
#include "platform/utf8.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/startup.h"
#include "startup/state.h"

bool LoadSfxRecord(const char* path, std::string* error) {
  // The length must leave room for the terminating NUL in the PATH_BUFFER copy made at the end.
  if (strlen(path) >= PATH_BUFFER) {
    *error = std::string(path) + ": the path is longer than 260 characters";
    return false;
  }
  // The engine opens the file through an ANSI name, which must be this
  // file's and no other's.
  std::string enginePath = ToolEnginePath(path);
  // Only a non-empty path whose engine path comes back empty is refused.
  if (path[0] && enginePath.empty()) {
    *error = std::string(path) + ": its name has characters the system's ANSI code page does not hold";
    return false;
  }
  uint32_t offset = 0;
  SfxConfigRecord record;
  std::string why;
  if (!LocateRecord(path, &offset, &record, &why)) {
    *error = std::string(path) + ": " + why;
    return false;
  }
  // State is reset only once the record is found, so a file without one leaves the process as it
  // was.
  ResetProcessState();
  // A catalogue left from an earlier file in this process would make the
  // start-up look further along than it got.
  if (catalogueBlock) GlobalFree(GlobalHandle(catalogueBlock));
  catalogueBlock = 0;
  if (!TakeTextBlocks()) {
    *error = std::string(path) + ": out of memory";
    return false;
  }
  // The record and path reach the globals last, after every check and allocation has succeeded.
  memcpy(&sfxConfig, &record, sizeof record);
  lstrcpynA(modulePath, enginePath.c_str(), PATH_BUFFER);
  return true;
}

uint32_t RunSfxStartup() { return Unwound(SfxStartup); }

static void ReleaseBlock(char*& block) {
  if (block) {
    HGLOBAL h = GlobalHandle(block);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  block = 0;
}

void ReleaseSfx() {
  FreeRunResources();
  ReleaseBlock(customCaption);
  ReleaseBlock(infoText);
  ReleaseBlock(messageBuffer);
  ReleaseBlock(catalogueBlock);
  if (startupText) LocalFree(startupText);
  startupText = 0;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    size_t n = Utf8SequenceAt(text, i);
    char escaped[8] = "";
    if (c == '\n')
      snprintf(escaped, sizeof escaped, "\\n");
    else if (n == 0 || c < 0x20 || c == 0x7F)
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
    else if (n == 2 && c == 0xC2 && (unsigned char)text[i + 1] < 0xA0)
      snprintf(escaped, sizeof escaped, "\\u%04X", (unsigned char)text[i + 1]);
    if (escaped[0]) {
      out += escaped;
      // For an invalid sequence n is 0, so the walk steps one byte to keep moving.
      i += n ? n : 1;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return Printable(text);
}

std::string LastErrorBox() {
  const std::vector<HostBox>& boxes = HostBoxesShown();
  // Searches newest first for a box with the error icon; the 0xF0 mask keeps the icon bits of the
  // style.
  for (size_t i = boxes.size(); i-- > 0;)
    if ((boxes[i].style & 0xF0) == MB_ICONERROR) return boxes[i].text;
  return boxes.empty() ? std::string("stopped") : boxes.back().text;
}

std::string LastErrorText() { return OneLine(LastErrorBox()); }

int DeclineEveryQuestion(const char*, const char*, unsigned style) {
  // Each question gets its cancel, abort or no answer, so a run never goes past a prompt; a plain
  // OK box gets IDOK.
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_RETRYCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}
