// tarvex-sfx list and tarvex-sfx test, run as programs, against what unzip
// -l -v and unzip -t say of the same self-extractors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kStub = kBin + "/tarvex-stub.exe";

using Result = CommandResult;

// One row of a listing: the columns both listings share.
struct Row {
  std::string length, method, size, ratio, date, time, crc, name;
  bool operator==(const Row& o) const {
    return length == o.length && method == o.method && size == o.size && ratio == o.ratio && date == o.date &&
           time == o.time && crc == o.crc && name == o.name;
  }
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.length << ' ' << r.method << ' ' << r.size << ' ' << r.ratio << ' ' << r.date << ' ' << r.time << ' '
            << r.crc << " [" << r.name << "]";
}

struct ListTest : ::testing::Test {
  std::string dir = MakeTempDir();
  void TearDown() override { std::filesystem::remove_all(dir); }

  Result Run(const std::string& command) { return RunCommand(command, dir); }
  Result Sfx(const std::string& args) { return Run(ShellQuote(kSfx) + " " + args); }

  // dir/src: nested folders, an empty folder and file, text, noise and a
  // name with a blank.
  void Sources() {
    WriteFileBytes(dir + "/src/readme.txt", "read me\n");
    std::string text;
    for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i) + "\n";
    WriteFileBytes(dir + "/src/docs/guide.txt", text);
    WriteFileBytes(dir + "/src/docs/noise.bin", PseudoRandomBytes(20000, 7));
    WriteFileBytes(dir + "/src/with blank/empty", "");
    std::filesystem::create_directories(dir + "/src/emptydir");
  }
  std::string Made(const std::string& name, const std::string& input, const std::string& options = "") {
    std::string exe = dir + "/" + name;
    Result r = Sfx("make --stub " + ShellQuote(kStub) + " " + options + " -o " + ShellQuote(exe) + " " + ShellQuote(input));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return exe;
  }
};

// The seven columns a listing row starts with (length, method, size, ratio,
// date, time, CRC-32); false for any other line. `end` gets where the
// CRC-32 ends.
bool LeadingColumns(const std::string& line, Row* row, size_t* end) {
  std::string* fields[7] = {&row->length, &row->method, &row->size, &row->ratio, &row->date, &row->time, &row->crc};
  size_t at = 0;
  for (std::string* f : fields) {
    while (at < line.size() && line[at] == ' ') at++;
    size_t start = at;
    while (at < line.size() && line[at] != ' ') at++;
    if (start == at) return false;
    *f = line.substr(start, at - start);
  }
  *end = at;
  return !row->length.empty() && isdigit((unsigned char)row->length[0]) && row->ratio.back() == '%' &&
         row->crc.size() == 8 && row->crc.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// unzip -lv: the name follows the CRC-32 after two blanks.
std::vector<Row> UnzipRows(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Row r;
    size_t end;
    if (!LeadingColumns(line, &r, &end) || line.compare(end, 2, "  ") != 0) continue;
    r.name = line.substr(end + 2);
    rows.push_back(r);
  }
  return rows;
}

// Ours: three blanks, the encrypted mark, two blanks, the attributes in ten
// columns, a blank, the name.
std::vector<Row> OurRows(const std::string& text, std::vector<std::string>* marks) {
  std::vector<Row> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Row r;
    size_t end;
    if (!LeadingColumns(line, &r, &end) || line.size() < end + 18 || line.compare(end, 3, "   ") != 0) continue;
    size_t attrEnd = line.find(' ', end + 6);
    if (attrEnd == std::string::npos) continue;
    size_t nameAt = std::max(attrEnd, end + 16) + 1;
    r.name = line.substr(nameAt);
    rows.push_back(r);
    marks->push_back(line.substr(end + 3, 1) + " " + line.substr(end + 6, attrEnd - end - 6));
  }
  return rows;
}

#define NEED_STUB() \
  if (!FileExists(kStub)) GTEST_SKIP() << kStub << " has not been built"

