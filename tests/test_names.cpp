// Member names in tarvex-sfx make and extract: every non-ASCII name leaves
// the builder as UTF-8 with flag bit 11, whatever the input's tool wrote,
// and the native extract writes the names, read-only bits and times that
// unzip writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"

using zipfix::Member;
using Tree = std::map<std::string, std::string>;

namespace {

// TARVEX_BIN_DIR comes from the build and locates the tool and the stub the tests run.
const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kStub = kBin + "/tarvex-stub.exe";

// TearDown restores owner write permission recursively first. Extraction restores read-only bits,
// which could otherwise stop remove_all.
struct NamesTest : ::testing::Test {
  std::string dir = MakeTempDir();
  void TearDown() override {
    RunShell("chmod -R u+w " + ShellQuote(dir));
    std::filesystem::remove_all(dir);
  }
  std::string Make(const std::string& input, std::string* output) {
    std::string exe = dir + "/setup.exe";
    // Any earlier exe is removed, so a failed make cannot leave a file that looks like output. The
    // refusal tests check that none exists.
    std::filesystem::remove(exe);
    int status = RunShellCapture(ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " -o " + ShellQuote(exe) +
                                     " " + ShellQuote(input),
                                 output);
    // Only exit status 0 counts as success; any other status gives the empty string.
    return status == 0 ? exe : "";
  }
  // "flag name" per member, as Python's zipfile reads the central
  // directory; reading every member also checks that each local header
  // carries the same name.
  std::string Listed(const std::string& exe) {
    std::string out;
    // zipfile decodes names without bit 11 as code page 437 and flagged names as UTF-8. Encoding
    // the decoded name back to UTF-8 makes the output comparable to the expected byte strings.
    RunShellCapture("python3 -c 'import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "for i in z.infolist():\n"
                    "    z.read(i)\n"
                    "    sys.stdout.buffer.write(b\"%d %s\\n\" % (i.flag_bits >> 11 & 1, i.filename.encode()))' " +
                        ShellQuote(exe),
                    &out);
    return out;
  }
};

// Tests that need the stub are skipped rather than failed when it was not built.
#define NEED_STUB() \
  if (!FileExists(kStub)) GTEST_SKIP() << "the stub is not built"

// The field is a two-byte tag, then a 16-bit little-endian size of 5 + name length, then a version
// byte of 1, then four little-endian CRC bytes, then the name. For a 12-byte name the size is 17.
std::string UnicodePathField(const std::string& stored, const std::string& name, uint32_t crc) {
  std::string f = "\x75\x70";
  uint16_t size = (uint16_t)(5 + name.size());
  f += (char)(size & 0xFF);
  f += (char)(size >> 8);
  f += '\x01';
  for (int i = 0; i < 4; i++) f += (char)(crc >> (8 * i));
  return f + name;
}

// This is zlib's CRC-32 started from 0, matching the CRC written into the Unicode path field.
uint32_t Crc(const std::string& s) { return (uint32_t)crc32(0, (const Bytef*)s.data(), (uInt)s.size()); }

TEST_F(NamesTest, ZipInputNamesLeaveAsFlaggedUtf8) {
  NEED_STUB();
  // The low byte 20 is version 2.0. The high byte is the ZIP host system: 0 for MS-DOS, 6 for
  // OS/2, 11 for NTFS and 3 for Unix.
  const uint16_t kDos = 20, kOs2 = 6 << 8 | 20, kNtfs = 11 << 8 | 20, kUnix = 3 << 8 | 20;
  struct Case { std::string stored; uint16_t madeBy, flags; std::string centralExtra, listed; };
  // 0x800 is flag bit 11. A Unicode path field is used only when its CRC matches the stored name.
  // With "old name" it does not match, so "stale.txt" stays unflagged. ASCII names keep whatever
  // flag they came with.
  const Case cases[] = {
      {"caf\xC3\xA9.txt", kUnix, 0x800, "", "1 caf\xC3\xA9.txt"},
      {"dos-\x82\x81.txt", kDos, 0, "", "1 dos-\xC3\xA9\xC3\xBC.txt"},
      {"os2-\x99.txt", kOs2, 0, "", "1 os2-\xC3\x96.txt"},
      {"nt-\x8E.txt", kNtfs, 0, "", "1 nt-\xC3\x84.txt"},
      {"dos-\xC3\xA9.txt", kDos, 0, "", "1 dos-\xE2\x94\x9C\xE2\x8C\x90.txt"},  // code page 437, though UTF-8-like
      {"\xD0\x9F\xD1\x80\xD0\xB8.txt", kUnix, 0, "", "1 \xD0\x9F\xD1\x80\xD0\xB8.txt"},
      {"unix-\xE9.txt", kUnix, 0, "", "1 unix-\xCE\x98.txt"},  // not UTF-8: the format's code page 437
      {"uni-?.txt", kDos, 0, UnicodePathField("uni-?.txt", "uni-\xE6\x97\xA5.txt", Crc("uni-?.txt")),
       "1 uni-\xE6\x97\xA5.txt"},
      {"stale.txt", kDos, 0, UnicodePathField("stale.txt", "other.txt", Crc("old name")), "0 stale.txt"},
      {"plain.txt", kDos, 0, "", "0 plain.txt"},
      {"flagged-ascii.txt", kUnix, 0x800, "", "1 flagged-ascii.txt"},
  };
  std::vector<Member> members;
  std::string expected;
  Tree tree;
  for (const Case& c : cases) {
    Member m{c.stored, c.stored};
    m.madeBy = c.madeBy;
    m.flags = c.flags;
    m.centralExtra = c.centralExtra;
    members.push_back(m);
    expected += c.listed + "\n";
    // substr(2) drops the "0 " or "1 " prefix. Each member's contents are its stored name, so the
    // extracted tree maps the listed name to the stored bytes.
    tree[c.listed.substr(2)] = c.stored;
  }
  WriteFileBytes(dir + "/in.zip", zipfix::Zip(members));
  std::string output;
  std::string exe = Make(dir + "/in.zip", &output);
  ASSERT_NE(exe, "") << output;
  EXPECT_EQ(Listed(exe), expected);
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " extract " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/out"),
                            &output),
            0)
      << output;
  EXPECT_EQ(TreeOf(dir + "/out"), tree);
}

