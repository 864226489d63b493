// The destination folder's rules: the default folder from the environment
// or the Windows folder, the unsupported-character test, the separators.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "builder/read/sfx_file.h"
#include "platform/host.h"
#include "startup/state.h"
#include "tests/support.h"
#include "ui/folder.h"

namespace {

// Each test starts the self-extractor on setup.exe in a fresh temporary folder. Drive C is mapped
// to that folder's c subfolder as a fixed drive, with WINDOWS made there, so any path on C: lands
// inside the test folder.
struct FolderTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    ResetHostLayer();
    dir = MakeTempDir();
    ASSERT_EQ(StartSfx(dir + "/setup.exe", zipfix::EndRecord(0, 0, 0)), 0u) << LastBoxText();
    HostMapDrive('C', dir + "/c", DRIVE_FIXED, nullptr);
    std::filesystem::create_directories(dir + "/c/WINDOWS");
  }
  // ReleaseSfx runs before the host layer is reset and the folder is removed, so nothing still
  // holds the folder's files.
  void TearDown() override {
    ReleaseSfx();
    ResetHostLayer();
    std::filesystem::remove_all(dir);
  }
  // The folder offered, or "(none)" with the buffer left as it was.
  std::string Offered() {
    char buffer[PATH_BUFFER];
    // Prefilling the buffer lets a false return that still wrote to the buffer be told apart from
    // one that left it alone.
    lstrcpyA(buffer, "untouched");
    bool found = DefaultUnzipFolder(buffer);
    if (!found) return std::string(buffer) == "untouched" ? "(none)" : "(none, but written)";
    return buffer;
  }
};

// The order is TMP, then TEMP, then the Windows folder plus TEMP. An empty TMP is skipped. TMP is
// not checked for existence, and relative or odd values are taken as they are. A trailing
// backslash is removed except on a drive root such as D:\.
TEST_F(FolderTest, DefaultFolderCandidates) {
  struct Case { const char* tmp; const char* temp; const char* windows; const char* offered; };
  const Case cases[] = {
      {"C:\\TMP\\", nullptr, nullptr, "C:\\TMP"},
      {"D:\\", nullptr, nullptr, "D:\\"},
      {"", "C:\\TEMP", nullptr, "C:\\TEMP"},
      {nullptr, "C:\\TEMP\\", nullptr, "C:\\TEMP"},
      {"C:\\does\\not\\exist", "C:\\TEMP", nullptr, "C:\\does\\not\\exist"},
      {"relative", nullptr, nullptr, "relative"},
      {"\\\\", nullptr, nullptr, "\\\\"},
      {nullptr, nullptr, "C:\\WINDOWS", "C:\\WINDOWS\\TEMP"},
      {nullptr, nullptr, "C:\\WINDOWS\\", "C:\\WINDOWS\\TEMP"},
      {nullptr, nullptr, nullptr, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tmp ? c.tmp : "-") + " " + (c.temp ? c.temp : "-") + " " +
                 (c.windows ? c.windows : "-"));
    // The environment is cleared for each case, so variables set by an earlier case cannot decide
    // a later one.
    HostClearEnv();
    if (c.tmp) HostSetEnv("TMP", c.tmp);
    if (c.temp) HostSetEnv("TEMP", c.temp);
    HostSetWindowsDirectory(c.windows);
    EXPECT_EQ(Offered(), c.offered);
  }
}

// The first call creates WINDOWS\TEMP on the mapped drive, and the second call finds it already
// there. A file named TEMP is refused, and so is an unmapped drive Q:. A drive root gives C:\TEMP,
// not C:\\TEMP.
TEST_F(FolderTest, WindowsTempIsCreatedWhenMissingAndRefusedWhenAFile) {
  HostSetWindowsDirectory("C:\\WINDOWS");
  EXPECT_EQ(Offered(), "C:\\WINDOWS\\TEMP");
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/c/WINDOWS/TEMP"));
  EXPECT_EQ(Offered(), "C:\\WINDOWS\\TEMP");  // found as a folder the second time

  std::filesystem::remove_all(dir + "/c/WINDOWS/TEMP");
  WriteFileBytes(dir + "/c/WINDOWS/TEMP", "a file named TEMP");
  EXPECT_EQ(Offered(), "(none)");

  // A Windows folder whose TEMP cannot be made: no drive behind it.
  HostSetWindowsDirectory("Q:\\WINDOWS");
  EXPECT_EQ(Offered(), "(none)");
  // The root of a drive as the Windows folder.
  HostSetWindowsDirectory("C:\\");
  EXPECT_EQ(Offered(), "C:\\TEMP");
}

