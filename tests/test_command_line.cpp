// The run driver's decisions that need no window: the command-line tail,
// "-info", AUTO/NOAUTO/SILENT with their folder, the log switch, the version
// test, the start-up box and the double-byte code pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/inflate.h"
#include "platform/host.h"
#include "startup/catalogue/catalogue.h"
#include "startup/command_line.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"

namespace {

// ParseSwitches writes the global extractState.autoMode and unzipFolder, so each test starts with
// both cleared.
struct SwitchesTest : ::testing::Test {
  void SetUp() override {
    // The keywords come from the catalogue, so it is unpacked once for the
    // whole file.
    EnsureCatalogue();
    ASSERT_NE(catalogueBlock, nullptr);
    extractState.autoMode = 0;
    unzipFolder[0] = 0;
  }
};

// The tail keeps the blank that follows the program name. A quoted name ends at its closing quote
// even with no blank after it, and an unclosed quote swallows the whole line, giving an empty
// tail.
TEST(CommandTail, StartsRightAfterTheProgramName) {
  struct Case { const char* line; const char* tail; };
  const Case cases[] = {
      {"\"C:\\dl\\setup.exe\" -auto D:\\out", " -auto D:\\out"},
      {"\"C:\\my dl\\setup.exe\"-auto", "-auto"},
      {"setup.exe /AUTO \"C:\\a b\"", "/AUTO \"C:\\a b\""},
      {"setup.exe  two", " two"},
      {"setup.exe", ""},
      {"\"C:\\a b\\setup.exe\"", ""},
      {"\"C:\\unterminated -auto", ""},
      {"\"\" -x", " -x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(CommandTail(c.line), c.tail) << c.line;
}

// "-info" is found as a plain substring, with no word boundary and no "/" form, and it matches
// only in lower case.
TEST(InfoSwitch, MatchesTheFiveBytesAnywhereAndOnlyInLowerCase) {
  struct Case { const char* tail; bool info; };
  const Case cases[] = {
      {" -info", true},   {"x-infox", true}, {"/auto -info", true}, {" -INFO", false},
      {" -Info", false},  {" -inf", false},  {" /info", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasInfoSwitch(c.tail), c.info) << c.tail;
}

TEST_F(SwitchesTest, AutoAndNoAutoWithTheirFolders) {
  struct Case {
    const char* tail;
    uint32_t autoBefore;
    const char* folderBefore;
    uint32_t autoAfter;
    const char* folderAfter;
  };
  // The folder is everything after the switch word's blank, so "-noauto" after a folder becomes
  // part of it. A missing closing quote still yields the folder. NOAUTO never takes a folder, and
  // a tail without a switch changes nothing.
  const Case cases[] = {
      {" -auto D:\\out", 0, "", 1, "D:\\out"},
      {"/AUTO \"C:\\my files\\out\"", 0, "", 1, "C:\\my files\\out"},
      {"/auto \"C:\\my files\\out", 0, "", 1, "C:\\my files\\out"},
      {"/Auto", 0, "C:\\payload", 1, "C:\\payload"},
      {" -auto   ", 0, "C:\\payload", 1, "C:\\payload"},
      {"-auto D:\\out -noauto", 0, "", 1, "D:\\out -noauto"},
      {" -noauto", 1, "C:\\payload", 0, "C:\\payload"},
      {" /NoAuto D:\\ignored", 1, "", 0, ""},
      // The switch word is upper-cased up to its first blank and AUTO is a
      // prefix: the rest of the word is the folder.
      {"-autorun", 0, "", 1, "RUN"},
      {"-auto1", 0, "", 1, "\x11"},
      // Only the first "-" or "/" counts, even inside a path.
      {"C:/tmp -auto", 0, "", 0, ""},
      {"-x -auto", 0, "", 0, ""},
      {"-aut", 1, "", 1, ""},
      {"-autx D:\\out", 0, "", 0, ""},
      {"no switch here", 1, "C:\\payload", 1, "C:\\payload"},
      {"", 0, "", 0, ""},
  };
  // ParseSwitches edits the tail in place, so each case is copied into a writable buffer first.
  for (const Case& c : cases) {
    char tail[128];
    lstrcpyA(tail, c.tail);
    extractState.autoMode = c.autoBefore;
    lstrcpyA(unzipFolder, c.folderBefore);
    ParseSwitches(tail);
    EXPECT_EQ(extractState.autoMode, c.autoAfter) << c.tail;
    EXPECT_STREQ(unzipFolder, c.folderAfter) << c.tail;
  }
}

// The switch word runs from the first "/" to the first blank, here "tmp/x". '/' (0x2F) becomes
// 0x0F, while the folder's "d:" keeps its case.
TEST_F(SwitchesTest, UpperCasesOnlyTheSwitchWordInPlace) {
  char tail[] = "C:/tmp/x -auto d:\\out";
  ParseSwitches(tail);
  EXPECT_STREQ(tail, "C:/TMP\x0FX -auto d:\\out");
}

// Quoted or not, a 300-character folder is cut to PATH_BUFFER - 1 characters, which leaves room
// for the terminating zero.
TEST_F(SwitchesTest, OverLongFolderIsCutToFit) {
  for (const char* opening : {"-auto ", "-auto \""}) {
    std::string folder(300, 'f');
    std::string tail = std::string(opening) + folder + "\"";
    char buffer[400];
    lstrcpyA(buffer, tail.c_str());
    unzipFolder[0] = 0;
    ParseSwitches(buffer);
    EXPECT_EQ(std::string(unzipFolder), std::string(PATH_BUFFER - 1, 'f')) << opening;
  }
}

// SILENT sets autoMode to 1 just as AUTO does. Without a folder it keeps the one already in
// unzipFolder.
TEST_F(SwitchesTest, SilentTakesItsFolderLikeAuto) {
  struct Case { const char* tail; const char* folderAfter; };
  const Case cases[] = {
      {" -silent D:\\out", "D:\\out"},
      {" /SILENT \"C:\\my files\\out\"", "C:\\my files\\out"},
      {" -Silent", "C:\\payload"},
  };
  for (const Case& c : cases) {
    char tail[128];
    lstrcpyA(tail, c.tail);
    extractState.autoMode = 0;
    lstrcpyA(unzipFolder, "C:\\payload");
    ParseSwitches(tail);
    EXPECT_EQ(extractState.autoMode, 1u) << c.tail;
    EXPECT_STREQ(unzipFolder, c.folderAfter) << c.tail;
  }
}

// Either the switch word, which is a prefix match like AUTO, or the SFX_SILENT flag makes the run
// silent. NOAUTO on the command line overrides the flag.
TEST(SilentSwitch, DecidedByTheSwitchWordOrTheFlag) {
  struct Case { const char* tail; uint32_t flags; bool silent; };
  const Case cases[] = {
      {" -silent", 0, true},
      {" /SILENT D:\\out", 0, true},
      {" -silentD:\\out", 0, true},
      {" -auto", 0, false},
      {"", 0, false},
      {"", SFX_SILENT, true},
      {" -auto D:\\out", SFX_SILENT, true},
      // The command line can still ask for the dialog.
      {" -noauto", SFX_SILENT, false},
      {" /NoAuto", SFX_SILENT | SFX_AUTO_UNZIP, false},
      // Only the first switch word counts, as for AUTO.
      {" -auto -silent", 0, false},
      {"C:/x -silent", 0, false},
      {" -sil", 0, false},
  };
  for (const Case& c : cases) {
    char tail[64];
    lstrcpyA(tail, c.tail);
    EXPECT_EQ(SilentRequested(tail, c.flags), c.silent) << c.tail << " " << std::hex << c.flags;
    EXPECT_STREQ(tail, c.tail);  // "-info" is looked for in it afterwards
  }
}

// The switch is matched in any case, only as a whole word outside double quotes. It is cut from
// the tail together with the blanks before it. An unquoted file name takes the rest of the line
// with its blanks, while a quoted one ends at its closing quote and whatever follows is dropped.
TEST(LogSwitch, TakesTheRestOfTheTailAsTheFile) {
  struct Case { const char* tail; const char* rest; const char* log; };
  const Case cases[] = {
      {" -silent D:\\out -log D:\\x.log", " -silent D:\\out", "D:\\x.log"},
      {" -auto /LOG \"C:\\my logs\\a.txt\" ignored", " -auto", "C:\\my logs\\a.txt"},
      {" -silent -Log   C:\\my logs\\a.txt", " -silent", "C:\\my logs\\a.txt"},
      {"-log x.log", "", "x.log"},
      {" -silent -log", " -silent", ""},
      // Last on the line: what follows is the file's.
      {" -log D:\\x.log -silent", "", "D:\\x.log -silent"},
      // Not a word of its own: left alone.
      {" -silent D:\\x-log", " -silent D:\\x-log", ""},
      {" -logs x", " -logs x", ""},
      {" -info", " -info", ""},
      // Inside double quotes it is a folder's text, not the switch.
      {" -auto \"C:\\a -log b\"", " -auto \"C:\\a -log b\"", ""},
      {" -silent \"D:\\x -log\" -log \"D:\\a b.log\"", " -silent \"D:\\x -log\"", "D:\\a b.log"},
      {" -auto \"C:\\q\" /log x \"y -log z\"", " -auto \"C:\\q\"", "x \"y -log z\""},
      {"\"-log\" x", "\"-log\" x", ""},
  };
  for (const Case& c : cases) {
    char tail[128];
    lstrcpyA(tail, c.tail);
    // logPath is global: it is cleared before each case and after the loop, so later tests find no
    // log set.
    logPath[0] = 0;
    TakeLogSwitch(tail);
    EXPECT_STREQ(tail, c.rest) << c.tail;
    EXPECT_STREQ(logPath, c.log) << c.tail;
  }
  logPath[0] = 0;
}

// The tail is longer than the fixed buffers used elsewhere, so a vector holds it. The name is cut
// to PATH_BUFFER - 1 characters.
TEST(LogSwitch, OverLongFileIsCutToFit) {
  std::string tail = " -silent -log " + std::string(300, 'g');
  std::vector<char> buffer(tail.begin(), tail.end());
  buffer.push_back(0);
  TakeLogSwitch(buffer.data());
  EXPECT_EQ(std::string(logPath), std::string(PATH_BUFFER - 1, 'g'));
  EXPECT_STREQ(buffer.data(), " -silent");
  logPath[0] = 0;
}

// Switches that may stand anywhere: -overwrite is taken out of the tail
// (with its blanks) before the switch word and AUTO's folder are read;
// help is only looked for.
TEST(FreeSwitches, OverwriteIsTakenOutAndHelpIsFound) {
  struct Case { const char* tail; bool overwrite; const char* rest; bool help; };
  // The switch goes out together with the blank before it: " /OVERWRITE x" becomes " x". Text
  // inside quotes or joined to other characters is left alone. Help is "/?", "-?" or "-HELP" as a
  // word of its own.
  const Case cases[] = {
      {" -overwrite -silent D:\\out", true, " -silent D:\\out", false},
      {" -silent D:\\out -OverWrite", true, " -silent D:\\out", false},
      {" /auto \"D:\\a -overwrite\" /OVERWRITE x", true, " /auto \"D:\\a -overwrite\" x", false},
      {"-overwrite", true, "", false},
      // Not a switch of its own: left where it is.
      {" -auto D:\\x-overwrite", false, " -auto D:\\x-overwrite", false},
      {" -overwrites", false, " -overwrites", false},
      {" -auto \"D:\\a -overwrite\"", false, " -auto \"D:\\a -overwrite\"", false},
      {" /?", false, " /?", true},
      {" -silent -HELP", false, " -silent -HELP", true},
      {" -auto D:\\out -? ", false, " -auto D:\\out -? ", true},
      {" -auto D:\\what?", false, " -auto D:\\what?", false},
      {" -auto D:\\/?x", false, " -auto D:\\/?x", false},
      {" -helpme", false, " -helpme", false},
      {" -auto \"D:\\a /?\"", false, " -auto \"D:\\a /?\"", false},
  };
  for (const Case& c : cases) {
    char tail[128];
    lstrcpyA(tail, c.tail);
    // TakeSwitch runs first, and HelpRequested then looks at the tail it left behind.
    EXPECT_EQ(TakeSwitch(tail, "OVERWRITE"), c.overwrite) << c.tail;
    EXPECT_STREQ(tail, c.rest) << c.tail;
    EXPECT_EQ(HelpRequested(tail), c.help) << c.tail;
  }
}

// With -overwrite taken out, the folder ends at "dir". Left in, it would have joined the folder,
// as "-noauto" does in the AUTO cases.
TEST_F(SwitchesTest, OverwriteTakenOutLeavesAutoItsFolder) {
  char tail[] = " -auto D:\\out dir -overwrite";
  ASSERT_TRUE(TakeSwitch(tail, "OVERWRITE"));
  ParseSwitches(tail);
  EXPECT_EQ(extractState.autoMode, 1u);
  EXPECT_STREQ(unzipFolder, "D:\\out dir");
}

TEST(VersionTest, RefusesOldWindows95FamilyAndGivesTheShellFromVersion4) {
  struct Case { DWORD version; int verdict; };
  // The low byte is the major version and the high bit marks the 95 family, as GetVersion packs
  // them. The 95 family below version 4 is refused, NT 3 runs with the old shell, and version 4
  // and later get the new one.
  const Case cases[] = {
      {0xC0000004, VERSION_NEW_SHELL},  // Windows 95
      {0xC0000A04, VERSION_NEW_SHELL},  // Windows 98
      {0x80000A03, VERSION_REFUSED},    // Win32s on Windows 3.1
      {0x80000003, VERSION_REFUSED},
      {0x04213303, VERSION_OLD_SHELL},  // NT 3.51: runs, no Browse
      {0x05650004, VERSION_NEW_SHELL},  // NT 4
      {0x0A280105, VERSION_NEW_SHELL},  // XP
      {0x23F00206, VERSION_NEW_SHELL},  // 8
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowsVersionVerdict(c.version), c.verdict) << std::hex << c.version;
}

TEST(StartupBox, ButtonsFollowAskAndOkCancelAlwaysTaskModal) {
  struct Case { uint32_t flags; UINT style; };
  // SFX_STARTUP_ASK alone gives Yes/No, and with SFX_STARTUP_OKCANCEL it gives OK/Cancel. OKCANCEL
  // without ASK changes nothing, and the extra bits in the last case leave Yes/No.
  const Case cases[] = {
      {0, MB_OK | MB_TASKMODAL},
      {SFX_STARTUP_ASK, MB_YESNO | MB_TASKMODAL},
      {SFX_STARTUP_ASK | SFX_STARTUP_OKCANCEL, MB_OKCANCEL | MB_TASKMODAL},
      {SFX_STARTUP_OKCANCEL, MB_OK | MB_TASKMODAL},
      {0x0000082A | SFX_STARTUP_ASK, MB_YESNO | MB_TASKMODAL},
  };
  for (const Case& c : cases) EXPECT_EQ(StartupBoxStyle(c.flags), c.style) << std::hex << c.flags;
}

// The custom caption needs both the flag and non-empty text. Otherwise the default caption is
// used.
TEST(StartupBox, CustomCaptionOnlyWithItsFlagAndText) {
  EXPECT_STREQ(StartupBoxCaption(SFX_CUSTOM_CAPTION, "My Setup"), "My Setup");
  EXPECT_STREQ(StartupBoxCaption(SFX_CUSTOM_CAPTION, ""), "Tarvex Self-Extractor");
  EXPECT_STREQ(StartupBoxCaption(0, "My Setup"), "Tarvex Self-Extractor");
}

// Only the five listed pages count as double-byte. The others, 65001 among them, do not.
TEST(CodePages, DoubleByteFontForTheFiveAsianPages) {
  for (UINT page : {874u, 932u, 936u, 949u, 950u}) EXPECT_TRUE(IsDoubleByteCodePage(page)) << page;
  for (UINT page : {437u, 850u, 1250u, 1252u, 65001u}) EXPECT_FALSE(IsDoubleByteCodePage(page)) << page;
}

}  // namespace