TEST_F(NamesTest, NamesThatCannotBeUtf8AreRefusedNamingThem) {
  NEED_STUB();
  Member flagged{"bad-\xE9.txt", "x"};
  flagged.flags = 0x800;
  // Each of the 99 high bytes becomes two bytes in UTF-8: 100 + 2 × 99 = 298, over the 200-byte
  // limit.
  Member grown{std::string(100, 'a') + std::string(99, '\x82'), "x"};  // 199 bytes, 298 in UTF-8
  struct Case { std::vector<Member> members; std::string sentence; };
  const Case cases[] = {
      {{flagged}, "holds member \"bad-\xE9.txt\" whose name is marked as UTF-8 but is not"},
      {{grown}, "whose name is 298 bytes long; the self-extractor allows at most 200"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir + "/in.zip", zipfix::Zip(c.members));
    std::string output;
    EXPECT_EQ(Make(dir + "/in.zip", &output), "");
    EXPECT_NE(output.find(c.sentence), std::string::npos) << output;
    EXPECT_FALSE(FileExists(dir + "/setup.exe"));
  }
  // A folder input is checked too: a file name that is not UTF-8 stops the make, and the message
  // names the file's path.
  WriteFileBytes(dir + "/src/ok.txt", "ok");
  WriteFileBytes(dir + "/src/caf\xE9.txt", "latin-1 name");
  std::string output;
  EXPECT_EQ(Make(dir + "/src", &output), "");
  EXPECT_NE(output.find(dir + "/src/caf\xE9.txt: the name is not UTF-8"), std::string::npos) << output;
}

// Names in five scripts and one outside the Basic Multilingual Plane.
const char* const kUnicodeNames[] = {
    "caf\xC3\xA9.txt",
    "\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9/\xC3\x9C" "ber/Gr\xC3\xBC\xC3\x9F" "e.txt",
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80.txt",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88.txt",
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt",
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt",
    "\xF0\x9F\x98\x80 smile.txt",
};

