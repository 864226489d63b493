// tarvex-sfx list and tarvex-sfx test: what a self-extractor holds, and
// whether every member of it unpacks.
#include <stdio.h>
#include <string.h>

#include <string>

#include "builder/cli/commands.h"
#include "builder/image/app_identity.h"
#include "builder/image/sfx_format.h"
#include "builder/input/name_rules.h"
#include "builder/read/sfx_file.h"
#include "builder/read/sfx_members.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "platform/utf8.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"

// Printed whole by Arguments on --help or -h, after which CmdList returns 0 without reading any
// file; the exit statuses it lists are the 0, 1 and 2 that CmdList returns.
static const char kListUsage[] =
    "usage: tarvex-sfx list FILE [--json]\n"
    "\n"
    "Lists the members of the self-extractor FILE as its program writes them:\n"
    "its local records in the order it walks them, with the names it writes\n"
    "(an unflagged name converted from its code page), as unzip -l -v does:\n"
    "size, method, compressed size (without an encryption header) and ratio,\n"
    "date and time, CRC-32, then an asterisk for an encrypted member, the\n"
    "attributes and the name. An AES member's method is its encryption\n"
    "(AES-128, AES-192 or AES-256); an asterisk with another method is the\n"
    "traditional ZIP encryption. Control characters in names and in the command\n"
    "are shown escaped (\\n, \\x1B). Attributes are the Unix mode for members\n"
    "made on Unix, else the DOS attributes (d folder, r read-only, h hidden,\n"
    "s system, a archive); \"?\" where the central directory has no entry in\n"
    "the member's place that names it. Times are the DOS times the program\n"
    "gives the files (unzip shows a member's Unix timestamp instead where the\n"
    "archive holds one). The totals line counts files and folders apart\n"
    "(\"4 files, 1 folder\"), as test and extract do; the program's own count\n"
    "(\"4 file(s) unzipped successfully\") counts the files.\n"
    "\n"
    "A self-extractor that starts a program when done ends the list with the\n"
    "line \"Run when done: COMMAND\"; one made with --temp-mode then says\n"
    "\"Temporary folder: unzipped into a new one, removed when the command ends\".\n"
    "\n"
    "  --json   the same as one JSON object: {\"file\": ..., \"runCommand\": ...\n"
    "           (null when none), \"tempMode\": true or false, \"elevation\": the\n"
    "           manifest's level, \"look\": \"classic\" or \"modern\", \"version\":\n"
    "           the version information ({\"fileVersion\", \"productVersion\",\n"
    "           \"table\", \"strings\": {NAME: TEXT...}}, null when none),\n"
    "           \"members\": [...]}; each member's \"encryption\" is \"none\",\n"
    "           \"traditional\", \"AES-128\", \"AES-192\" or \"AES-256\"\n"
    "\n"
    "Exit status: 0 listed, 1 FILE is not a whole self-extractor or its walk\n"
    "stops (the reason is printed), 2 usage.\n";

// Printed whole by Arguments on --help or -h for test; CmdTest then returns 0. The statuses match
// CmdTest's returns: 1 for a failed walk, a central-directory disagreement, a failed load, failed
// start-up checks or a failed extraction.
static const char kTestUsage[] =
    "usage: tarvex-sfx test FILE [--password PW]\n"
    "\n"
    "Decodes every member of the self-extractor FILE with its program's own\n"
    "engine and checks its CRC-32, as unzip -t does; nothing is written.\n"
    "\n"
    "  --password PW   password for encrypted members\n"
    "\n"
    "Exit status: 0 every member is sound, 1 a member is damaged (the first is\n"
    "named), the central directory disagrees with the local records the program\n"
    "walks (names, order, count: the first disagreement is named) or FILE is not\n"
    "a whole self-extractor, 2 usage.\n";

