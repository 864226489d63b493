// What make gives packagers, through the command line with the real stub:
// the command run when done (shown by info and list), silent runs, and the
// packager's own icon, which the self-check covers like the rest of the
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/image/icons.h"
#include "builder/image/sfx_format.h"
#include "tests/support.h"

namespace {

const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kStub = kBin + "/tarvex-stub.exe";

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct PackagerTest : ::testing::Test {
  std::string dir, zip, out;
  void SetUp() override {
    // A skip in SetUp leaves `dir` empty, which TearDown checks before it removes anything.
    if (!FileExists(kStub)) GTEST_SKIP() << "the stub is not built";
    dir = MakeTempDir();
    zip = dir + "/in.zip";
    out = dir + "/out.exe";
    // Two members and no folder entry, so list reports "2 files, 0 folders" even though docs/ is
    // implied by a path.
    WriteFileBytes(zip, zipfix::Zip({{"setup.exe", "MZ not really"}, {"docs/a.txt", "hello"}}));
  }
  void TearDown() override {
    if (!dir.empty()) RunShell("rm -rf " + ShellQuote(dir));
  }
  // make with the options; its exit status, stdout and stderr in `output`.
  int Make(const std::string& options, std::string* output) {
    return RunShellCapture(ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " " + options + " -o " +
                               ShellQuote(out) + " " + ShellQuote(zip),
                           output);
  }
  // Runs a tarvex-sfx subcommand such as info, list or verify on the file that make wrote to
  // `out`.
  int Tool(const std::string& command, std::string* output) {
    return RunShellCapture(ShellQuote(kSfx) + " " + command + " " + ShellQuote(out), output);
  }
};

TEST_F(PackagerTest, RunCommandIsTheSecondStringAndInfoShowsIt) {
  std::string output;
  // The run text holds blanks and embedded double quotes, so the escaping in the info output can
  // be checked.
  ASSERT_EQ(Make("--folder 'C:\\App' --run 'setup.exe /q \"a b\"' --info x", &output), 0) << output;
  ASSERT_EQ(Tool("info", &output), 0) << output;
  // Info prints each string in double quotes, with backslashes and quotes escaped; that is why
  // C:\App appears doubled on the next line.
  EXPECT_NE(output.find("  run command      \"setup.exe /q \\\"a b\\\"\""), std::string::npos) << output;
  EXPECT_NE(output.find("  folder           \"C:\\\\App\""), std::string::npos) << output;
  EXPECT_NE(output.find("  info             \"x\""), std::string::npos) << output;
  EXPECT_EQ(Tool("verify", &output), 0) << output;

  ASSERT_EQ(Tool("list", &output), 0) << output;
  EXPECT_NE(output.find("2 files, 0 folders\nRun when done: setup.exe /q \"a b\"\n"), std::string::npos) << output;
  // The JSON from list is read back by Python, so the command string must survive JSON escaping
  // unchanged.
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " list --json " + ShellQuote(out) +
                                " | python3 -c 'import json,sys; print(json.load(sys.stdin)[\"runCommand\"])'",
                            &output),
            0)
      << output;
  EXPECT_EQ(output, "setup.exe /q \"a b\"\n");
}

TEST_F(PackagerTest, WithoutARunCommandListSaysNothingOfOne) {
  std::string output;
  ASSERT_EQ(Make("", &output), 0) << output;
  ASSERT_EQ(Tool("list", &output), 0) << output;
  EXPECT_EQ(output.find("Run when done"), std::string::npos) << output;
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " list --json " + ShellQuote(out) +
                                " | python3 -c 'import json,sys; print(json.load(sys.stdin)[\"runCommand\"])'",
                            &output),
            0)
      << output;
  // Python prints None for a JSON null, so without --run the runCommand key is still present, with
  // a null value.
  EXPECT_EQ(output, "None\n");
}

TEST_F(PackagerTest, SilentSetsItsFlag) {
  std::string output;
  ASSERT_EQ(Make("--silent", &output), 0) << output;
  ASSERT_EQ(Tool("info", &output), 0) << output;
  // The whole flags word is matched, so a change to any other default flag also fails this test.
  EXPECT_NE(output.find("flags              0x00200828 SFX_CRC_SKIPS_HEADERS SFX_SILENT 0x00000028"),
            std::string::npos)
      << output;
}

