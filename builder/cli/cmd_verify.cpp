// tarvex-sfx verify and tarvex-sfx info.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "builder/cli/commands.h"
#include "builder/image/app_identity.h"
#include "builder/image/sfx_format.h"
#include "builder/read/sfx_file.h"
#include "builder/read/sfx_members.h"
#include "builder/read/verify.h"

// Help text printed on stdout by --help. The statuses it lists are the ones CmdVerify returns: 0
// when VerifySfx gives 0, 1 for any other status, and 2 when OneFileArgument refuses the
// arguments.
static const char kVerifyUsage[] =
    "usage: tarvex-sfx verify FILE\n"
    "\n"
    "Runs the start-up checks of the self-extractor FILE with the program's own\n"
    "code: the image self-check, the unpacking of its messages, the reading of\n"
    "the payload strings, the end-record probe, the entry-point check and the\n"
    "complete mark. It then checks that the central directory names the local\n"
    "records the program walks, one by one, by name and offset (the program\n"
    "gives a member attributes and times only from an entry that does). The\n"
    "members themselves are not decoded here: tarvex-sfx test does that.\n"
    "\n"
    "On a set spanned over several disks FILE is disk 1's program, and only disk 1\n"
    "is checked: the prompt for disk 1 is taken as answered, the other disks are\n"
    "not read.\n"
    "\n"
    "Exit status: 0 sound, 1 not (what is wrong is printed), 2 usage.\n";

// Help text for info. The status 1 it names comes from two cases: LocateRecord failing, or a
// record whose firstLocalHeader and endRecordOffset are both zero.
static const char kInfoUsage[] =
    "usage: tarvex-sfx info FILE\n"
    "\n"
    "Prints the configuration record of the self-extractor FILE (offsets,\n"
    "checksum, sizes, flags by name, entry point), its members' encryption\n"
    "(each kind with its count: none, traditional, AES-128, AES-192, AES-256)\n"
    "and its five payload strings.\n"
    "\n"
    "Exit status: 0 printed, 1 FILE holds no record or is the bare stub, 2 usage.\n";

// Takes the one FILE argument of verify and info; -1 after printing help,
// -2 on a usage error.
static int OneFileArgument(int argc, char** argv, const char* usage, const char** file) {
  *file = nullptr;
  // Once "--" is seen, later arguments are taken as FILE even when they begin with '-', so "verify
  // -- -x" checks a file named -x.
  bool options = true;
  for (int i = 1; i < argc; i++) {
    // Arguments are taken in order, so help wins only if no error comes before it. "verify a -h"
    // prints help, but "verify a b -h" is refused at b first.
    if (options && (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))) {
      fputs(usage, stdout);
      return -1;
    }
    if (options && !strcmp(argv[i], "--")) {
      options = false;
    } else if (options && argv[i][0] == '-' && argv[i][1]) {
      // main passes argv + 1, so argv[0] here is the command's name and messages read "tarvex-sfx
      // verify: ...".
      fprintf(stderr, "tarvex-sfx %s: unknown option %s (see tarvex-sfx %s --help).\n", argv[0], argv[i], argv[0]);
      return -2;
    } else if (*file) {
      fprintf(stderr, "tarvex-sfx %s: takes one FILE, not also %s.\n", argv[0], argv[i]);
      return -2;
    } else {
      *file = argv[i];
    }
  }
  // Reached with no arguments, or with only "--".
  if (!*file) {
    fprintf(stderr, "tarvex-sfx %s: no FILE given (see tarvex-sfx %s --help).\n", argv[0], argv[0]);
    return -2;
  }
  return 0;
}