// A 261-character value is skipped rather than cut, so the lookup falls through to TEMP. When both
// values are too long, nothing is offered.
TEST_F(FolderTest, EnvironmentValueTooLongForTheBufferIsPassedOver) {
  std::string fits = "C:\\" + std::string(257, 'f');   // 260 characters
  std::string tooLong = "C:\\" + std::string(258, 'f');  // 261
  HostSetEnv("TMP", tooLong.c_str());
  HostSetEnv("TEMP", fits.c_str());
  EXPECT_EQ(Offered(), fits);
  HostSetEnv("TEMP", tooLong.c_str());
  EXPECT_EQ(Offered(), "(none)");
  char buffer[PATH_BUFFER];
  lstrcpyA(buffer, "kept");
  EXPECT_FALSE(FolderFromEnvironment("TMP", buffer));
}

TEST_F(FolderTest, WindowsFolderTooLongForItsLimitIsPassedOver) {
  std::string windows = "C:\\" + std::string(247, 'w');  // 250 characters: does not fit 250
  HostSetWindowsDirectory(windows.c_str());
  EXPECT_EQ(Offered(), "(none)");
  // The 249-character folder is created under the mapped drive and accepted, and TEMP is appended
  // to it.
  windows.pop_back();
  std::filesystem::create_directories(dir + "/c/" + windows.substr(3));
  HostSetWindowsDirectory(windows.c_str());
  EXPECT_EQ(Offered(), windows + "\\TEMP");
}

// A "%NAME%" left after expansion is a variable that is not set: such a
// folder is refused rather than made under that name.
TEST(FolderVariables, ReferencesLeftAfterExpansionAreFound) {
  // Any two '%' signs with at least one character between them count as an unset variable, even
  // across spaces or backslashes, as in "% off\20%". An empty pair "%%" or a single '%' does not.
  struct Case { const char* path; bool unset; };
  const Case cases[] = {
      {"C:\\Program Files\\App", false}, {"%NOPE%\\app", true},  {"C:\\x\\%A%", true},
      {"C:\\100% sure", false},            {"C:\\100%%", false},    {"C:\\%%\\x", false},
      {"C:\\50% off\\20% more", true},   {"%", false},              {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesUnsetVariable(c.path), c.unset) << c.path;
}

// Under code page 932, a double-byte character whose second byte is 0x5C or 0x2F is refused, while
// an ordinary double-byte character passes. Under code page 0 the same bytes pass, because each
// one is read singly. A null path or an empty path is never refused.
TEST_F(FolderTest, UnsupportedCharacters) {
  const char dbcsBackslash[] = "C:\\\x83\x5C\\out";  // a double-byte character ending in 0x5C
  const char dbcsSlash[] = "C:\\\x81\x2F";
  const char dbcsPlain[] = "C:\\\x82\xA0\\out";
  struct Case { const char* path; unsigned codePage; bool refused; };
  const Case cases[] = {
      {nullptr, 932, false},        {"", 932, false},          {"C:\\plain/mixed\\", 932, false},
      {dbcsBackslash, 932, true},   {dbcsSlash, 932, true},    {dbcsPlain, 932, false},
      {dbcsBackslash, 0, false},    {dbcsSlash, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.path ? c.path : "(null)") << " cp " << c.codePage);
    HostSetCodePage(c.codePage);
    EXPECT_EQ(HasUnsupportedChars(c.path), c.refused);
  }
  // Such a value is not offered as the default folder either.
  HostSetCodePage(932);
  // The refused TMP value is passed over, and the lookup moves on to TEMP.
  HostSetEnv("TMP", dbcsBackslash);
  HostSetEnv("TEMP", "C:\\TEMP");
  EXPECT_EQ(Offered(), "C:\\TEMP");
}

// AppendBackslash adds '\' unless the path already ends in '\' or '/', and an empty path becomes
// "\". StripTrailingBackslash keeps a drive root, the two-character "a\", a doubled backslash and
// a trailing '/'. It removes the one '\' from "ab\".
TEST_F(FolderTest, TrailingSeparators) {
  struct Case { const char* path; const char* appended; const char* stripped; };
  const Case cases[] = {
      {"C:\\TEMP\\", "C:\\TEMP\\", "C:\\TEMP"}, {"C:\\TEMP", "C:\\TEMP\\", "C:\\TEMP"},
      {"C:\\", "C:\\", "C:\\"},                 {"C:/", "C:/", "C:/"},
      {"", "\\", ""},                           {"a\\", "a\\", "a\\"},
      {"ab\\", "ab\\", "ab"},                   {"x\\\\", "x\\\\", "x\\\\"},
      {"dir/", "dir/", "dir/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[PATH_BUFFER];
    lstrcpyA(buffer, c.path);
    AppendBackslash(buffer);
    EXPECT_STREQ(buffer, c.appended);
    lstrcpyA(buffer, c.path);
    StripTrailingBackslash(buffer);
    EXPECT_STREQ(buffer, c.stripped);
  }
}

}  // namespace