// Takes FILE and the options of list and test; -1 after printing help,
// -2 on a usage error, else 0.
static int Arguments(int argc, char** argv, const char* usage, const char** file, bool* json, const char** password) {
  *file = nullptr;
  // The scan starts at 1 because argv[0] is the subcommand's own name ("list" or "test"), which
  // the messages below print as "tarvex-sfx %s".
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Help wins as soon as it is met, even after a bad argument would otherwise have been reported
    // later or with no FILE given.
    if (a == "--help" || a == "-h") {
      fputs(usage, stdout);
      return -1;
    }
    // A null json or password pointer turns that option off for the caller: list passes no
    // password pointer and test passes no json one, so each rejects the other's option as
    // unexpected.
    if (json && a == "--json") {
      *json = true;
    } else if (password && a == "--password" && i + 1 < argc) {
      *password = argv[++i];
    } else if (password && a.compare(0, 11, "--password=") == 0) {
      *password = argv[i] + 11;
    } else if (!a.empty() && a[0] != '-' && !*file) {
      *file = argv[i];
    } else {
      fprintf(stderr, "tarvex-sfx %s: unexpected argument \"%s\" (see tarvex-sfx %s --help).\n", argv[0], argv[i],
              argv[0]);
      return -2;
    }
  }
  // Reached after a clean scan with no FILE, so "list --json" alone is a usage error (2), not a
  // failed read.
  if (!*file) {
    fprintf(stderr, "tarvex-sfx %s: no FILE given (see tarvex-sfx %s --help).\n", argv[0], argv[0]);
    return -2;
  }
  return 0;
}

// Builds the short method text of unzip -v: "Stored", "Defl:" plus a level letter, the AES
// strength, a known method's name, or "Unk:" and the number.
static std::string MethodText(const SfxMember& m) {
  if (m.method == 0) return "Stored";
  if (m.method == 8) {
    // The letter is picked by bits 1 and 2 of the general-purpose flags. For example, flags 0x0002
    // give (2 >> 1) & 3 = 1, so "Defl:X".
    static const char kLevel[] = "NXFS";  // normal, maximum, fast, super fast
    return std::string("Defl:") + kLevel[(m.flags >> 1) & 3];
  }
  // For method 99, a seven-character encryption text such as "AES-256" is shown as the method; any
  // other length falls back to plain "AES".
  if (m.method == 99) return m.encryption.size() == 7 ? m.encryption : "AES";
  const char* name = MethodName(m.method);
  char text[16];
  snprintf(text, sizeof text, "Unk:%03u", m.method);
  // An empty name from MethodName means an unknown method, shown with three digits. For example,
  // method 14 gives "Unk:014".
  return *name ? name : text;
}

// Decodes the packed DOS date and time. Years since 1980 are in date bits 9 to 15, the month in
// bits 5 to 8 and the day in bits 0 to 4. The hour is in time bits 11 to 15 and the minutes in
// bits 5 to 10; the seconds are left out, as unzip's listing leaves them out.
static std::string DateText(const SfxMember& m) {
  char s[32];
  snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u", 1980 + (m.date >> 9), (m.date >> 5) & 15, m.date & 31,
           m.time >> 11, (m.time >> 5) & 63);
  return s;
}

// The Unix mode for members made on Unix; the DOS attributes otherwise.
static std::string AttributeText(const SfxMember& m) {
  // A member the central directory does not name in its place has no external attributes to show.
  if (!m.inCentral) return "?";
  // The Unix mode sits in the high 16 bits of the external attributes.
  uint32_t mode = m.external >> 16;
  // High byte 3 of "version made by" marks a Unix host. A zero mode there still falls back to the
  // DOS letters.
  if ((m.madeBy >> 8) == 3 && mode) {
    // The file-type bits give 'd' for a folder (040000), 'l' for a symbolic link (0120000) and '-'
    // for anything else.
    std::string s = (mode & 0170000) == 0040000 ? "d" : (mode & 0170000) == 0120000 ? "l" : "-";
    const char* bits = "rwxrwxrwx";
    // 0400 >> i walks from owner-read down to other-execute. For example, mode 0100755 gives
    // "-rwxr-xr-x".
    for (int i = 0; i < 9; i++) s += (mode & (0400 >> i)) ? bits[i] : '-';
    return s;
  }
  std::string s;
  static const struct {
    uint32_t bit;
    char letter;
  } kDos[] = {{0x10, 'd'}, {0x01, 'r'}, {0x02, 'h'}, {0x04, 's'}, {0x20, 'a'}};
  for (const auto& d : kDos) s += (m.external & d.bit) ? d.letter : '-';
  return s;
}

// The saving in whole percent, rounded as unzip rounds it: to tenths of a
// percent first, then to whole ones.
static int Ratio(uint64_t size, uint64_t compressed) {
  // An empty member shows 0% and avoids dividing by zero.
  if (size == 0) return 0;
  // Above 2,000,000 bytes the size is divided by 1000 instead of the difference being multiplied
  // by 1000. Both ways give the saving in tenths of a percent.
  uint64_t denom = size > 2000000 ? size / 1000 : size;
  uint64_t scale = size > 2000000 ? 1 : 1000;
  // The difference is taken as an absolute value, and its sign is restored at the end. A member
  // that grew therefore shows a negative ratio.
  uint64_t diff = size >= compressed ? size - compressed : compressed - size;
  // For example, size 1000 and compressed 995 give diff 5 and (5000 + 500) / 1000 = 5 tenths,
  // which round to 1%. Size 1000 and compressed 400 give 600 tenths, which is 60%.
  int perMille = (int)((scale * diff + denom / 2) / denom);
  int percent = (perMille + 5) / 10;
  return size >= compressed ? percent : -percent;
}

