#include <gtest/gtest.h>

#include <string>

#include "codec/inflate.h"
#include "platform/host.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/startup.h"
#include "startup/state.h"
#include "tests/support.h"

namespace {

struct ErrorsTest : ::testing::Test {
  void SetUp() override {
    // The catalogue is unpacked through the decoder's window and buffers.
    ASSERT_TRUE(StartFreshProcess());
  }
  void TearDown() override { FreeRunResources(); }
};

TEST_F(ErrorsTest, FatalMessageShowsAnErrorBoxAndUnwindsFailed) {
  EXPECT_EQ(Unwound([] { HeaderCorrupt(); }), (uint32_t)UNWIND_FAILED);
  ASSERT_EQ(HostBoxesShown().size(), 1u);
  const HostBox& box = HostBoxesShown()[0];
  EXPECT_EQ(box.text,
            "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
  EXPECT_EQ(box.caption, "Tarvex Self-Extractor");
  EXPECT_EQ(box.style, (unsigned)MB_ICONERROR);
}

// -log FILE in a silent run: each sentence goes to the end of what the file
// holds, whoever else has it open, and a log that cannot be opened does not
// stop the run.
TEST_F(ErrorsTest, SilentLogAppendsAndNeverEmptiesTheFile) {
  struct Case {
    const char* what;
    const char* before;  // null: no such file
    bool heldByAnother;  // open for writing elsewhere, as by a shell's ">>"
    const char* log;     // the log's name under the test folder
    const char* after;   // null: no file there afterwards
  };
  const Case cases[] = {
      {"missing: made", nullptr, false, "a.log", "line one\r\n"},
      {"existing: kept and appended to", "old\r\n", false, "a.log", "old\r\nline one\r\n"},
      {"held open for writing by another", "old\r\n", true, "a.log", "old\r\nline one\r\n"},
      {"held open, and empty", "", true, "a.log", "line one\r\n"},
      {"in a folder that does not exist", nullptr, false, "none/a.log", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = MakeTempDir(), path = dir + "/" + c.log;
    if (c.before) WriteFileBytes(path, c.before);
    HostHoldOpenForWriting(c.heldByAnother ? path : "");
    lstrcpynA(logPath, path.c_str(), PATH_BUFFER);
    silentMode = 1;
    // The run goes on with the answer a silent run gives, log or not.
    EXPECT_EQ(AskUser(0, "line one", MB_YESNOCANCEL, IDNO), IDNO);
    silentMode = 0;
    logPath[0] = 0;
    HostHoldOpenForWriting("");
    if (c.after)
      EXPECT_EQ(ReadFileBytes(path), c.after);
    else
      EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(HostOpenHandles(), 0);
    RunShell("rm -rf " + ShellQuote(dir));
  }
  // A folder in the log's place: nothing written, nothing changed.
  std::string dir = MakeTempDir();
  lstrcpynA(logPath, dir.c_str(), PATH_BUFFER);
  silentMode = 1;
  EXPECT_EQ(AskUser(0, "line one", MB_OK, IDOK), IDOK);
  silentMode = 0;
  logPath[0] = 0;
  EXPECT_TRUE(TreeOf(dir).empty());
  RunShell("rm -rf " + ShellQuote(dir));
}

TEST_F(ErrorsTest, UnwindCarriesTheCode) {
  EXPECT_EQ(Unwound([] { UnwindRun(UNWIND_CANCELLED); }), (uint32_t)UNWIND_CANCELLED);
  EXPECT_TRUE(HostBoxesShown().empty());
}

TEST_F(ErrorsTest, AskOkCancelIsTrueOnlyForOk) {
  struct Case { int answer; bool warning; bool result; unsigned style; };
  const Case cases[] = {
      {IDOK, false, true, MB_OKCANCEL},
      {IDCANCEL, false, false, MB_OKCANCEL},
      {IDOK, true, true, MB_OKCANCEL | MB_ICONEXCLAMATION},
  };
  for (const Case& c : cases) {
    HostResetBoxes();
    HostScriptAnswers({c.answer});
    EXPECT_EQ(AskOkCancel("Insert the disk", c.warning), c.result);
    ASSERT_EQ(HostBoxesShown().size(), 1u);
    EXPECT_EQ(HostBoxesShown()[0].style, c.style);
  }
}

TEST_F(ErrorsTest, ReadFailureNamesTheOwnPathAndSite) {
  UnpackCatalogue();
  lstrcpyA(modulePath, "C:\\in\\setup.exe");
  EXPECT_EQ(Unwound([] { ReadFailure(9); }), (uint32_t)UNWIND_FAILED);
  ASSERT_EQ(HostBoxesShown().size(), 1u);
  EXPECT_EQ(HostBoxesShown()[0].text,
            "Error reading C:\\in\\setup.exe.  Possible cause: bad disk or file transfer error. <9>");
}

TEST_F(ErrorsTest, ReadFailureWithTheLongestPathStaysInsideMessageBuffer) {
  UnpackCatalogue();
  std::string path = "C:\\" + std::string(257, 'a');
  lstrcpyA(modulePath, path.c_str());
  EXPECT_EQ(Unwound([] { ReadFailure(14); }), (uint32_t)UNWIND_FAILED);
  ASSERT_EQ(HostBoxesShown().size(), 1u);
  const std::string& text = HostBoxesShown()[0].text;
  EXPECT_LT(text.size(), (size_t)MESSAGE_BUFFER);
  EXPECT_EQ(text.substr(text.size() - 5), " <14>");
  EXPECT_EQ(text.find(path), 14u);  // "Error reading " then the path
}

}  // namespace
