// tarvex-sfx extract: unpacks a self-extractor with the stub's own start-up
// checks and extraction engine, natively, through the host layer.

#include <cstdio>
#include <cstring>
#include <string>

#include "builder/cli/commands.h"
#include "builder/read/sfx_file.h"
#include "builder/read/sfx_members.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "platform/tool_files.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"

static const char kExtractUsage[] =
    "usage: tarvex-sfx extract FILE [-d DIR] [--overwrite] [--password PW]\n"
    "\n"
    "Unpacks the self-extractor FILE with its own engine: the same start-up\n"
    "checks, archive walk, folder rules and CRC checks as the program itself.\n"
    "\n"
    "  -d DIR          destination folder (created when missing). Default: the\n"
    "                  current folder; the folder stored in FILE names a Windows\n"
    "                  location and is not used here.\n"
    "  --overwrite     replace existing files without asking.\n"
    "  --password PW   password for encrypted members.\n"
    "\n"
    "Without --overwrite, the question for each existing file is asked on the\n"
    "terminal when standard input is one; otherwise the file is kept.\n"
    "Self-extractors spanned over several disks are not supported here.\n"
    "Exit status: 0 every member unpacked, 1 the run stopped (the reason is\n"
    "printed), 2 usage.\n";

static bool askOnTerminal;

// A sentence of the program's as this system writes paths: the engine joins
// names with backslashes, which on Linux are shown as the slashes the files
// were made with.
static std::string Shown(std::string text) {
#ifndef _WIN32
  for (char& c : text)
    if (c == '\\') c = '/';
#endif
  // Escaped last: an escape's own backslash stays one.
  return OneLine(text);
}

static int ExtractBoxHook(const char* text, const char*, unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_YESNOCANCEL: {  // the overwrite question
      if (!askOnTerminal) {
        std::fprintf(stderr, "%s No (kept)\n", Shown(text).c_str());
        return IDNO;
      }
      for (;;) {
        std::fprintf(stderr, "%s [y]es, [n]o, [c]ancel: ", Shown(text).c_str());
        std::fflush(stderr);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) return IDCANCEL;
        if (line[0] == 'y' || line[0] == 'Y') return IDYES;
        if (line[0] == 'n' || line[0] == 'N') return IDNO;
        if (line[0] == 'c' || line[0] == 'C') return IDCANCEL;
      }
    }
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

int CmdExtract(int argc, char** argv) {
  const char* file = nullptr;
  const char* folder = ".";
  const char* password = nullptr;
  bool overwrite = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kExtractUsage, stdout);
      return 0;
    } else if (a == "-d" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--password" && i + 1 < argc) {
      password = argv[++i];
    } else if (a == "--overwrite") {
      overwrite = true;
    } else if (!a.empty() && a[0] != '-' && !file) {
      file = argv[i];
    } else {
      std::fprintf(stderr, "tarvex-sfx extract: unexpected argument \"%s\".\n%s", Printable(argv[i]).c_str(),
                   kExtractUsage);
      return 2;
    }
  }
  if (!file) {
    std::fputs(kExtractUsage, stderr);
    return 2;
  }
  if (!*folder || std::strlen(folder) >= PATH_BUFFER) {
    std::fprintf(stderr, "tarvex-sfx extract: %s: the destination folder must be 1 to 260 characters.\n",
                 Printable(file).c_str());
    return 2;
  }

  const std::string shownFile = Printable(file);
  // The engine holds the folder in the ANSI code page, as the program
  // holds the one it was made with; a folder that page cannot hold exactly
  // is refused rather than turned into another.
  std::string engineFolder = ToolEnginePath(folder);
  if (engineFolder.empty()) {
    std::fprintf(stderr,
                 "tarvex-sfx extract: %s: the destination folder \"%s\" has characters the system's ANSI code "
                 "page does not hold.\n",
                 shownFile.c_str(), Printable(folder).c_str());
    return 2;
  }

  std::string error;
  if (!LoadSfxRecord(file, &error)) {
    std::fprintf(stderr, "tarvex-sfx extract: %s\n", Printable(error).c_str());
    return 1;
  }
  if (sfxConfig.flags & SFX_SPANNED) {
    std::fprintf(stderr, "tarvex-sfx extract: %s: spanned self-extractors cannot be unpacked here.\n",
                 shownFile.c_str());
    return 1;
  }

  askOnTerminal = ToolIsTerminal(0);
  HostResetBoxes();
  HostSetBoxHook(ExtractBoxHook);
  int status = 1;
  uint32_t code = RunSfxStartup();
  if (code != 0) {
    std::fprintf(stderr, "tarvex-sfx extract: %s: %s\n", shownFile.c_str(), Shown(LastErrorBox()).c_str());
  } else if (!CheckModuleEntry()) {
    std::fprintf(stderr, "tarvex-sfx extract: %s: %s\n", shownFile.c_str(), OneLine(MessageText(39)).c_str());
  } else if (sfxConfig.completeMark == 0) {
    std::fprintf(stderr, "tarvex-sfx extract: %s: %s\n", shownFile.c_str(), OneLine(MessageText(0)).c_str());
  } else {
    lstrcpynA(unzipFolder, engineFolder.c_str(), PATH_BUFFER);
    extractState.overwriteAll = overwrite ? 1 : 0;
    extractState.encrypted = (sfxConfig.flags & SFX_ENCRYPTED) ? 1 : 0;
    // Kept whole, however long: a password cut short would only be
    // reported as incorrect. An empty one counts as none.
    static std::string passwordText;
    if (password && *password) {
      passwordText = password;
      extractState.password = &passwordText[0];
    }
    extractState.filesDone = extractState.bytesDone = extractState.progressMark = 0;
    code = RunExtraction();
    if (code == 0) {
      // The files this run wrote, as the program counts them, and the
      // folders the archive holds.
      uint64_t files, folders;
      SfxListing listing;
      std::string why;
      if (!ReadSfxMembers(file, &listing, &why)) listing.members.clear();
      CountMembers(listing, &files, &folders);
      std::printf("%s unzipped successfully\n", FilesAndFolders(extractState.filesDone, folders).c_str());
      status = 0;
    } else if (code == UNWIND_CANCELLED) {
      std::fprintf(stderr, "tarvex-sfx extract: %s: cancelled at the overwrite question.\n", shownFile.c_str());
    } else {
      std::fprintf(stderr, "tarvex-sfx extract: %s: %s\n", shownFile.c_str(), Shown(LastErrorBox()).c_str());
    }
  }
  HostSetBoxHook(nullptr);
  ReleaseSfx();
  return status;
}