TEST_F(ListTest, ListShowsWhatUnzipShows) {
  NEED_STUB();
  Sources();
  const struct {
    const char* what;
    std::string zipOptions, makeOptions, unzipOptions;
  } cases[] = {
      {"folder", "", "", ""},
      {"zip, deflated and stored", "-r", "", ""},
      {"zip, encrypted", "-r -P pw", "", "-P pw"},
      {"folder, encrypted by make", "", "--password pw --encryption zipcrypto", "-P pw"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input = dir + "/src";
    if (!c.zipOptions.empty()) {
      input = dir + "/in" + std::to_string(k) + ".zip";
      ASSERT_EQ(RunShell("cd " + ShellQuote(dir + "/src") + " && zip -q " + c.zipOptions + " " + ShellQuote(input) + " ."), 0);
    }
    std::string exe = Made("x" + std::to_string(k++) + ".exe", input, c.makeOptions);
    Result ours = Sfx("list " + ShellQuote(exe));
    ASSERT_EQ(ours.status, 0) << ours.err;
    Result theirs = Run("unzip -lv " + ShellQuote(exe));
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    std::vector<std::string> marks;
    std::vector<Row> rows = OurRows(ours.out, &marks);
    EXPECT_EQ(rows, UnzipRows(theirs.out)) << ours.out << theirs.out;
    EXPECT_EQ(rows.size(), 7u) << ours.out;
    // The encrypted mark on every file, never on a folder; the attributes.
    bool encrypted = !c.unzipOptions.empty();
    for (size_t i = 0; i < rows.size(); i++) {
      bool folder = rows[i].name.back() == '/';
      EXPECT_EQ(marks[i][0], encrypted && !folder ? '*' : ' ') << rows[i];
      EXPECT_EQ(marks[i][2], folder ? 'd' : '-') << rows[i] << " " << marks[i];
    }
    EXPECT_NE(ours.out.find(" 4 files, 3 folders\n"), std::string::npos) << ours.out;

    // The same members as JSON, which Python reads; there the compressed
    // size is the stored one, with an encryption header.
    Result json = Run("(" + ShellQuote(kSfx) + " list --json " + ShellQuote(exe) +
                      " | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                      "print(\"\\n\".join(\"%s %d %d %s %s\" % (m[\"name\"], m[\"size\"], m[\"compressedSize\"], "
                      "m[\"crc32\"], m[\"encrypted\"]) for m in d[\"members\"]))')");
    ASSERT_EQ(json.status, 0) << json.err;
    std::string expected;
    for (size_t i = 0; i < rows.size(); i++)
      expected += rows[i].name + " " + rows[i].length + " " +
                  std::to_string(std::stoul(rows[i].size) + (marks[i][0] == '*' ? 12 : 0)) + " " + rows[i].crc + " " +
                  (marks[i][0] == '*' ? "True" : "False") + "\n";
    EXPECT_EQ(json.out, expected);
  }
}

// The member data of `name` in `exe`: where its bytes start.
size_t DataOffset(const std::string& file, const std::string& name) {
  size_t at;
  for (at = 0; (at = file.find(std::string("PK\3\4", 4), at)) != std::string::npos; at++) {
    size_t n = (uint8_t)file[at + 26] | (uint8_t)file[at + 27] << 8;
    size_t e = (uint8_t)file[at + 28] | (uint8_t)file[at + 29] << 8;
    if (file.compare(at + 30, n, name) == 0 && n == name.size()) return at + 30 + n + e;
  }
  return std::string::npos;
}

TEST_F(ListTest, TestDecodesEveryMemberAndNamesTheFirstDamagedOne) {
  NEED_STUB();
  Sources();
  for (const char* options : {"", "--password pw --encryption zipcrypto"}) {
    SCOPED_TRACE(options);
    std::string exe = Made("t.exe", dir + "/src", options);
    std::string pw = *options ? " --password pw" : "";
    Result sound = Sfx("test " + ShellQuote(exe) + pw);
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.out, exe + ": 4 files, 3 folders tested, no errors.\n");
    EXPECT_EQ(Run("unzip -t " + std::string(*options ? "-P pw " : "") + ShellQuote(exe)).status, 0);
    if (*options) {
      Result none = Sfx("test " + ShellQuote(exe));
      EXPECT_EQ(none.status, 1);
      EXPECT_NE(none.err.find("member \"docs/guide.txt\""), std::string::npos) << none.err;
      Result wrong = Sfx("test " + ShellQuote(exe) + " --password nope");
      EXPECT_EQ(wrong.status, 1);
      EXPECT_NE(wrong.err.find("member \"docs/guide.txt\""), std::string::npos) << wrong.err;
    }
    // Nothing was written, not even the folders.
    EXPECT_EQ(std::filesystem::exists(dir + "/docs") || std::filesystem::exists("docs/guide.txt"), false);

    // One flipped byte in each file member's data in turn.
    std::string file = ReadFileBytes(exe);
    for (const char* name : {"docs/guide.txt", "docs/noise.bin", "readme.txt"}) {
      SCOPED_TRACE(name);
      size_t at = DataOffset(file, name);
      ASSERT_NE(at, std::string::npos);
      std::string damaged = file;
      damaged[at + (*options ? 12 : 0) + 3] ^= 0x10;
      WriteFileBytes(dir + "/damaged.exe", damaged);
      Result r = Sfx("test " + ShellQuote(dir + "/damaged.exe") + pw);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("tarvex-sfx test: " + dir + "/damaged.exe: member \"" + name + "\": ", 0), 0u) << r.err;
      EXPECT_NE(Run("unzip -t " + std::string(*options ? "-P pw " : "") + ShellQuote(dir + "/damaged.exe")).status, 0);
    }
  }
}