TEST_F(PackagerTest, TempModeSetsItsFlagAndInfoAndListShowIt) {
  std::string output;
  ASSERT_EQ(Make("--temp-mode --run 'setup.exe /q'", &output), 0) << output;
  ASSERT_EQ(Tool("info", &output), 0) << output;
  EXPECT_NE(output.find("flags              0x00400828 SFX_CRC_SKIPS_HEADERS SFX_TEMP_MODE 0x00000028\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(Tool("verify", &output), 0) << output;
  ASSERT_EQ(Tool("list", &output), 0) << output;
  EXPECT_NE(output.find("2 files, 0 folders\nRun when done: setup.exe /q\n"
                        "Temporary folder: unzipped into a new one, removed when the command ends\n"),
            std::string::npos)
      << output;
  // One Python line prints both tempMode and runCommand; the second make in this test reuses it.
  const std::string json = " | python3 -c 'import json,sys; d=json.load(sys.stdin); print(d[\"tempMode\"], d[\"runCommand\"])'";
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " list --json " + ShellQuote(out) + json, &output), 0) << output;
  EXPECT_EQ(output, "True setup.exe /q\n");

  // Without the mode, list and its JSON say so.
  ASSERT_EQ(Make("--run setup.exe", &output), 0) << output;
  ASSERT_EQ(Tool("list", &output), 0) << output;
  EXPECT_EQ(output.find("Temporary folder"), std::string::npos) << output;
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " list --json " + ShellQuote(out) + json, &output), 0) << output;
  EXPECT_EQ(output, "False setup.exe\n");
}

