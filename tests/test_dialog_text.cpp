// The main dialog's texts and decisions, the meter's split and the texts of
// Help and Run archiver, away from any window.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "codec/inflate.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"
#include "ui/launch.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

// Every test in this fixture formats text from the unpacked catalogue. The ASSERT in SetUp ends a
// test before any formatting if catalogueBlock is still null after EnsureCatalogue.
struct DialogTextTest : ::testing::Test {
  void SetUp() override {
    EnsureCatalogue();
    ASSERT_NE(catalogueBlock, nullptr);
  }
};

// Builds the expected sentence around a name, so each case only has to state which name the
// formatter chose.
std::string Intro(const std::string& name) {
  return "To unzip all files in " + name + " to the specified folder press the Unzip button.";
}

TEST_F(DialogTextTest, IntroNamesTheFileUpTo24Characters) {
  const std::string name24 = "abcdefghijklmnopqrst.exe";  // 24 characters
  const std::string name25 = "abcdefghijklmnopqrstu.exe";
  ASSERT_EQ(name24.size(), 24u);
  char out[INTRO_TEXT_BUFFER];
  FormatIntroText(out, ("C:\\dl\\" + name24).c_str());
  EXPECT_EQ(std::string(out), Intro(name24));
  FormatIntroText(out, ("C:\\dl\\" + name25).c_str());
  EXPECT_EQ(std::string(out), Intro("this self-extractor file"));
  FormatIntroText(out, "C:/dl/setup.exe");
  EXPECT_EQ(std::string(out), Intro("setup.exe"));
}

// Installer mode speaks of installing, with the same name rule.
TEST_F(DialogTextTest, InstallerIntroSpeaksOfInstalling) {
  char out[INTRO_TEXT_BUFFER];
  const char* tail = ", press the Unzip button.  Its files are unpacked into a temporary folder, where the setup "
                     "program is run.";
  FormatIntroText(out, "C:\\dl\\setup.exe", true);
  EXPECT_EQ(std::string(out), std::string("To install setup.exe") + tail);
  // A 25-character name is over the limit here too, so installer mode also falls back to the
  // generic phrase.
  FormatIntroText(out, ("C:\\dl\\" + std::string(25, 'n')).c_str(), true);
  EXPECT_EQ(std::string(out), std::string("To install this self-extractor file") + tail);
}

// Without SFX_SETUP_TITLE, the title is the fixed prefix plus the whole name, even at 200
// characters, and any caption is ignored. With the flag, the caption is the whole title, and
// "Setup" is used when the caption is empty.
TEST_F(DialogTextTest, TitleCarriesTheFullNameOrTheSetupCaption) {
  const std::string longName(200, 'n');
  struct Case { std::string path; uint32_t flags; const char* caption; std::string title; };
  const Case cases[] = {
      {"C:\\dl\\setup.exe", 0, "", "Tarvex Self-Extractor - setup.exe"},
      {"C:\\dl\\" + longName, 0, "", "Tarvex Self-Extractor - " + longName},
      {"C:\\dl\\setup.exe", 0, "My Caption", "Tarvex Self-Extractor - setup.exe"},
      {"C:\\dl\\setup.exe", SFX_SETUP_TITLE, "", "Setup"},
      {"C:\\dl\\setup.exe", SFX_SETUP_TITLE, "My Caption", "My Caption"},
  };
  for (const Case& c : cases) {
    char out[TITLE_BUFFER];
    FormatDialogTitle(out, c.path.c_str(), c.flags, c.caption);
    EXPECT_EQ(std::string(out), c.title) << c.path << " " << c.flags;
  }
}

