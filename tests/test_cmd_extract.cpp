// tarvex-sfx extract, run as a program: made self-extractors unpacked with
// the stub's own engine, answers without a terminal, refusals and usage.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "startup/layout.h"
#include "tests/support.h"

using Tree = std::map<std::string, std::string>;

namespace {

// Both tarvex-sfx and tarvex-stub.exe are looked for in this folder, which the build supplies.
const std::string kBin = TARVEX_BIN_DIR;

using Result = CommandResult;

// Each test gets its own fresh temporary folder, and every path it builds lies under it; TearDown
// deletes the whole folder, so no test sees another test's output.
struct CmdExtractTest : ::testing::Test {
  std::string dir = MakeTempDir();
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs tarvex-sfx with args (already quoted), stdin from /dev/null.
  Result Sfx(const std::string& args) { return RunCommand(ShellQuote(kBin + "/tarvex-sfx") + " " + args, dir); }
  // A self-extractor made from the files under dir/src (zip options apply).
  std::string Made(const std::string& zipOptions = "") {
    // An empty return tells NEED_STUB to skip the test, so a build without the stub skips these
    // tests instead of failing them.
    if (!FileExists(kBin + "/tarvex-stub.exe")) return "";
    std::string zip = dir + "/in.zip", exe = dir + "/setup.exe";
    // zip adds to an archive that already exists, so the old one is removed first.
    // EncryptedMembersNeedThePassword calls Made again and again, and without this step the
    // members would pile up.
    std::filesystem::remove(zip);
    // zip runs inside src and archives ".", so the member names are relative, such as
    // docs/guide.txt, with no src/ prefix. That lets the extracted tree be compared with src
    // itself.
    EXPECT_EQ(RunShell("cd '" + dir + "/src' && zip -q -r " + zipOptions + " '" + zip + "' ."), 0);
    Result r = Sfx("make -o '" + exe + "' '" + zip + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return exe;
  }
  // Three files (one of them empty) and two folders (docs and the empty emptydir), which is where
  // the "3 files, 2 folders" counts come from.
  void Sources() {
    WriteFileBytes(dir + "/src/readme.txt", "read me\n");
    WriteFileBytes(dir + "/src/docs/guide.txt", std::string(50000, 'g'));
    WriteFileBytes(dir + "/src/docs/empty", "");
    std::filesystem::create_directories(dir + "/src/emptydir");
  }
};

#define NEED_STUB(exe) \
  if ((exe).empty()) GTEST_SKIP() << "the stub is not built"

// unzip accepts the self-extractor as a zip, so its output is the reference. The program's own
// output must match both unzip's tree and the original sources.
TEST_F(CmdExtractTest, UnpacksWhatUnzipUnpacks) {
  Sources();
  std::string exe = Made();
  NEED_STUB(exe);
  Result r = Sfx("extract '" + exe + "' -d '" + dir + "/out'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 files, 2 folders unzipped successfully\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(RunShell("unzip -q '" + exe + "' -d '" + dir + "/ref' 2>/dev/null"), 0);
  EXPECT_EQ(TreeOf(dir + "/out"), TreeOf(dir + "/ref"));
  EXPECT_EQ(TreeOf(dir + "/out"), TreeOf(dir + "/src"));
}

// Stdin is /dev/null, so the overwrite question gets the answer No. The kept file is left out of
// the count, which drops from 3 files to 2.
TEST_F(CmdExtractTest, ExistingFilesAreKeptWithoutATerminalUnlessOverwriting) {
  Sources();
  std::string exe = Made();
  NEED_STUB(exe);
  WriteFileBytes(dir + "/out/readme.txt", "mine");
  Result r = Sfx("extract '" + exe + "' -d '" + dir + "/out'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 files, 2 folders unzipped successfully\n");
  EXPECT_NE(r.err.find("readme.txt already exists.  Overwrite file? No (kept)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir + "/out/readme.txt"), "mine");

  // The second run, with --overwrite, replaces the file without asking and writes nothing to
  // stderr.
  r = Sfx("extract '" + exe + "' -d '" + dir + "/out' --overwrite");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileBytes(dir + "/out/readme.txt"), "read me\n");
}

// The engine joins names with backslashes; on Linux the paths it names are
// shown with slashes.
TEST_F(CmdExtractTest, PathsAreShownWithSlashes) {
  Sources();
  std::string exe = Made();
  NEED_STUB(exe);
  WriteFileBytes(dir + "/out/docs/guide.txt", "mine");
  Result r = Sfx("extract '" + exe + "' -d '" + dir + "/out'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 files, 2 folders unzipped successfully\n");
  // The whole of stderr is compared, so the message must hold the full path with forward slashes
  // and nothing more.
  EXPECT_EQ(r.err, "File " + dir + "/out/docs/guide.txt already exists.  Overwrite file? No (kept)\n");
}

TEST_F(CmdExtractTest, DefaultDestinationIsTheCurrentFolder) {
  Sources();
  std::string exe = Made();
  NEED_STUB(exe);
  std::filesystem::create_directories(dir + "/here");
  // Sfx would run in dir, so this command changes into here itself. With no -d given, the files
  // must appear in here.
  std::string command = "cd '" + dir + "/here' && '" + kBin + "/tarvex-sfx' extract '" + exe + "' </dev/null >/dev/null 2>&1";
  EXPECT_EQ(RunShell(command), 0);
  EXPECT_EQ(ReadFileBytes(dir + "/here/docs/guide.txt"), std::string(50000, 'g'));
}

TEST_F(CmdExtractTest, EncryptedMembersNeedThePassword) {
  Sources();
  std::string exe = Made("-e -P pw");
  NEED_STUB(exe);
  // zip fills the encryption header with random bytes; "wrong" must be a
  // password this archive's check refuses.
  ASSERT_TRUE(MakeUntilRefused([&] { return ReadFileBytes(Made("-e -P pw")); }, {"wrong"}));
  // No password and a wrong password both end with status 1 and a message. Only pw extracts the
  // tree.
  struct Case { const char* options; int status; const char* message; };
  const Case cases[] = {
      {"", 1, "No password specified"},
      {"--password wrong", 1, "Incorrect password specified"},
      {"--password pw", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Each case starts from an empty out, so files left by an earlier case cannot make the
    // successful case's tree compare equal.
    std::filesystem::remove_all(dir + "/out");
    Result r = Sfx("extract '" + exe + "' -d '" + dir + "/out' " + c.options);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status) {
      EXPECT_EQ(r.err, "tarvex-sfx extract: " + exe + ": " + c.message + "\n");
    } else {
      EXPECT_EQ(TreeOf(dir + "/out"), TreeOf(dir + "/src"));
    }
  }
}

TEST_F(CmdExtractTest, DamagedMemberFailsWithTheBoxText) {
  WriteFileBytes(dir + "/src/data.txt", std::string(3000, 'd'));
  // -0 stores the data uncompressed, so the 3000 'd' bytes appear as-is in the exe and can be
  // found and changed.
  std::string exe = Made("-0");
  NEED_STUB(exe);
  std::string bytes = ReadFileBytes(exe);
  size_t at = bytes.find(std::string(3000, 'd'));
  ASSERT_NE(at, std::string::npos);
  // Changing one byte in the middle of the stored data leaves the archive's structure intact, so
  // only the CRC check can catch it.
  bytes[at + 1500] = 'X';
  WriteFileBytes(exe, bytes);
  Result r = Sfx("extract '" + exe + "' -d '" + dir + "/out'");
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 checks only that the message starts with the prefix; the CRC details
  // follow it.
  EXPECT_EQ(r.err.rfind("tarvex-sfx extract: " + exe + ": ZIP damaged: file ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Bad CRC"), std::string::npos);
}

TEST_F(CmdExtractTest, UnsafeNameStopsWithNothingOutsideTheDestination) {
  std::string exe = dir + "/evil.exe";
  WriteFileBytes(exe, zipfix::SfxHead() + zipfix::Zip({{"ok.txt", "ok"}, {"../../escaped.txt", "evil"}}));
  Result r = Sfx("extract '" + exe + "' -d '" + dir + "/a/b/out'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvex-sfx extract: " + exe +
                       ": Unsafe file name in archive: ../../escaped.txt - unzip operation cancelled.\n");
  // Starting from a/b/out, ../../escaped.txt would land in a/. Only ok.txt, which comes first, was
  // written, and a/ holds nothing else.
  EXPECT_EQ(TreeOf(dir + "/a"), (Tree{{"b/", ""}, {"b/out/", ""}, {"b/out/ok.txt", "ok"}}));
  EXPECT_FALSE(FileExists(dir + "/escaped.txt"));
}

// Usage mistakes end with status 2 and refused files with status 1. In every case stdout stays
// empty.
TEST_F(CmdExtractTest, RefusalsAndUsage) {
  WriteFileBytes(dir + "/plain.txt", "not a self-extractor");
  // A header marked SFX_SPANNED followed by an empty end record, which is enough to be refused as
  // spanned.
  WriteFileBytes(dir + "/spanned.exe", zipfix::SfxHead(SFX_SPANNED) + zipfix::EndRecord(0, 0, 0));
  struct Case { std::string args; int status; const char* err; };
  const Case cases[] = {
      {"extract", 2, "usage: tarvex-sfx extract"},
      {"extract '" + dir + "/plain.txt' --bogus", 2, "unexpected argument \"--bogus\""},
      {"extract '" + dir + "/plain.txt' -d", 2, "unexpected argument \"-d\""},
      {"extract '" + dir + "/plain.txt'", 1, "plain.txt"},
      {"extract '" + dir + "/missing.exe'", 1, "missing.exe"},
      {"extract '" + dir + "/spanned.exe'", 1, "spanned self-extractors cannot be unpacked here"},
      {"extract '" + dir + "/plain.txt' -d '" + std::string(261, 'd') + "'", 2, "1 to 260 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Sfx(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  Result help = Sfx("extract --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--overwrite"), std::string::npos);
}

}  // namespace