TEST_F(PackagerTest, RefusedRunCommandsAndIconsLeaveNoOutput) {
  WriteFileBytes(dir + "/text.ico", "this is no icon at all");
  // Six header bytes and sixteen zero bytes, which make rejects as a cursor file rather than an
  // icon.
  std::string cursor = std::string("\0\0\2\0\1\0", 6) + std::string(16, '\0');
  WriteFileBytes(dir + "/cursor.ico", cursor);
  struct Case { std::string options; std::string sentence; };
  const Case cases[] = {
      {"--run '..\\setup.exe'",
       "the --run program of \"..\\setup.exe\" is not a path inside the destination folder"},
      {"--run 'C:\\Windows\\system32\\cmd.exe /c x'", "is not a path inside the destination folder"},
      {"--run '\\setup.exe'", "is not a path inside the destination folder"},
      {"--run ' setup.exe'", "is not a path inside the destination folder"},
      {"--run " + std::string(261, 'r'), "the --run text is 261 characters long; the self-extractor holds at most 260"},
      {"--icon " + ShellQuote(dir + "/text.ico"),
       dir + "/text.ico: is not an icon file (it does not start with an icon directory)"},
      {"--icon " + ShellQuote(dir + "/cursor.ico"), dir + "/cursor.ico: is a cursor file, not an icon file"},
      {"--icon " + ShellQuote(dir + "/none.ico"), dir + "/none.ico: the icon cannot be read"},
      {"--temp-mode", "--temp-mode needs --run: the program to start from the temporary folder"},
      {"--temp-mode --run ''", "--temp-mode needs --run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string output;
    // Each refusal exits with 1, prints a single line and leaves no output file.
    EXPECT_EQ(Make(c.options, &output), 1) << output;
    EXPECT_NE(output.find(c.sentence), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(FileExists(out));
  }
}

// The program of --run must be a file of the archive, found as Windows
// finds names; each refusal is one sentence naming the command and why.
TEST_F(PackagerTest, RunProgramMustBeAFileOfTheArchive) {
  // The archive is replaced with mixed-case names and a folder name holding a blank, so lookups of
  // the --run program must ignore case and accept either slash.
  WriteFileBytes(zip, zipfix::Zip({{"Setup.EXE", "MZ"}, {"docs/a.txt", "hello"}, {"My Tools/run me.exe", "MZ"}}));
  struct Case { std::string options; std::string sentence; };  // empty sentence: accepted
  const Case cases[] = {
      {"--run setup.exe", ""},
      {"--run 'SETUP.exe /q x'", ""},
      {"--run '\"My Tools\\run me.exe\" /q'", ""},
      {"--run '\"my tools/RUN ME.EXE\"'", ""},
      {"--temp-mode --wait --run 'docs\\A.TXT'", ""},
      {"--run notthere.exe",
       "the --run command \"notthere.exe\" starts \"notthere.exe\", which is not a file of the archive"},
      {"--run 'app/inst.exe /q'", "starts \"app/inst.exe\", which is not a file of the archive"},
      {"--run docs", "the --run command \"docs\" starts \"docs\", which is a folder of the archive, not a file"},
      {"--run '\"Docs\" x'", "starts \"Docs\", which is a folder of the archive, not a file"},
      {"--run 'My Tools/run me.exe /q'",
       "the --run command \"My Tools/run me.exe /q\" starts \"My\", which is not in the archive; the file "
       "\"My Tools/run me.exe\" is: a program whose name holds blanks must be quoted"},
      {"--temp-mode --run 'notthere.exe /q'", "starts \"notthere.exe\", which is not a file of the archive"},
      {"--temp-mode --run docs", "which is a folder of the archive, not a file"},
      {"--wait", "--wait needs --run: the command whose exit code the self-extractor passes on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The output is removed before each case so that FileExists shows only what this make
    // produced.
    std::filesystem::remove(out);
    std::string output;
    // An empty sentence marks a case that make must accept.
    if (c.sentence.empty()) {
      EXPECT_EQ(Make(c.options, &output), 0) << output;
      EXPECT_TRUE(FileExists(out));
      continue;
    }
    EXPECT_EQ(Make(c.options, &output), 1) << output;
    EXPECT_NE(output.find(c.sentence), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(FileExists(out));
  }
}

TEST_F(PackagerTest, WaitSetsItsFlag) {
  std::string output;
  ASSERT_EQ(Make("--wait --run setup.exe", &output), 0) << output;
  ASSERT_EQ(Tool("info", &output), 0) << output;
  EXPECT_NE(output.find("flags              0x00800828 SFX_CRC_SKIPS_HEADERS SFX_WAIT_FOR_COMMAND 0x00000028\n"),
            std::string::npos)
      << output;
}

// An icon file of two 4-bit images with the given first colour byte.
std::string TwoImageIcon(char shade) {
  // Little-endian writers for 16- and 32-bit values; u32 is built from two u16 halves.
  auto u16 = [](uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; };
  auto u32 = [&](uint32_t v) { return u16((uint16_t)v) + u16((uint16_t)(v >> 16)); };
  auto dib = [&](int size) {
    // Rows are padded to 32 bits; for 48 pixels the colour row is (192+31)/32*4 = 24 bytes and the
    // mask row is (48+31)/32*4 = 8 bytes.
    int colourRow = (size * 4 + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
    // A 40-byte header with the height doubled to cover the colour and mask planes, 4 bits per
    // pixel and an image size equal to rows times the row sum, followed by 64 palette bytes, then
    // colour rows filled with `shade`, then zero mask rows.
    return u32(40) + u32(size) + u32(2 * size) + u16(1) + u16(4) + u32(0) +
           u32(size * (colourRow + maskRow)) + u32(0) + u32(0) + u32(0) + u32(0) + std::string(64, '\x11') +
           std::string(size * colourRow, shade) + std::string(size * maskRow, '\0');
  };
  // Here big is 40+64+1152+384 = 1640 bytes and small is 40+64+288+96 = 488 bytes.
  std::string big = dib(48), small = dib(24);
  // The 6-byte directory (0, type 1, two images) is followed by two 16-byte entries, so the first
  // image starts at 6+32 = 38 and the second at 38+1640 = 1678.
  return u16(0) + u16(1) + u16(2) + std::string{48, 48, 16, 0} + u16(1) + u16(4) + u32((uint32_t)big.size()) +
         u32(6 + 32) + std::string{24, 24, 16, 0} + u16(1) + u16(4) + u32((uint32_t)small.size()) +
         u32(6 + 32 + (uint32_t)big.size()) + big + small;
}

TEST_F(PackagerTest, IconOutputCarriesExactlyTheGivenImagesUnderTheSelfCheck) {
  const std::string icon = dir + "/mine.ico";
  WriteFileBytes(icon, TwoImageIcon('\x42'));
  std::string output;
  ASSERT_EQ(Make("--icon " + ShellQuote(icon) + " --run setup.exe", &output), 0) << output;
  std::vector<IconImage> given, shown;
  std::string why;
  // The icon file is parsed with the same routine that make uses, so `given` is what make read
  // from the file.
  ASSERT_TRUE(ParseIconFile(Bytes(ReadFileBytes(icon)), &given, &why)) << why;
  std::string made = ReadFileBytes(out);
  // Icons are read back out of the finished program; width, bit count and raw data must match in
  // order.
  ASSERT_TRUE(ReadIcons(Bytes(made), &shown, &why)) << why;
  ASSERT_EQ(shown.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(shown[i].width, given[i].width);
    EXPECT_EQ(shown[i].bitCount, 4);
    EXPECT_TRUE(shown[i].data == given[i].data) << i;
  }
  EXPECT_EQ(Tool("verify", &output), 0) << output;
  // The archive must still test clean after the icon resources have been added.
  EXPECT_EQ(RunShellCapture("unzip -t " + ShellQuote(out), &output), 0) << output;

  // One changed colour byte of the new icon is noticed by the self-check.
  size_t at = made.find(std::string(48 * 24, '\x42'));
  ASSERT_NE(at, std::string::npos);
  // Offset 100 lies inside that 1152-byte run, so only one colour byte changes and verify must
  // then return 1.
  made[at + 100] = '\x43';
  WriteFileBytes(out, made);
  EXPECT_EQ(Tool("verify", &output), 1) << output;
}

}  // namespace