// A JSON string, always valid UTF-8: valid sequences as they are, every
// byte of one that is not (a surrogate, an overlong form, past U+10FFFF,
// cut short) U+FFFD, control characters escaped.
static std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // i advances inside the loop by the length of each sequence, or by one byte for an invalid one.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    // Utf8SequenceAt gives the byte length of a valid sequence starting at i, or 0 when none
    // starts there.
    size_t n = Utf8SequenceAt(s, i);
    if (n == 0) {
      out += "\\ufffd";
      i++;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c == 0x7F) {
      char e[8];
      snprintf(e, sizeof e, "\\u%04x", c);
      out += e;
    } else {
      // A valid multi-byte sequence is copied whole, n bytes at once.
      out.append(s, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// The command the self-extractor starts when done (empty when none), and
// whether it runs in temporary-folder mode.
static std::string RunCommand(const char* file, bool* tempMode) {
  // These locals receive what LocateRecord and ReadPayloadTexts report. Only the record and the
  // texts are read back.
  uint32_t at = 0;
  SfxConfigRecord record;
  std::vector<std::string> texts;
  bool complete;
  std::string why;
  *tempMode = false;
  // tempMode is cleared first, so a file without a configuration record reports no command and no
  // temporary-folder mode.
  if (!LocateRecord(file, &at, &record, &why)) return "";
  *tempMode = (record.flags & SFX_TEMP_MODE) != 0;
  // A failed read, or a list too short to reach the run-command slot, gives no command.
  if (!ReadPayloadTexts(file, record, &texts, &complete) || texts.size() <= PAYLOAD_RUN_COMMAND) return "";
  // The program holds it in its code page, as an unflagged name.
  return WrittenName(texts[PAYLOAD_RUN_COMMAND], 0);
}

// The manifest's level and look and the version information, as JSON
// members (each followed by a comma).
static std::string IdentityJson(const char* file) {
  // An unreadable identity gives an empty text. PrintJson then inserts nothing, so the object has
  // no elevation, look or version keys.
  FileIdentity id;
  if (!ReadFileIdentity(file, &id)) return "";
  // An empty manifest level becomes JSON null. Common Controls 6 in the manifest reads as
  // "modern", and its absence as "classic".
  std::string out = "\"elevation\": " + (id.level.empty() ? std::string("null") : JsonString(id.level)) +
                    ", \"look\": \"" + (id.commonControls6 ? "modern" : "classic") + "\", \"version\": ";
  // Each part ends with ", " so that PrintJson can append "members" right after it.
  if (!id.hasVersion) return out + "null, ";
  auto dotted = [](const uint16_t* v) {
    return "\"" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]) + "\"";
  };
  out += "{\"fileVersion\": " + dotted(id.version.fileVersion) +
         ", \"productVersion\": " + dotted(id.version.productVersion) +
         ", \"table\": " + JsonString(id.version.table) + ", \"strings\": {";
  // The strings keep their stored order, with a comma before every pair but the first.
  for (size_t i = 0; i < id.version.strings.size(); i++)
    out += (i ? ", " : "") + JsonString(id.version.strings[i].first) + ": " +
           JsonString(id.version.strings[i].second);
  return out + "}}, ";
}