int CmdVerify(int argc, char** argv) {
  const char* file;
  // The helper's -1 (help printed) becomes exit 0 and -2 becomes exit 2. On 0, file points at the
  // argv text.
  int r = OneFileArgument(argc, argv, kVerifyUsage, &file);
  if (r == -1) return 0;
  if (r == -2) return 2;
  VerifyOutcome outcome;
  // outcome.sentence is filled on both paths: on success it goes to stdout, on any other status to
  // stderr with exit 1.
  int status = VerifySfx(file, &outcome);
  if (status == 0) {
    printf("%s: %s; tarvex-sfx test decodes the members.\n", Printable(file).c_str(), outcome.sentence.c_str());
    return 0;
  }
  fprintf(stderr, "tarvex-sfx verify: %s: %s.\n", Printable(file).c_str(), outcome.sentence.c_str());
  // boxText is flattened by OneLine, so the indented follow-up stays one line under the error.
  if (!outcome.boxText.empty())
    fprintf(stderr, "  the self-extractor would show: %s\n", OneLine(outcome.boxText).c_str());
  return 1;
}

// A payload string for printing: quoted, with control bytes escaped.
static std::string Quoted(const std::string& s) {
  // Backslash and quote get a leading backslash, newline becomes \n, and other bytes below 0x20 or
  // equal to 0x7F become \xNN. Bytes from 0x80 up pass through, so UTF-8 text stays readable. For
  // example, a tab in "a<TAB>b" prints as "a\x09b".
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      // Four characters plus the terminator fit easily in hex.
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

int CmdInfo(int argc, char** argv) {
  const char* file;
  int r = OneFileArgument(argc, argv, kInfoUsage, &file);
  if (r == -1) return 0;
  if (r == -2) return 2;
  // Receives where the record was found; it is printed as "record at".
  uint32_t at = 0;
  SfxConfigRecord rec;
  std::string why;
  if (!LocateRecord(file, &at, &rec, &why)) {
    fprintf(stderr, "tarvex-sfx info: %s: %s.\n", file, why.c_str());
    return 1;
  }
  // Only both offsets being zero counts as the empty stub. A record with just one of them zero is
  // still printed.
  if (rec.firstLocalHeader == 0 && rec.endRecordOffset == 0) {
    fprintf(stderr,
            "tarvex-sfx info: %s: is the bare stub: its configuration record is empty and it holds no archive "
            "(tarvex-sfx make makes a self-extractor from it).\n",
            file);
    return 1;
  }
  std::vector<uint8_t> head;
  uint64_t fileSize = 0;
  // head and fileSize are used as read. If ParsePe refuses them, its reason is printed on the
  // entryPoint line below.
  ReadFileRange(file, 0, HEADER_READ_SIZE, &head, &fileSize);

  printf("file               %s\n", file);
  printf("record at          0x%08X\n", at);
  // A zero imageCrc, stringBlockOffset, endRecordOffset or completeMark each gets a note saying
  // what that zero means.
  printf("imageCrc           0x%08X%s\n", rec.imageCrc, rec.imageCrc ? "" : " (no self-check)");
  printf("firstLocalHeader   0x%08X\n", rec.firstLocalHeader);
  printf("stringBlockOffset  0x%08X%s\n", rec.stringBlockOffset, rec.stringBlockOffset ? "" : " (no strings)");
  printf("endRecordOffset    0x%08X%s\n", rec.endRecordOffset, rec.endRecordOffset ? "" : " (no probe)");
  printf("totalSize          %u\n", rec.totalSize);
  std::string names = FlagNames(rec.flags);
  // Any flag names from FlagNames follow the hex value after one space.
  printf("flags              0x%08X%s%s\n", rec.flags, names.empty() ? "" : " ", names.c_str());
  printf("completeMark       0x%04X%s\n", rec.completeMark, rec.completeMark ? "" : " (incomplete)");
  // The members' encryption, each kind with its count, in the order met.
  SfxListing listing;
  std::string walkWhy;
  // The member walk only feeds the encryption line. If it fails, its reason is printed and info
  // goes on.
  if (ReadSfxMembers(file, &listing, &walkWhy)) {
    // A vector searched linearly keeps the kinds in the order first met. For example, members
    // none, AES-256, none give "none (2 members), AES-256 (1 member)".
    std::vector<std::pair<std::string, size_t>> kinds;
    for (const SfxMember& m : listing.members) {
      size_t k = 0;
      while (k < kinds.size() && kinds[k].first != m.encryption) k++;
      if (k == kinds.size()) kinds.push_back({m.encryption, 0});
      kinds[k].second++;
    }
    std::string text;
    for (const auto& kind : kinds)
      text += (text.empty() ? "" : ", ") + kind.first + " (" + std::to_string(kind.second) + " member" +
              (kind.second == 1 ? "" : "s") + ")";
    // An archive with no members leaves text empty.
    printf("encryption         %s\n", text.empty() ? "none (no members)" : text.c_str());
  } else {
    printf("encryption         unknown: %s\n", walkWhy.c_str());
  }
  printf("reserved at 0x2C   %u\n", rec.reserved2);
  PeImage pe;
  std::string peWhy;
  // The record's entryPoint is printed beside the PE header's own, so a mismatch shows at a
  // glance. A file that is not a PE gets ParsePe's reason instead.
  bool isPe = ParsePe(head, fileSize, &pe, &peWhy);
  if (isPe)
    printf("entryPoint         0x%08X (the file's own: 0x%08X)\n", rec.entryPoint, pe.entryPoint);
  else
    printf("entryPoint         0x%08X (the file %s)\n", rec.entryPoint, peWhy.c_str());
  FileIdentity identity;
  // The manifest and version lines need a parsed PE. When ReadFileIdentity fails, none of these
  // lines are printed.
  if (isPe && ReadFileIdentity(file, &identity)) {
    printf("elevation          %s\n", identity.level.empty() ? "none named" : identity.level.c_str());
    printf("look               %s\n", identity.commonControls6 ? "modern (Common Controls 6)" : "classic");
    const VersionFields& v = identity.version;
    // hasVersion is false both when there is no version resource and when ReadVersionInfo refused
    // it.
    if (!identity.hasVersion) {
      printf("version info       none\n");
    } else {
      printf("version info       file %u.%u.%u.%u, product %u.%u.%u.%u, table %s\n", v.fileVersion[0],
             v.fileVersion[1], v.fileVersion[2], v.fileVersion[3], v.productVersion[0], v.productVersion[1],
             v.productVersion[2], v.productVersion[3], v.table.c_str());
      // String-table entries print in resource order, each value through Quoted.
      for (const auto& kv : v.strings) printf("  %-16s %s\n", kv.first.c_str(), Quoted(kv.second).c_str());
    }
  }

  static const char* const kNames[5] = {"folder", "run command", "startup text", "caption", "info"};
  // With no string block, info stops here with status 0.
  if (rec.stringBlockOffset == 0) {
    printf("strings            none\n");
    return 0;
  }
  std::vector<std::string> texts;
  bool complete;
  // An unreadable block is reported, but the exit is still 0 because the record was printed.
  if (!ReadPayloadTexts(file, rec, &texts, &complete)) {
    printf("strings            unreadable: the block 0x%08X..0x%08X is outside the file or too long\n",
           rec.stringBlockOffset, rec.firstLocalHeader);
    return 0;
  }
  // The block's size is the span from stringBlockOffset up to firstLocalHeader, the same bounds
  // the unreadable message names. For example, 0x1000 to 0x1040 prints 64 bytes.
  printf("strings            %u bytes\n", rec.firstLocalHeader - rec.stringBlockOffset);
  // All five names always print. Slots past the end of texts say missing, and when complete is
  // false the last text read is marked as lacking its terminator.
  for (size_t i = 0; i < 5; i++) {
    if (i < texts.size())
      printf("  %-16s %s%s\n", kNames[i], Quoted(texts[i]).c_str(),
             !complete && i + 1 == texts.size() ? " (no terminator)" : "");
    else
      printf("  %-16s missing\n", kNames[i]);
  }
  return 0;
}
