// tarvex-sfx make: the command line of the builder.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "builder/cli/commands.h"
#include "builder/image/stub_path.h"
#include "builder/make.h"
#include "builder/read/sfx_members.h"
#include "builder/span.h"
#include "platform/tool_files.h"

// Printed whole on --help or -h, after which CmdMake returns 0 without checking the other
// arguments.
static const char kMakeUsage[] =
    "usage: tarvex-sfx make [options] -o OUT.exe INPUT\n"
    "\n"
    "Makes the self-extractor OUT.exe from INPUT, a ZIP archive or a folder: the\n"
    "stub program with the archive appended as its last section. OUT.exe is also\n"
    "a valid ZIP archive for other tools.\n"
    "\n"
    "A folder is packed whole: every file and folder under it, names relative with\n"
    "forward slashes, in sorted order; files deflated (zlib), or stored when that\n"
    "does not make them smaller; times from the files, or all from\n"
    "SOURCE_DATE_EPOCH (seconds since 1970, as UTC) when that is set. The same\n"
    "stub, input and options give the same bytes. Permissions are stored as\n"
    "both Linux and Windows can tell them: folders 0755; programs (named .exe,\n"
    ".com, .bat or .cmd, or starting with #!, an ELF or an MZ header) 0755;\n"
    "other files 0644; without write permission (read-only) 0555 and 0444.\n"
    "\n"
    "A ZIP archive is rewritten into the form the self-extractor walks: sizes\n"
    "that other tools write after a member's data are put into its header, and\n"
    "data descriptors get their signature. Every member's data is checked\n"
    "against its CRC-32 and sizes while it is copied (deflated data inflated on\n"
    "the way; an encrypted member's only when --password opens it, an AES\n"
    "member's authentication code with it). Archives that need ZIP64, damaged\n"
    "members, members compressed otherwise than stored or deflated, and symbolic\n"
    "links are refused.\n"
    "\n"
    "For both inputs, names Windows could not unpack as stored are refused, each\n"
    "with its reason: over 200 bytes, holding < > : \" | ? * or a control\n"
    "character, a part ending in a dot or a blank, absolute, leading out of the\n"
    "destination folder, naming a drive or a device, or equal to another name as\n"
    "Windows compares names (letter case folded), a file where a folder goes\n"
    "included. OUT.exe may replace only a regular file that is neither INPUT nor\n"
    "the stub; inside a folder INPUT it is left out of the archive.\n"
    "\n"
    "  -o FILE              the self-extractor to write (required)\n"
    "  --stub FILE          stub to use (default: tarvex-stub.exe beside tarvex-sfx,\n"
    "                       else ../share/tarvex/ from its folder; --version\n"
    "                       names the one found)\n"
    "  --folder TEXT        default destination folder (\".\" = the self-extractor's\n"
    "                       folder); at most 260 characters\n"
    "  --startup-text TEXT  text of a message box shown at start; at most 513\n"
    "  --ask                the start-up box asks Yes/No\n"
    "  --ok-cancel          the start-up box asks OK/Cancel\n"
    "  --caption TEXT       custom caption (start-up box; dialog title with\n"
    "                       --setup-title); at most 64 characters\n"
    "  --setup-title        dialog title is the caption, or \"Setup\"\n"
    "  --info TEXT          text shown by the -info switch; at most 511\n"
    "  --run \"PROGRAM [ARGS]\"  start PROGRAM, a path inside the destination folder\n"
    "                       (quoted when it holds blanks), when the unzip is done;\n"
    "                       the user may uncheck it, -auto and -silent start it\n"
    "                       without asking. PROGRAM must be a file of the\n"
    "                       archive (compared as Windows compares names: letter\n"
    "                       case folded, / and \\ alike). At most 260 characters\n"
    "  --wait               with --run: after starting the command, wait for it\n"
    "                       to end and exit with its exit code (in the dialog,\n"
    "                       -auto and -silent runs alike)\n"
    "  --icon FILE.ico      the self-extractor's icon: every image of FILE.ico in\n"
    "                       place of the stub's own\n"
    "  --elevation LEVEL    the rights the program asks Windows for: asInvoker\n"
    "                       (the default: its user's), highestAvailable or\n"
    "                       requireAdministrator (the administrator's, after\n"
    "                       the consent prompt)\n"
    "  --look classic|modern  the dialog's look: classic (the default) or the\n"
    "                       system's visual style (Common Controls 6)\n"
    "  --no-archiver-button the dialog has no Run archiver button (installer\n"
    "                       mode never has one)\n"
    "  --product-name TEXT, --company TEXT, --description TEXT, --copyright TEXT\n"
    "                       version information Windows shows in the file's\n"
    "                       properties; at most 255 characters each\n"
    "  --file-version A.B.C.D, --product-version A.B.C.D\n"
    "                       versions: four numbers of 0 to 65535 (the product\n"
    "                       version is the file version when not given). With\n"
    "                       any of these six the file carries version\n"
    "                       information, OriginalFilename being OUT.exe's name\n"
    "  --silent             run without any window or box, as the -silent switch\n"
    "                       does (-noauto on the command line brings the dialog)\n"
    "  --temp-mode          installer mode, with --run: no folder is offered; the\n"
    "                       program unzips into a new folder of its own under the\n"
    "                       user's temporary folder, starts the command there,\n"
    "                       waits for it, removes the folder and ends with the\n"
    "                       command's exit code\n"
    "  --overwrite          the overwrite checkbox starts checked\n"
    "  --auto               unzip automatically on start\n"
    "  --password PW        encrypt every file with PW (at most 254 characters),\n"
    "                       which the self-extractor asks for; members of a ZIP\n"
    "                       encrypted already must be so with PW. AES-256 (AE-2,\n"
    "                       a fresh random salt per member), which 7-Zip and\n"
    "                       most archivers read. A password beyond ASCII is\n"
    "                       taken as its UTF-8 bytes\n"
    "  --encryption METHOD  aes256 (the default) or zipcrypto: the traditional\n"
    "                       ZIP encryption, for very old unzip programs. It is\n"
    "                       WEAK: known attacks break it in minutes; it keeps\n"
    "                       out only the casual reader\n"
    "  --no-self-check      no image checksum (the self-check is off)\n"
    "  --check-headers      the self-check covers the PE headers too (by default\n"
    "                       it starts at the section table)\n"
    "  --flags HEX          the record's flags word exactly as given; the flag\n"
    "                       options above and the automatic encryption flag are\n"
    "                       then not applied (default word: 0x00000828)\n"
    "  --span SIZE          make a set spanned over removable disks of SIZE bytes\n"
    "                       each (suffix k, m or g: 1440k); needs --span-dir\n"
    "  --span-dir DIR       write the set as DIR/disk1, DIR/disk2, ...: each holds\n"
    "                       its volume file and a .windows-label file with the\n"
    "                       disk's label (PKBACK# 001, ...). Disk 1 holds OUT.exe\n"
    "                       (only its file name is used) and the first volume\n"
    "                       OUT.ZIP; the later disks hold OUT.ZIP. DIR must not\n"
    "                       exist or be empty\n"
    "  --exe-volumes        the volumes are named OUT.EXE: disk 1's program is the\n"
    "                       first volume\n"
    "  --exclude PATTERN    leave out the members PATTERN matches (repeatable), from\n"
    "                       a folder or a ZIP archive, before any rule is checked:\n"
    "                       shell-style (* ? [...], none across a /) on the path\n"
    "                       below INPUT with / between its parts; without a / it\n"
    "                       matches any one part (*.pdb, .git), with one the path\n"
    "                       from the top (docs/*.tmp); ending in / folders only.\n"
    "                       A folder left out takes what it holds along. Letter\n"
    "                       case counts. Leaving out everything is refused\n"
    "  -q, --quiet          no summary line and no progress line\n"
    "\n"
    "The texts together (--folder, --run, --startup-text, --caption, --info) may\n"
    "take at most 1256 bytes. Options also take the form\n"
    "--option=VALUE. A folder of more than a few megabytes shows its progress\n"
    "when stderr is a terminal.\n"
    "\n"
    "To sign OUT.exe (Authenticode), sign it after make, for instance with\n"
    "osslsigncode; the default self-check leaves out the headers that signing\n"
    "changes. With --check-headers a signed file fails its self-check.\n"
    "\n"
    "When done, make prints one line on standard output: the output, its\n"
    "members, and the bytes in (the members' sizes) and out (the output's\n"
    "size), as in \"made setup.exe: 4 files, 1 folder, 81920 bytes in, 40960\n"
    "bytes out\"; -q leaves it out. Errors go to standard error.\n"
    "\n"
    "Exit status: 0 made, 1 refused (the reason is printed; no OUT.exe is left),\n"
    "2 usage.\n";