static void PrintJson(const char* file, const SfxListing& l) {
  bool tempMode;
  // RunCommand and IdentityJson each read the file again. The listing holds only the members.
  std::string run = RunCommand(file, &tempMode);
  printf("{\"file\": %s, \"runCommand\": %s, \"tempMode\": %s, %s\"members\": [", JsonString(file).c_str(),
         run.empty() ? "null" : JsonString(run).c_str(), tempMode ? "true" : "false", IdentityJson(file).c_str());
  for (size_t i = 0; i < l.members.size(); i++) {
    const SfxMember& m = l.members[i];
    char time[32];
    // DOS time keeps seconds in units of two, so its low five bits are doubled. For example, 29
    // becomes 58.
    snprintf(time, sizeof time, "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (m.date >> 9), (m.date >> 5) & 15,
             m.date & 31, m.time >> 11, (m.time >> 5) & 63, (m.time & 31) * 2);
    // Each member goes on its own line, with a comma before all but the first. The name is the one
    // the program writes: a name without the UTF-8 flag is converted from its code page.
    printf("%s\n  {\"name\": %s, \"size\": %u, \"compressedSize\": %u, \"method\": %u, \"methodName\": %s, "
           "\"crc32\": \"%08x\", \"time\": \"%s\", \"attributes\": %s, \"madeBy\": %u, \"externalAttributes\": %u, "
           "\"encrypted\": %s, \"encryption\": %s, \"folder\": %s, \"offset\": %llu}",
           i ? "," : "", JsonString(WrittenName(m.name, m.flags)).c_str(), m.size, m.compressedSize, m.method,
           JsonString(MethodText(m)).c_str(), m.crc, time, JsonString(AttributeText(m)).c_str(), m.madeBy >> 8,
           m.external, (m.flags & 1) ? "true" : "false", JsonString(m.encryption).c_str(),
           IsFolderMember(m) ? "true" : "false",
           (unsigned long long)m.offset);
  }
  // A newline comes before the closing bracket only when members were printed. An empty archive
  // gives "members": []}.
  printf("%s]}\n", l.members.empty() ? "" : "\n");
}

static void PrintTable(const char* file, const SfxListing& l) {
  // Printable escapes control characters in the file name, as the usage text describes.
  printf("Archive:  %s\n", Printable(file).c_str());
  printf(" Length   Method    Size  Cmpr    Date    Time   CRC-32   Enc Attr       Name\n");
  printf("--------  ------  ------- ---- ---------- ----- --------  --- ---------- ----\n");
  // The totals are 64-bit, so adding many 32-bit member sizes cannot wrap.
  uint64_t size = 0, compressed = 0;
  for (const SfxMember& m : l.members) {
    // As unzip shows it: an encrypted member's size without its 12-byte
    // encryption header (an AES member's without its salt, verifier and
    // authentication code).
    uint32_t data = m.compressedSize;
    // A nonzero aesOverhead marks an AES member; any other encrypted member has the 12-byte
    // traditional header.
    uint32_t added = m.aesOverhead ? m.aesOverhead : 12;
    // The overhead is taken off only for encrypted members large enough to hold it, so the shown
    // size never underflows. For example, a traditional member of 112 bytes shows 100.
    if ((m.flags & 1) && data >= added) data -= added;
    // The ratio uses the shown size, without the encryption overhead, as unzip computes it.
    printf("%8u  %-7s%8u %3d%% %s %08x   %c  %-10s %s\n", m.size, MethodText(m).c_str(), data, Ratio(m.size, data),
           DateText(m).c_str(), m.crc, (m.flags & 1) ? '*' : ' ', AttributeText(m).c_str(),
           Printable(WrittenName(m.name, m.flags)).c_str());
    size += m.size;
    compressed += data;
  }
  uint64_t files, folders;
  // CountMembers splits the members into files and folders for the totals line.
  CountMembers(l, &files, &folders);
  printf("--------          -------  ---                                       -------\n");
  // The overall ratio comes from the summed sizes, not from an average of the members' ratios.
  printf("%8llu         %8llu %3d%%                                       %s\n", (unsigned long long)size,
         (unsigned long long)compressed, Ratio(size, compressed), FilesAndFolders(files, folders).c_str());
  bool tempMode;
  // The temporary-folder line does not depend on a command being found. It follows only the
  // record's flag.
  std::string run = RunCommand(file, &tempMode);
  if (!run.empty()) printf("Run when done: %s\n", Printable(run).c_str());
  if (tempMode) printf("Temporary folder: unzipped into a new one, removed when the command ends\n");
}

int CmdList(int argc, char** argv) {
  const char* file;
  bool json = false;
  // The null password pointer makes --password an unexpected argument for list.
  int r = Arguments(argc, argv, kListUsage, &file, &json, nullptr);
  // Help was printed, so the command succeeds.
  if (r == -1) return 0;
  // A usage error exits with 2, as the help text states.
  if (r == -2) return 2;
  SfxListing listing;
  std::string why;
  // A file that is not a whole self-extractor, or whose walk stops, fails here with the reader's
  // reason and exit status 1.
  if (!ReadSfxMembers(file, &listing, &why)) {
    fprintf(stderr, "tarvex-sfx list: %s: %s.\n", Printable(file).c_str(), why.c_str());
    return 1;
  }
  if (json)
    PrintJson(file, listing);
  else
    PrintTable(file, listing);
  return 0;
}

