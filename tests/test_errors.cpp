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