// From a folder input, every non-ASCII name gets bit 11 and the ASCII name does not. The native
// extract must then reproduce the source tree byte for byte, matching unzip's own result.
TEST_F(NamesTest, FolderInputNamesAreFlaggedAndExtractWritesWhatUnzipWrites) {
  NEED_STUB();
  for (const char* name : kUnicodeNames) WriteFileBytes(dir + "/src/" + name, name);
  WriteFileBytes(dir + "/src/ascii.txt", "plain");
  std::string output;
  std::string exe = Make(dir + "/src", &output);
  ASSERT_NE(exe, "") << output;
  std::string listed = Listed(exe);
  EXPECT_NE(listed.find("0 ascii.txt\n"), std::string::npos) << listed;
  for (const char* name : kUnicodeNames) EXPECT_NE(listed.find(std::string("1 ") + name + "\n"), std::string::npos) << name;
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " extract " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/out"),
                            &output),
            0)
      << output;
  // unzip's warnings are silenced; only its exit status and the tree it writes are checked.
  ASSERT_EQ(RunShell("unzip -q " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/ref") + " 2>/dev/null"), 0);
  EXPECT_EQ(TreeOf(dir + "/out"), TreeOf(dir + "/src"));
  EXPECT_EQ(TreeOf(dir + "/out"), TreeOf(dir + "/ref"));
}

// Stat holds the two things compared against unzip: the owner-write bit and the modification time
// in seconds.
struct Stat {
  bool writable;
  time_t modified;
  bool operator==(const Stat& o) const { return writable == o.writable && modified == o.modified; }
};
std::ostream& operator<<(std::ostream& os, const Stat& s) {
  return os << (s.writable ? "writable" : "read-only") << " at " << s.modified;
}
std::map<std::string, Stat> StatsOf(const std::string& root) {
  std::map<std::string, Stat> stats;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    stat(e.path().c_str(), &st);
    // Stripping the root leaves keys like "/summer/dos-readonly.txt", so both trees compare by
    // relative path.
    stats[e.path().string().substr(root.size())] = Stat{(st.st_mode & S_IWUSR) != 0, st.st_mtime};
  }
  return stats;
}

// Read-only bits, folder times and file times of summer and winter dates in
// a zone with daylight saving, from archives made on DOS and on Unix, as
// unzip restores them.
TEST_F(NamesTest, ExtractRestoresWhatUnzipRestores) {
  NEED_STUB();
  // T and D pack DOS time and date: hour << 11 | minute << 5 with zero seconds, and (year − 1980)
  // << 9 | month << 5 | day. For example, D(2024, 7, 15) = 44 << 9 | 7 << 5 | 15.
  auto T = [](unsigned h, unsigned m) { return (uint16_t)(h << 11 | m << 5); };
  auto D = [](unsigned y, unsigned m, unsigned d) { return (uint16_t)((y - 1980) << 9 | m << 5 | d); };
  // DOS attributes sit in the low byte: 0x10 folder, 0x01 read-only, 0x20 archive. Unix-made
  // entries carry their mode in the high 16 bits, so 0444 means read-only.
  const uint16_t kDos = 20, kUnix = 3 << 8 | 20;
  struct Case { const char* name; uint16_t madeBy; uint32_t external; uint16_t date, time; };
  const Case cases[] = {
      {"summer/", kDos, 0x10, D(2024, 7, 1), T(9, 15)},
      {"summer/dos-readonly.txt", kDos, 0x21, D(2024, 7, 15), T(12, 0)},
      {"summer/unix-0444.txt", kUnix, 0100444u << 16, D(2024, 8, 31), T(23, 30)},
      {"winter/", kUnix, 040755u << 16 | 0x10, D(2023, 12, 24), T(18, 0)},
      {"winter/dos-plain.txt", kDos, 0x20, D(2024, 1, 15), T(12, 0)},
      {"winter/unix-0644.txt", kUnix, 0100644u << 16, D(2024, 3, 30), T(2, 30)},
  };
  std::vector<Member> members;
  for (const Case& c : cases) {
    // Folder entries, which end in '/', get no contents; files hold their own name.
    Member m{c.name, std::string(c.name).back() == '/' ? "" : c.name};
    m.madeBy = c.madeBy;
    m.externalAttributes = c.external;
    m.modDate = c.date;
    m.modTime = c.time;
    members.push_back(m);
  }
  WriteFileBytes(dir + "/in.zip", zipfix::Zip(members));
  std::string output;
  std::string exe = Make(dir + "/in.zip", &output);
  ASSERT_NE(exe, "") << output;
  // Both tools run in the same zone, so DOS local times turn into the same UTC seconds. Summer and
  // winter dates exercise both offsets.
  const std::string zone = "TZ=Europe/Berlin ";
  ASSERT_EQ(RunShellCapture(zone + ShellQuote(kSfx) + " extract " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/out"),
                            &output),
            0)
      << output;
  ASSERT_EQ(RunShell(zone + "unzip -q " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/ref") + " 2>/dev/null"), 0);
  std::map<std::string, Stat> ours = StatsOf(dir + "/out"), theirs = StatsOf(dir + "/ref");
  EXPECT_EQ(ours, theirs);
  EXPECT_FALSE(ours["/summer/dos-readonly.txt"].writable);
  EXPECT_EQ(ours["/summer/dos-readonly.txt"].modified, 1721037600);  // 10:00 UTC, summer time
  EXPECT_EQ(ours["/winter/dos-plain.txt"].modified, 1705316400);     // 11:00 UTC, winter time
}

}  // namespace
