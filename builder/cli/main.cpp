// tarvex-sfx: makes self-extractors and checks or unpacks them natively with
// the stub's own code.
#include <stdio.h>
#include <string.h>

#include <string>

#include "builder/cli/commands.h"
#include "builder/image/stub_path.h"
#include "platform/tool_files.h"

// The one version of the project, from the build (CMake's project version).
#ifndef TARVEX_VERSION
#error "TARVEX_VERSION comes from the build"
#endif

static const char kUsage[] =
    "usage: tarvex-sfx COMMAND [options] ...\n"
    "\n"
    "Commands:\n"
    "  make [options] -o OUT.exe INPUT       make a self-extractor from a ZIP or a folder\n"
    "  verify FILE                           run the self-extractor's start-up checks\n"
    "  info FILE                             print its configuration record and strings\n"
    "  list FILE [--json]                    list its members as its program walks them\n"
    "  test FILE [--password PW]             decode every member and check its CRC; write nothing\n"
    "  extract FILE [-d DIR] [--overwrite] [--password PW]\n"
    "                                        unpack it with its own engine\n"
    "\n"
    "  tarvex-sfx COMMAND --help   describes a command\n"
    "  tarvex-sfx --version        prints the version and the stub make uses\n"
    "\n"
    "Exit status: 0 done, 1 refused input or a failed check, 2 usage.\n";

// An early end inside the start-up checks leaves what it had taken to the
// process exit, as the self-extractor itself does; the leak checker of a
// sanitizer build would report those blocks at every refused file.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  ToolArguments(&argc, &argv);
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  const char* command = argv[1];
  if (!strcmp(command, "--help") || !strcmp(command, "-h") || !strcmp(command, "help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (!strcmp(command, "--version")) {
    std::string tried;
    std::string stub = FindDefaultStub(ToolProgramPath(), &tried);
    printf("tarvex-sfx %s\n", TARVEX_VERSION);
    if (!stub.empty())
      printf("stub: %s\n", stub.c_str());
    else
      printf("stub: none found (looked for %s); make needs --stub\n", tried.c_str());
    return 0;
  }
  static const struct {
    const char* name;
    int (*run)(int, char**);
  } kCommands[] = {
      {"make", CmdMake},
      {"verify", CmdVerify},
      {"info", CmdInfo},
      {"extract", CmdExtract},
      {"list", CmdList},
      {"test", CmdTest},
  };
  for (const auto& c : kCommands)
    if (!strcmp(command, c.name)) return c.run(argc - 1, argv + 1);
  fprintf(stderr, "tarvex-sfx: unknown command \"%s\" (see tarvex-sfx --help).\n", command);
  return 2;
}
