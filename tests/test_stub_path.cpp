// Where tarvex-sfx looks for its stub when none is given: beside itself
// first (a build tree), then under its install prefix; the path it returns
// is clean, and a missing stub reports every place tried.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "builder/image/stub_path.h"
#include "tests/support.h"

TEST(DefaultStub, BesideFirstThenUnderThePrefixElseNone) {
  struct Case {
    const char* name;
    bool beside, installed;
    const char* want;  // relative to the prefix; "" for none
  } cases[] = {
      {"both", true, true, "/bin/tarvex-stub.exe"},
      {"beside only", true, false, "/bin/tarvex-stub.exe"},
      {"installed only", false, true, "/share/tarvex/tarvex-stub.exe"},
      {"neither", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char resolved[4096];
    ASSERT_TRUE(realpath(MakeTempDir().c_str(), resolved));
    std::string prefix = resolved;
    std::string program = prefix + "/bin/tarvex-sfx";
    WriteFileBytes(program, "program");
    if (c.beside) WriteFileBytes(prefix + "/bin/tarvex-stub.exe", "beside");
    if (c.installed) WriteFileBytes(prefix + "/share/tarvex/tarvex-stub.exe", "installed");
    std::string tried;
    std::string found = FindDefaultStub(program, &tried);
    EXPECT_EQ(found, *c.want ? prefix + c.want : "");
    EXPECT_EQ(tried.find(prefix + "/bin/tarvex-stub.exe"), 0u) << tried;
    if (!c.beside) {
      EXPECT_NE(tried.find(prefix + "/bin/" + kInstalledStubFromBin), std::string::npos) << tried;
    }
  }
}

TEST(DefaultStub, AFolderOfThatNameIsNoStub) {
  char resolved[4096];
  ASSERT_TRUE(realpath(MakeTempDir().c_str(), resolved));
  std::string prefix = resolved;
  WriteFileBytes(prefix + "/bin/tarvex-stub.exe/x", "");
  WriteFileBytes(prefix + "/share/tarvex/tarvex-stub.exe", "installed");
  EXPECT_EQ(FindDefaultStub(prefix + "/bin/tarvex-sfx", nullptr), prefix + "/share/tarvex/tarvex-stub.exe");
}

TEST(DefaultStub, AProgramWithoutAFolderFindsNone) {
  std::string tried;
  EXPECT_EQ(FindDefaultStub("", &tried), "");
  EXPECT_EQ(tried, "nothing: the program's own path is unknown");
}