// The options that say what program the self-extractor is (rights, look,
// version information): each takes a value, which make checks.
static const struct {
  const char* name;
  // A pointer to the AppIdentity member the option fills in. One table both recognises these eight
  // options and stores their values.
  std::string AppIdentity::*field;
} kIdentityOptions[] = {
    {"--elevation", &AppIdentity::elevation},     {"--look", &AppIdentity::look},
    {"--product-name", &AppIdentity::productName}, {"--product-version", &AppIdentity::productVersion},
    {"--file-version", &AppIdentity::fileVersion}, {"--company", &AppIdentity::company},
    {"--description", &AppIdentity::description}, {"--copyright", &AppIdentity::copyright},
};

// Gives the member pointer for an identity option's name, or null for any other name. CmdMake uses
// it both to mark the option as taking a value and to assign that value.
static std::string AppIdentity::*IdentityField(const std::string& name) {
  for (const auto& option : kIdentityOptions)
    if (name == option.name) return option.field;
  return nullptr;
}

// Prints the reason, with arg appended unless it is null, and returns 2, the usage exit status.
// Callers return its result directly.
static int Usage(const char* what, const char* arg) {
  fprintf(stderr, "tarvex-sfx make: %s%s (see tarvex-sfx make --help).\n", what, arg ? arg : "");
  return 2;
}