// The threshold is 0x80000: 0x7FFFF waits and 0x80000 shows at once. The comparison is unsigned,
// so 0x80000000 and above count as large. SFX_SPANNED shows the meter at once even at offset 0,
// but SFX_SPANNED_EXE_VOLUMES alone does not.
TEST(MeterRules, ShownAtOnceForLargeOrSpannedArchives) {
  struct Case { uint32_t endRecord; uint32_t flags; bool atOnce; };
  const Case cases[] = {
      {0x7FFFF, 0, false},      {0x80000, 0, true},          {0x7FFFFFFF, 0, true},
      {0x80000000, 0, true},    {0xFFFFFFFF, 0, true},  // offsets are unsigned
      {0, SFX_SPANNED, true},   {0x100, SFX_SPANNED_EXE_VOLUMES, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeterShownAtOnce(c.endRecord, c.flags), c.atOnce) << std::hex << c.endRecord;
}

// The limit is totalSize / 3 in integer division. With 300 the limit is 100, so 99 shows and 100
// does not. With 2 the limit is 0, so even 0 bytes done is not below it. A zero total or an
// inactive run never shows. With 0xFFFFFFFF the limit is 1431655765, so 0 shows.
TEST(MeterRules, TimerShowsTheMeterOnlyInTheFirstThirdOfARun) {
  struct Case { uint32_t runActive, bytesDone, totalSize; bool show; };
  const Case cases[] = {
      {1, 99, 300, true},   {1, 100, 300, false}, {1, 0, 2, false},  // 2 / 3 is 0
      {1, 0, 0, false},     {0, 0, 300, false},   {1, 0, 0xFFFFFFFF, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeterWorthShowing(c.runActive, c.bytesDone, c.totalSize), c.show)
        << c.runActive << " " << c.bytesDone << "/" << c.totalSize;
}

// The done part is width * position / range, rounded down and capped at width. For example,
// 200*50/100 = 100 and 7*1/3 = 2. A position of 150 past a range of 100 is capped at 218, and a
// zero range gives 0.
TEST(MeterRules, DoneWidthSplitsTheBar) {
  struct Case { int width; unsigned range, position; int done; };
  const Case cases[] = {
      {218, 100, 0, 0},    {218, 100, 100, 218}, {218, 100, 150, 218},
      {218, 0, 50, 0},     {200, 100, 50, 100},  {7, 3, 1, 2},
      {218, 65535, 65535, 218},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeterDoneWidth(c.width, c.range, c.position), c.done)
        << c.width << " " << c.position << "/" << c.range;
}

TEST_F(DialogTextTest, HelpNamesTheWholeFileAndCutsOnlyPast240) {
  const std::string help =
      "\" button. Files will be unzipped to the folder specified in the \"Unzip To Folder\" field.";
  char out[HELP_TEXT_BUFFER];
  const std::string name40(40, 'h');
  FormatHelpText(out, ("C:\\dl\\" + name40).c_str());
  EXPECT_NE(std::string(out).find("To unzip all files in " + name40 + " press the \"Unzip" + help),
            std::string::npos);

  const std::string name250 = std::string(240, 'a') + std::string(10, 'b');
  FormatHelpText(out, ("C:\\" + name250).c_str());
  std::string text(out);
  EXPECT_NE(text.find(std::string(240, 'a') + " press the"), std::string::npos);
  // The first 'b' in the text is the one in "button", which proves that none of the name's ten
  // trailing 'b' characters survived the cut at 240.
  EXPECT_EQ(text.find('b'), text.find("button"));  // no 'b' of the name made it
  EXPECT_NE(text.find("PKUNZIP."), std::string::npos);  // the text's end is kept
  EXPECT_LT(text.size(), (size_t)HELP_TEXT_BUFFER);
}

// The program part is the value up to its first space, and the own path is then appended in
// quotes. SFX_SPANNED alone swaps the path's EXE ending for "zip". When SFX_SPANNED_EXE_VOLUMES is
// also set, the path is left as it is.
TEST(ArchiverCommand, ProgramThenTheQuotedOwnPath) {
  struct Case { const char* value; uint32_t flags; const char* command; };
  const Case cases[] = {
      {"C:\\PROGRA~1\\ARCH\\ARCH.EXE \"%1\"", 0, "C:\\PROGRA~1\\ARCH\\ARCH.EXE \"C:\\DL\\SETUP.EXE\""},
      {"C:\\ARCH.EXE", 0, "C:\\ARCH.EXE \"C:\\DL\\SETUP.EXE\""},
      {"C:\\ARCH.EXE", SFX_SPANNED, "C:\\ARCH.EXE \"C:\\DL\\SETUP.zip\""},
      {"C:\\ARCH.EXE", SFX_SPANNED | SFX_SPANNED_EXE_VOLUMES, "C:\\ARCH.EXE \"C:\\DL\\SETUP.EXE\""},
      {"C:\\ARCH.EXE", SFX_SPANNED_EXE_VOLUMES, "C:\\ARCH.EXE \"C:\\DL\\SETUP.EXE\""},
      {"\"C:\\Program Files\\arch.exe\" \"%1\"", 0, "\"C:\\Program \"C:\\DL\\SETUP.EXE\""},
  };
  for (const Case& c : cases) {
    char out[ARCHIVER_COMMAND_BUFFER];
    BuildArchiverCommand(out, c.value, "C:\\DL\\SETUP.EXE", c.flags);
    EXPECT_STREQ(out, c.command) << c.value << " " << c.flags;
  }
}

// The output is 260 + 2 + 260 + 1 = 523 characters: "EXE" is cut and "zip" is appended. The extra
// '#' bytes past ARCHIVER_COMMAND_BUFFER show whether anything was written beyond the buffer.
TEST(ArchiverCommand, LongestValueAndPathFitTheBuffer) {
  const std::string value(260, 'v');
  const std::string path = "C:\\" + std::string(253, 'p') + ".EXE";
  ASSERT_EQ(path.size(), 260u);
  char out[ARCHIVER_COMMAND_BUFFER + 16];
  for (char& c : out) c = '#';
  BuildArchiverCommand(out, value.c_str(), path.c_str(), SFX_SPANNED);
  EXPECT_EQ(std::string(out), value + " \"" + path.substr(0, 257) + "zip\"");
  EXPECT_EQ(out[ARCHIVER_COMMAND_BUFFER], '#');
}

// The program is joined to the folder with exactly one backslash, and '/' becomes '\'. A quoted
// program loses its quotes in program and regains them on the line. The arguments follow after a
// single space, so the doubled space in "bin/tool.exe  a b" collapses. An unterminated quote runs
// to the end of the command.
TEST(DoneCommand, ProgramIsAPathInsideTheDestinationQuotedOnTheCommandLine) {
  struct Case { const char* folder; const char* command; int result; const char* program; const char* line; };
  const Case cases[] = {
      {"C:\\out", "setup.exe", 0, "C:\\out\\setup.exe", "\"C:\\out\\setup.exe\""},
      {"C:\\out\\", "setup.exe /q /log x", 0, "C:\\out\\setup.exe",
       "\"C:\\out\\setup.exe\" /q /log x"},
      {"C:\\out", "bin/tool.exe  a b", 0, "C:\\out\\bin\\tool.exe", "\"C:\\out\\bin\\tool.exe\" a b"},
      {"C:\\my files", "\"my setup.exe\" \"x y\"", 0, "C:\\my files\\my setup.exe",
       "\"C:\\my files\\my setup.exe\" \"x y\""},
      {"C:\\out", "\"unterminated.exe", 0, "C:\\out\\unterminated.exe", "\"C:\\out\\unterminated.exe\""},
      // Anything that could reach outside the destination is refused.
      {"C:\\out", "", DONE_BAD_PROGRAM},
      {"C:\\out", " setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "\\setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "/setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "\\\\server\\share\\setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "D:\\setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "D:setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "..\\setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "bin/../../setup.exe", DONE_BAD_PROGRAM},
      {"C:\\out", "\"..\\my setup.exe\"", DONE_BAD_PROGRAM},
      {"C:\\out", "nul", DONE_BAD_PROGRAM},
      {"C:\\out", "set\"up.exe", DONE_BAD_PROGRAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    char program[DONE_PROGRAM_BUFFER] = "untouched";
    char line[DONE_COMMAND_LINE_BUFFER] = "untouched";
    EXPECT_EQ(BuildDoneCommand(c.folder, c.command, program, line), c.result);
    // On a refusal, only the return code is checked, not what was left in the buffers.
    if (c.result == 0) {
      EXPECT_STREQ(program, c.program);
      EXPECT_STREQ(line, c.line);
    }
  }
}

TEST(DoneCommand, PathOf260CharactersIsTakenOneMoreIsRefused) {
  const std::string folder = "C:\\" + std::string(200, 'f');  // 203 characters
  const std::string args(260, 'a');
  char program[DONE_PROGRAM_BUFFER];
  char line[DONE_COMMAND_LINE_BUFFER];
  const std::string fits(56, 'p');
  // The path is 203 + 1 + 56 = 260 characters and is accepted. The 260-character arguments are
  // kept whole on the line.
  ASSERT_EQ(BuildDoneCommand(folder.c_str(), (fits + " " + args).c_str(), program, line), 0);
  EXPECT_EQ(strlen(program), 260u);
  EXPECT_EQ(std::string(line), "\"" + folder + "\\" + fits + "\" " + args);
  // With 57 characters the path would be 261, which is refused as too long.
  EXPECT_EQ(BuildDoneCommand(folder.c_str(), std::string(57, 'p').c_str(), program, line),
            DONE_PATH_TOO_LONG);
  // The longest folder with the longest name stays inside the buffers.
  const std::string longest = "C:\\" + std::string(257, 'f');
  EXPECT_EQ(BuildDoneCommand(longest.c_str(), std::string(260, 'p').c_str(), program, line),
            DONE_PATH_TOO_LONG);
}

}  // namespace