TEST_F(ListTest, RefusalsNameTheFileAndTheReason) {
  NEED_STUB();
  WriteFileBytes(dir + "/src/a.txt", "a");
  std::string exe = Made("a.exe", dir + "/src");
  std::string cut = ReadFileBytes(exe);
  WriteFileBytes(dir + "/cut.exe", cut.substr(0, cut.rfind(std::string("PK\1\2", 4)) + 10));
  WriteFileBytes(dir + "/text.txt", "no program");
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"list " + ShellQuote(kStub), 1, kStub + ": is the bare stub: its configuration record is empty and it holds no archive."},
      {"test " + ShellQuote(kStub), 1, kStub + ": is the bare stub"},
      {"info " + ShellQuote(kStub), 1, kStub + ": is the bare stub"},
      {"list " + ShellQuote(dir + "/text.txt"), 1, "text.txt: holds no self-extractor configuration record."},
      {"list " + ShellQuote(dir + "/cut.exe"), 1, "cut.exe: the central directory is cut short at offset 0x"},
      {"list", 2, "no FILE given"},
      {"test " + ShellQuote(exe) + " --what", 2, "unexpected argument \"--what\""},
      {"list --help", 0, "as unzip -l -v does"},
      {"test --help", 0, "as unzip -t does"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Sfx(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
}

// ---- the central directory against the walk; names for a terminal and for JSON ----

using zipfix::Member;

// A self-extractor of the test fixture's kind: a record, then the archive.
std::string Fixture(const std::string& path, const std::string& archive) {
  WriteFileBytes(path, zipfix::SfxHead() + archive);
  return path;
}

zipfix::CentralEntry Entry(const std::string& name, size_t local, uint16_t flags = 0) {
  Member m{name, ""};
  m.flags = flags;
  return {m, local, std::nullopt};
}

// test names the first place where the central directory and the local
// records the program walks disagree (name, order, count), before it decodes
// anything; list shows the local names in walk order, without attributes
// from an entry that does not name the member.
TEST_F(ListTest, TestNamesTheFirstDisagreementOfTheCentralDirectory) {
  const Member a{"a.txt", "a"}, b{"b.txt", "b"}, newTxt{"new.txt", "n"};
  Member utf8{"\xC3\xA9.txt", "e"};
  utf8.flags = 0x0800;
  const std::string lead = ": the local records and the central directory disagree: ";
  const struct {
    const char* what;
    std::vector<Member> locals;
    std::vector<zipfix::CentralEntry> central;
    std::string says;  // after the file's name and lead
  } cases[] = {
      {"another name", {newTxt}, {Entry("old.txt", 0)},
       "central directory entry 1 \"old.txt\" names another file than its local record, member 1 \"new.txt\"."},
      {"swapped", {a, b}, {Entry("b.txt", 1), Entry("a.txt", 0)},
       "central directory entry 1 \"b.txt\" names the local record at offset 0x224, the walk's member 1 \"a.txt\" "
       "is at 0x200."},
      {"one missing", {a, b}, {Entry("a.txt", 0)}, "member 2 \"b.txt\" has no central directory entry (it holds 1)."},
      {"one too many", {a}, {Entry("a.txt", 0), Entry("old.txt", 0)},
       "central directory entry 2 \"old.txt\" has no local record (the walk meets 1)."},
      {"the UTF-8 flag", {utf8}, {Entry("\xC3\xA9.txt", 0)},
       "central directory entry 1 \"\xC3\x83\xC2\xA9.txt\" and its local record differ in the UTF-8 flag of the "
       "name."},
      {"a name with control characters", {newTxt}, {Entry("\x1B]0;x\x07.txt", 0)},
       "central directory entry 1 \"\\x1B]0;x\\x07.txt\" names another file than its local record, member 1 "
       "\"new.txt\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = Fixture(dir + "/f.exe", zipfix::ZipWithCentral(c.locals, c.central, zipfix::SFX_HEAD_SIZE));
    Result r = Sfx("test " + ShellQuote(file));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvex-sfx test: " + file + lead + c.says + "\n");
  }
  // The listing: the name written, no attributes from the entry of another name.
  std::string file = Fixture(dir + "/f.exe", zipfix::ZipWithCentral({newTxt}, {Entry("old.txt", 0)}, 512));
  Result r = Sfx("list " + ShellQuote(file));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("   ?          new.txt\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("old.txt"), std::string::npos) << r.out;
}

// verify, after the start-up checks, finds a self-extractor whose central
// directory was changed to name another file.
TEST_F(ListTest, VerifyFindsACentralDirectoryThatNamesAnotherFile) {
  NEED_STUB();
  WriteFileBytes(dir + "/src/a.txt", "a");
  WriteFileBytes(dir + "/src/b.txt", "b");
  std::string exe = Made("v.exe", dir + "/src");
  Result sound = Sfx("verify " + ShellQuote(exe));
  EXPECT_EQ(sound.status, 0) << sound.err;
  std::string bytes = ReadFileBytes(exe);
  size_t central = bytes.find(std::string("PK\1\2", 4));
  size_t name = bytes.find("b.txt", central);
  ASSERT_NE(name, std::string::npos);
  bytes[name] = 'c';
  WriteFileBytes(exe, bytes);
  Result changed = Sfx("verify " + ShellQuote(exe));
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.err, "tarvex-sfx verify: " + exe +
                             ": the local records and the central directory disagree: central directory entry 2 "
                             "\"c.txt\" names another file than its local record, member 2 \"b.txt\".\n");
}

// list --json writes valid UTF-8 whatever the names hold: an unflagged name
// converted from its code page as the program converts it, every byte of
// a flagged name that is not UTF-8 as U+FFFD.
TEST_F(ListTest, JsonNamesAreAlwaysValidUtf8) {
  const struct {
    const char* what;
    std::string stored;
    bool flagged;
    std::string json;
  } cases[] = {
      {"surrogate, unflagged", "\xED\xA0\x80.txt", false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC.txt"},
      {"overlong, unflagged", "\xE0\x80\xAF.txt", false, "\xC3\xA0\xE2\x82\xAC\xC2\xAF.txt"},
      {"past U+10FFFF, unflagged", "\xF4\x90\x80\x80.txt", false, "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC.txt"},
      {"surrogate, flagged", "\xED\xA0\x80.txt", true, "\\ufffd\\ufffd\\ufffd.txt"},
      {"overlong, flagged", "\xE0\x80\xAF.txt", true, "\\ufffd\\ufffd\\ufffd.txt"},
      {"past U+10FFFF, flagged", "\xF4\x90\x80\x80.txt", true, "\\ufffd\\ufffd\\ufffd\\ufffd.txt"},
      {"cut short, flagged", "cut\xE2\x82", true, "cut\\ufffd\\ufffd"},
      {"valid, flagged", "\xF0\x9F\x98\x80.txt", true, "\xF0\x9F\x98\x80.txt"},
      {"a control character", "bell\x07.txt", false, "bell\\u0007.txt"},
  };
  std::vector<Member> members;
  for (const auto& c : cases) {
    Member m{c.stored, "x"};
    if (c.flagged) m.flags = 0x0800;
    members.push_back(m);
  }
  std::string file = Fixture(dir + "/j.exe", zipfix::Zip(members, zipfix::SFX_HEAD_SIZE));
  Result r = Sfx("list --json " + ShellQuote(file));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& c : cases) EXPECT_NE(r.out.find("{\"name\": \"" + c.json + "\","), std::string::npos) << c.what;
  WriteFileBytes(dir + "/j.json", r.out);
  EXPECT_EQ(Run("python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " +
                ShellQuote(dir + "/j.json"))
                .status,
            0);
}

// What every command prints for people escapes control characters, as
// info does: no name can retitle or clear the terminal or forge a line.
TEST_F(ListTest, NamesReachTheTerminalEscaped) {
  // A box text's line ends are blanks on its one line; a name's are escaped.
  const struct {
    std::string stored, shown, inBox;
  } names[] = {
      {"\x1B]0;retitled\x07.txt", "\\x1B]0;retitled\\x07.txt", "\\x1B]0;retitled\\x07.txt"},
      {"\x1B[2J.txt", "\\x1B[2J.txt", "\\x1B[2J.txt"},
      {"row\n  999  Stored.txt", "row\\n  999  Stored.txt", "row   999  Stored.txt"},
      {"tab\tcr\r.txt", "tab\\x09cr\\x0D.txt", "tab\\x09cr .txt"},
      {"csi\xC2\x9B" "2J.txt", "csi\\u009B2J.txt", "csi\\u009B2J.txt"},
  };
  auto NoControls = [](const std::string& text) {
    for (unsigned char c : text)
      if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    return text.find("\xC2\x9B") == std::string::npos;
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.shown);
    Member good{n.stored, "sound"}, bad{n.stored, "damaged"};
    good.flags = bad.flags = 0x0800;
    bad.crc = 1;
    std::string file = Fixture(dir + "/n.exe", zipfix::Zip({good}, zipfix::SFX_HEAD_SIZE));
    Result list = Sfx("list " + ShellQuote(file));
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(NoControls(list.out)) << list.out;
    EXPECT_NE(list.out.find(" " + n.shown + "\n"), std::string::npos) << list.out;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 6) << list.out;

    file = Fixture(dir + "/n.exe", zipfix::Zip({bad}, zipfix::SFX_HEAD_SIZE));
    Result test = Sfx("test " + ShellQuote(file));
    EXPECT_EQ(test.status, 1);
    EXPECT_TRUE(NoControls(test.err)) << test.err;
    EXPECT_EQ(test.err.rfind("tarvex-sfx test: " + file + ": member \"" + n.shown + "\": ZIP damaged: file " +
                                 n.inBox + ": Bad CRC ",
                             0),
              0u)
        << test.err;
    EXPECT_EQ(std::count(test.err.begin(), test.err.end(), '\n'), 1) << test.err;
  }
}

// The same for extract's error lines and list's run command, on files
// made with the real stub.
TEST_F(ListTest, ExtractErrorsAndTheRunCommandReachTheTerminalEscaped) {
  NEED_STUB();
  WriteFileBytes(dir + "/src/tool.exe", "t");
  std::string exe = Made("r.exe", dir + "/src", "--run " + ShellQuote("tool.exe \x1B]0;retitled\x07 \x1B[2J"));
  Result list = Sfx("list " + ShellQuote(exe));
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\nRun when done: tool.exe \\x1B]0;retitled\\x07 \\x1B[2J\n"), std::string::npos)
      << list.out;

  Member bad{"\x1B[2Jbad\n.txt", "damaged"};
  bad.crc = 1;
  std::string file = Fixture(dir + "/x.exe", zipfix::Zip({bad}, zipfix::SFX_HEAD_SIZE));
  Result r = Run(ShellQuote(kSfx) + " extract " + ShellQuote(file) + " -d " + ShellQuote(dir + "/out"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\\x1B[2Jbad"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