int CmdMake(int argc, char** argv) {
  MakeOptions o;
  SpanOptions span;
  bool spanned = false;
  // options turns false after "--"; every later argument is then taken as INPUT, even one starting
  // with '-'.
  bool haveOutput = false, haveInput = false, options = true, quiet = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // A positional argument is one without a leading '-', an empty one or a lone "-", or any
    // argument after "--". Only one is allowed.
    if (!options || a.empty() || a[0] != '-' || a == "-") {
      if (haveInput) return Usage("more than one INPUT: ", argv[i]);
      o.input = a;
      haveInput = true;
      continue;
    }
    if (a == "--") {
      options = false;
      continue;
    }
    // Help stops the scan at once, so arguments after it are never checked.
    if (a == "--help" || a == "-h") {
      fputs(kMakeUsage, stdout);
      return 0;
    }
    // Options with a value: "--name VALUE" or "--name=VALUE".
    std::string name = a, value;
    bool inlineValue = false;
    size_t eq = a.find('=');
    if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    // These options take a value. Together with the identity options, they are the only ones that
    // may consume the next argument.
    static const char* const kValued[] = {"-o", "--stub", "--folder", "--startup-text",
                                          "--caption", "--info", "--flags", "--password", "--encryption",
                                          "--run", "--icon", "--exclude",
                                          "--span", "--span-dir"};
    bool valued = false;
    for (const char* v : kValued) valued = valued || name == v;
    valued = valued || IdentityField(name);
    // The next argument is taken as the value even when it starts with '-'. For example,
    // "--caption -x" sets the caption to "-x".
    if (valued && !inlineValue) {
      if (i + 1 >= argc) return Usage("a value is missing after ", argv[i]);
      value = argv[++i];
    } else if (!valued && inlineValue) {
      return Usage("takes no value: ", name.c_str());
    }
    if (name == "-o") {
      o.output = value;
      // haveOutput alone is not enough: an empty -o value is refused after the scan.
      haveOutput = true;
    } else if (name == "--stub") {
      o.stub = value;
    } else if (name == "--folder") {
      o.folder = value;
    } else if (name == "--startup-text") {
      o.startupText = value;
    } else if (name == "--caption") {
      o.caption = value;
      // captionSet records that --caption was given, even with an empty text.
      o.captionSet = true;
    } else if (name == "--info") {
      o.info = value;
    } else if (name == "--run") {
      o.run = value;
    } else if (name == "--icon") {
      o.icon = value;
    } else if (IdentityField(name)) {
      // Stores the text through the member pointer. Its form is not checked here.
      o.identity.*IdentityField(name) = value;
    } else if (name == "--no-archiver-button") {
      o.identity.noArchiverButton = true;
    } else if (name == "--silent") {
      o.silent = true;
    } else if (name == "--temp-mode") {
      o.tempMode = true;
    } else if (name == "--wait") {
      o.wait = true;
    } else if (name == "--flags") {
      const char* digits = value.c_str();
      // An optional 0x or 0X prefix is skipped before the hex digits are parsed.
      if (!strncmp(digits, "0x", 2) || !strncmp(digits, "0X", 2)) digits += 2;
      char* end = nullptr;
      unsigned long long v = *digits ? strtoull(digits, &end, 16) : 0;
      // strtoull itself accepts a sign and leading blanks, so these are refused by hand. An empty
      // text, trailing characters and values above 32 bits, including strtoull's overflow result,
      // are refused too. For example, "0x828" gives 0x828, and "-1" is refused.
      if (!*digits || *end || v > 0xFFFFFFFFull || strchr(digits, '-') || strchr(digits, '+') ||
          strchr(digits, ' '))
        return Usage("--flags needs a hexadecimal word, not ", value.c_str());
      o.flags = (uint32_t)v;
      // flagsSet keeps "given" apart from the value, since 0 is a valid flags word.
      o.flagsSet = true;
    } else if (name == "--password") {
      // An empty password is refused here rather than being taken as "no encryption".
      if (value.empty()) return Usage("--password needs a non-empty text", nullptr);
      o.password = value;
    } else if (name == "--encryption") {
      if (value != "aes256" && value != "zipcrypto")
        return Usage("--encryption is aes256 or zipcrypto, not ", value.c_str());
      // Any other value was refused just above, so false here means aes256.
      o.zipCrypto = value == "zipcrypto";
    } else if (name == "--span") {
      // ParseSpanSize reads the size and its k, m or g suffix. A text it rejects is a usage error.
      if (!ParseSpanSize(value, &span.volumeSize))
        return Usage("--span needs a size in bytes (with k, m or g), not ", value.c_str());
      spanned = true;
    } else if (name == "--span-dir") {
      if (value.empty()) return Usage("--span-dir needs a folder", nullptr);
      span.dir = value;
    } else if (name == "--exclude") {
      // An empty pattern is refused; each valid pattern is added to the list, so the option can
      // repeat.
      if (value.empty()) return Usage("--exclude needs a pattern", nullptr);
      o.exclude.push_back(value);
    } else if (name == "-q" || name == "--quiet") {
      quiet = true;
    } else if (name == "--exe-volumes") {
      span.exeVolumes = true;
    } else if (name == "--ask") {
      o.ask = true;
    } else if (name == "--ok-cancel") {
      o.okCancel = true;
    } else if (name == "--setup-title") {
      o.setupTitle = true;
    } else if (name == "--overwrite") {
      o.overwrite = true;
    } else if (name == "--auto") {
      o.autoUnzip = true;
    } else if (name == "--no-self-check") {
      o.noSelfCheck = true;
    } else if (name == "--check-headers") {
      o.checkHeaders = true;
    } else {
      // Any other argument that starts with '-' ends the run with exit status 2.
      return Usage("unknown option ", argv[i]);
    }
  }
  // Output and input are checked only after the whole scan, so their order on the command line
  // does not matter.
  if (!haveOutput || o.output.empty()) return Usage("no output given with -o", nullptr);
  if (!haveInput) return Usage("no INPUT given (a .zip file or a folder)", nullptr);
  // --span and --span-dir must come together, and --exe-volumes only with them. For example,
  // --span alone gives true != false, which is refused.
  if (spanned != !span.dir.empty() || (span.exeVolumes && !spanned))
    return Usage("--span, --span-dir and --exe-volumes go together (--exe-volumes is optional)", nullptr);
  // Reproducible builds give every member this one time.
  if (const char* epoch = getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    // errno is reset so that an out-of-range value reported by strtoll can be told apart.
    errno = 0;
    long long seconds = strtoll(epoch, &end, 10);
    // An empty value, trailing characters, overflow or a negative number is refused with exit
    // status 2. For example, "12abc" stops at 'a' and is refused.
    if (!*epoch || *end || errno || seconds < 0) {
      fprintf(stderr, "tarvex-sfx make: SOURCE_DATE_EPOCH is \"%s\", not a number of seconds since 1970.\n", epoch);
      return 2;
    }
    // fixed tells the builder to use this one time in place of each file's own.
    o.memberTime.fixed = true;
    o.memberTime.when = (time_t)seconds;
  }
  // Progress is shown only when -q is absent and standard error (descriptor 2) is a terminal.
  o.progress = !quiet && ToolIsTerminal(2);
  if (o.stub.empty()) {
    std::string tried;
    // tried collects the places searched, for the message below. A missing stub is a refusal (1),
    // not a usage error.
    o.stub = FindDefaultStub(ToolProgramPath(), &tried);
    if (o.stub.empty()) {
      fprintf(stderr, "tarvex-sfx make: no stub found (looked for %s); give one with --stub.\n", tried.c_str());
      return 1;
    }
  }

  std::string error;
  MakeReport made;
  // The spanned set and the single file report their failures the same way, through error and exit
  // status 1.
  if (spanned ? !MakeSpannedSet(o, span, &error, &made) : !MakeSelfExtractor(o, &error, &made)) {
    fprintf(stderr, "tarvex-sfx make: %s.\n", error.c_str());
    return 1;
  }
  if (!quiet) {
    std::string what = o.output;
    if (spanned) {
      // Only the part of the output after its last '/' is used, or all of it when there is none,
      // since npos + 1 is 0. For example, "out/setup.exe" with --span-dir set and 2 disks gives
      // "set (setup.exe on 2 disks)".
      what = span.dir + " (" + o.output.substr(o.output.find_last_of('/') + 1) + " on " +
             std::to_string(made.disks) + " disks)";
    }
    // The summary counts come from the builder's report, and -q suppresses the whole line.
    printf("made %s: %s, %llu bytes in, %llu bytes out\n", what.c_str(),
           FilesAndFolders(made.files, made.folders).c_str(), (unsigned long long)made.bytesIn,
           (unsigned long long)made.bytesOut);
  }
  return 0;
}