int CmdTest(int argc, char** argv) {
  const char* file;
  const char* password = nullptr;
  // The null json pointer makes --json an unexpected argument for test.
  int r = Arguments(argc, argv, kTestUsage, &file, nullptr, &password);
  if (r == -1) return 0;
  if (r == -2) return 2;
  // The walk first: it names a bare stub, a spanned disk or a broken walk
  // in plain words before the program's own checks run.
  SfxListing listing;
  std::string error;
  // The escaped file name is made once and reused in every message below.
  const std::string shownFile = Printable(file);
  if (!ReadSfxMembers(file, &listing, &error)) {
    fprintf(stderr, "tarvex-sfx test: %s: %s.\n", shownFile.c_str(), error.c_str());
    return 1;
  }
  // What the program would make of the central directory differs from what
  // its entries say: a damaged or crafted archive.
  error = FirstDisagreement(listing);
  // A nonempty text names the first disagreement, and nothing is decoded.
  if (!error.empty()) {
    fprintf(stderr, "tarvex-sfx test: %s: %s.\n", shownFile.c_str(), error.c_str());
    return 1;
  }
  // Loads the program's own record. Its error text is printed as it stands, without the file-name
  // prefix the other messages carry.
  if (!LoadSfxRecord(file, &error)) {
    fprintf(stderr, "tarvex-sfx test: %s\n", Printable(error).c_str());
    return 1;
  }
  // Clears any boxes left from earlier, before the hook for this run is installed.
  HostResetBoxes();
  HostSetBoxHook(DeclineEveryQuestion);  // no file is ever there to replace
  // The status stays 1 unless the extraction itself returns 0.
  int status = 1;
  // The program's start-up checks run first. Their failure is reported with LastErrorText, and no
  // member is decoded.
  uint32_t code = RunSfxStartup();
  if (code != 0) {
    fprintf(stderr, "tarvex-sfx test: %s: the start-up checks failed: %s\n", shownFile.c_str(),
            LastErrorText().c_str());
  } else {
    // Every member decoded and checked; the output goes nowhere. Without
    // a destination the member's path stays its stored name.
    unzipFolder[0] = 0;
    // Sets overwriteAll before the extraction. Any question that still arises goes to the hook,
    // which declines it.
    extractState.overwriteAll = 1;
    // The encryption state is taken from the loaded record's flag, not from the listing.
    extractState.encrypted = (sfxConfig.flags & SFX_ENCRYPTED) ? 1 : 0;
    // The string is static because extractState keeps a pointer into its buffer; that pointer
    // would dangle if the string were a local.
    static std::string passwordText;
    // An empty password is treated as none given, and extractState.password is left as it was.
    if (password && *password) {
      passwordText = password;
      extractState.password = &passwordText[0];
    }
    // The name is cleared first, so a name present after a failure is the member the extraction
    // stopped at.
    extractState.memberName[0] = 0;
    extractState.filesDone = extractState.bytesDone = extractState.progressMark = 0;
    // Output is discarded only around RunExtraction and switched back on whatever the result is.
    HostDiscardOutput(true);
    code = RunExtraction();
    HostDiscardOutput(false);
    // The files and folders in the success line come from the walked listing, not from the
    // extraction's counters.
    if (code == 0) {
      uint64_t files, folders;
      CountMembers(listing, &files, &folders);
      printf("%s: %s tested, no errors.\n", shownFile.c_str(), FilesAndFolders(files, folders).c_str());
      status = 0;
    } else if (extractState.memberName[0]) {
      std::string name = extractState.memberName;
      // Backslashes in the name are shown as forward slashes. For example, "docs\a.txt" becomes
      // "docs/a.txt".
      for (char& c : name)
        if (c == '\\') c = '/';
      fprintf(stderr, "tarvex-sfx test: %s: member \"%s\": %s\n", shownFile.c_str(), Printable(name).c_str(),
              LastErrorText().c_str());
    } else {
      // A failure with no member name set is reported for the whole file.
      fprintf(stderr, "tarvex-sfx test: %s: %s\n", shownFile.c_str(), LastErrorText().c_str());
    }
  }
  // The hook is removed and the loaded program is released on every path after LoadSfxRecord
  // succeeded. The earlier returns happen before anything was loaded.
  HostSetBoxHook(nullptr);
  ReleaseSfx();
  return status;
}
