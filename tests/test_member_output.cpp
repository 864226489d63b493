// Member output pieces: joining, folders along a path, drives, names,
// progress marks and the status text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "builder/read/sfx_file.h"
#include "extract/member_output.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "startup/state.h"
#include "tests/support.h"

using Tree = std::map<std::string, std::string>;

namespace {

struct MemberOutputTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    ResetHostLayer();
    dir = MakeTempDir();
    // When start-up fails, the message is in the last box, so the assertion prints it. Each test
    // begins with a self-extractor holding an empty archive so that the globals the output code
    // reads are set up.
    ASSERT_EQ(StartSfx(dir + "/setup.exe", zipfix::EndRecord(0, 0, 0)), 0u) << LastBoxText();
    // Start-up may show boxes, so they are cleared here; later checks of HostBoxesShown and
    // LastBoxText then see only what the test itself caused.
    HostResetBoxes();
    // Drive C is mapped to a folder under the temp dir, so paths such as "C:\\OUT" land in dir/c
    // and TreeOf can inspect them.
    HostMapDrive('C', dir + "/c", DRIVE_FIXED, nullptr);
    std::filesystem::create_directories(dir + "/c");
  }
  void TearDown() override {
    ReleaseSfx();
    ResetHostLayer();
    std::filesystem::remove_all(dir);
  }
};

// The cases show how the join works: separators become backslashes, and exactly one backslash goes
// between the folder and the name. A leading separator on the name is dropped, and an empty folder
// leaves the name relative. The result replaces memberName.
TEST_F(MemberOutputTest, JoinOutputPath) {
  struct Case { const char* folder; const char* name; const char* joined; };
  const Case cases[] = {
      {"C:\\OUT", "/docs/a.txt", "C:\\OUT\\docs\\a.txt"},
      {"C:\\OUT\\", "a.txt", "C:\\OUT\\a.txt"},
      {"C:\\OUT/", "a.txt", "C:\\OUT\\a.txt"},
      {"C:\\OUT", "\\x\\y.txt", "C:\\OUT\\x\\y.txt"},
      {"C:\\", "dir/f", "C:\\dir\\f"},
      {"", "docs/a.txt", "docs\\a.txt"},
      {"", "/a.txt", "a.txt"},  // never the current drive's root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    lstrcpyA(unzipFolder, c.folder);
    lstrcpyA(extractState.memberName, c.name);
    lstrcpyA(extractState.displayName, c.name);
    // Unwound gives 0 when the call returns normally, and UNWIND_FAILED when it stops after
    // showing an error box.
    EXPECT_EQ(Unwound([] { JoinOutputPath(); }), 0u);
    EXPECT_STREQ(extractState.memberName, c.joined);
  }
}

TEST_F(MemberOutputTest, JoinedPathLongerThanItsFieldIsRefused) {
  // "C:\\" plus 257 characters makes a 260-character folder, so the joined length is 261 plus the
  // name's length.
  std::string folder = "C:\\" + std::string(257, 'f');
  lstrcpyA(unzipFolder, folder.c_str());
  struct Case { size_t nameLength; uint32_t code; };
  // 260 + 1 + 1338 = 1599 fits the field of UTF-8 paths; one more does not.
  static_assert(MEMBER_NAME_BUFFER == 1600, "the field's size");
  // 260 + 1 + 1339 = 1600 characters leaves no byte for the NUL in a 1600-byte field, so only the
  // last case is refused.
  const Case cases[] = {{200, 0}, {1338, 0}, {1339, UNWIND_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    std::string name(c.nameLength, 'n');
    lstrcpyA(extractState.memberName, name.c_str());
    lstrcpyA(extractState.displayName, name.c_str());
    EXPECT_EQ(Unwound([] { JoinOutputPath(); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(std::string(extractState.memberName), folder + "\\" + name);
    } else {
      std::string full = "Output path too long for " + name + " - unzip operation cancelled.";
      // The box text is built in a MESSAGE_BUFFER field, so a long name cuts the sentence short
      // there instead of overflowing it.
      EXPECT_EQ(LastBoxText(), full.substr(0, MESSAGE_BUFFER - 1));
    }
  }
}

// Every folder before the last component is made, but not the drive root. TreeOf lists a folder as
// its path with a trailing slash and empty contents.
TEST_F(MemberOutputTest, FoldersAlongAFilePathButNotTheDrive) {
  lstrcpyA(extractState.memberName, "C:\\OUT\\docs\\deep\\a.txt");
  EXPECT_EQ(Unwound([] { CreateFoldersAlongPath(); }), 0u) << LastBoxText();
  EXPECT_EQ(TreeOf(dir + "/c"), (Tree{{"OUT/", ""}, {"OUT/docs/", ""}, {"OUT/docs/deep/", ""}}));
  // A file straight in a drive's root makes no folder at all.
  lstrcpyA(extractState.memberName, "C:\\top.txt");
  EXPECT_EQ(Unwound([] { CreateFoldersAlongPath(); }), 0u) << LastBoxText();
  // A root that already exists must not count as a failure, so no box may appear.
  EXPECT_TRUE(HostBoxesShown().empty());
}

// Here memberName holds the raw folder entry, not a joined path. CreateFoldersAlongPath joins it
// to unzipFolder itself. A name ending in a separator is treated wholly as folders, and a leading
// separator is dropped.
TEST_F(MemberOutputTest, FolderEntryIsJoinedAsStored) {
  struct Case { const char* folder; const char* entry; Tree tree; };
  const Case cases[] = {
      {"C:\\OUT", "docs/sub/", {{"OUT/", ""}, {"OUT/docs/", ""}, {"OUT/docs/sub/", ""}}},
      {"C:\\OUT\\", "/lead/", {{"OUT/", ""}, {"OUT/lead/", ""}}},
      {"C:\\OUT", "x\\", {{"OUT/", ""}, {"OUT/x/", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // OUT is removed before each case, so the tree shows only the folders that case made.
    std::filesystem::remove_all(dir + "/c/OUT");
    lstrcpyA(unzipFolder, c.folder);
    lstrcpyA(extractState.memberName, c.entry);
    EXPECT_EQ(Unwound([] { CreateFoldersAlongPath(); }), 0u) << LastBoxText();
    EXPECT_EQ(TreeOf(dir + "/c"), c.tree);
  }
}

// For a UNC destination the server and share are passed over as the root. Only "out" and "out\\x"
// are created inside the share's mapped folder.
TEST_F(MemberOutputTest, NetworkDestinationPassesOverServerAndShare) {
  HostMapShare("server", "share", dir + "/net");
  std::filesystem::create_directories(dir + "/net");
  lstrcpyA(unzipFolder, "\\\\server\\share\\out");
  lstrcpyA(extractState.memberName, "x/a.txt");
  lstrcpyA(extractState.displayName, "x/a.txt");
  EXPECT_EQ(Unwound([] {
              JoinOutputPath();
              CreateFoldersAlongPath();
            }),
            0u)
      << LastBoxText();
  EXPECT_STREQ(extractState.memberName, "\\\\server\\share\\out\\x\\a.txt");
  EXPECT_EQ(TreeOf(dir + "/net"), (Tree{{"out/", ""}, {"out/x/", ""}}));
}

// A destination in the "\\?\" form is taken as given: its root (the drive,
// or the server and share) is not made, and no part of it is taken for a
// server.
TEST_F(MemberOutputTest, DestinationInTheLongFormIsTakenAsGiven) {
  HostMapShare("server", "share", dir + "/net");
  HostMapDrive('Q', dir + "/q", DRIVE_FIXED, nullptr);
  struct Case { const char* folder; const char* root; };
  const Case cases[] = {
      {"\\\\?\\Q:\\out", "/q"},
      {"\\\\?\\UNC\\server\\share\\out", "/net"},
      {"\\\\?\\unc\\Server\\SHARE\\out", "/net"},
      {"\\\\server\\share\\out", "/net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    HostResetBoxes();
    std::filesystem::remove_all(dir + "/net");
    std::filesystem::remove_all(dir + "/q");
    std::filesystem::create_directories(dir + c.root);
    lstrcpyA(unzipFolder, c.folder);
    // This is cleared so that the previous case's value does not carry into this one.
    extractState.lastFolder[0] = 0;
    lstrcpyA(extractState.memberName, "x/y/a.txt");
    // Every folder creation is recorded while this is on. The three expected are out, out\\x and
    // out\\x\\y.
    HostRecordCreatedPaths(true);
    EXPECT_EQ(Unwound([] {
                JoinOutputPath();
                CreateFoldersAlongPath();
              }),
              0u)
        << LastBoxText();
    EXPECT_EQ(std::string(extractState.memberName), std::string(c.folder) + "\\x\\y\\a.txt");
    // Only the folders below the root were made.
    EXPECT_EQ(HostCreatedPaths().size(), 3u);
    // rfind(prefix, 0) == 0 is a starts-with test. Each made path lies under the root's "out", so
    // nothing at or above the root was created.
    for (const std::string& made : HostCreatedPaths()) EXPECT_EQ(made.rfind(dir + c.root + "/out", 0), 0u) << made;
    HostRecordCreatedPaths(false);
    EXPECT_EQ(TreeOf(dir + c.root), (Tree{{"out/", ""}, {"out/x/", ""}, {"out/x/y/", ""}}));
  }
}

// DRIVE_UNKNOWN and DRIVE_NO_ROOT_DIR count as no drive. Creating folders on such a drive stops
// with a box naming the letter. Removable and fixed drives pass.
TEST_F(MemberOutputTest, DriveWithNothingBehindItIsNamedByItsLetter) {
  struct Case { unsigned type; uint32_t code; };
  const Case cases[] = {{DRIVE_UNKNOWN, UNWIND_FAILED}, {DRIVE_NO_ROOT_DIR, UNWIND_FAILED},
                        {DRIVE_REMOVABLE, 0}, {DRIVE_FIXED, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    HostResetBoxes();
    HostMapDrive('Q', dir + "/q", c.type, nullptr);
    std::filesystem::create_directories(dir + "/q");
    lstrcpyA(extractState.memberName, "Q:\\x\\a.txt");
    EXPECT_EQ(DriveExists("Q:\\x"), c.code == 0);
    EXPECT_EQ(Unwound([] { CreateFoldersAlongPath(); }), c.code);
    if (c.code) EXPECT_EQ(LastBoxText(), "Drive Q is not a valid drive, unzip operation cancelled.");
  }
  // R was never mapped, so its drive type comes back as one of the refused ones.
  EXPECT_FALSE(DriveExists("R:\\"));  // never mapped
}

// The search for the last '/' or '\\' starts at index 1, so a separator at index 0 is never taken.
// "\\x" comes back whole, while "/a/b" gives "b". A trailing separator gives the empty string.
TEST_F(MemberOutputTest, BaseNameIsAfterTheLastSeparatorFromPositionOne) {
  struct Case { const char* path; const char* base; };
  const Case cases[] = {
      {"C:\\OUT\\a.txt", "a.txt"}, {"a.txt", "a.txt"}, {"dir/sub/", ""},
      {"\\x", "\\x"},              {"/a/b", "b"},       {"", ""},
      {"a/b\\c", "c"},
  };
  for (const Case& c : cases) EXPECT_STREQ(BaseName(c.path), c.base) << c.path;
}

// PathMissing returns false for an existing path. It sets *isFolder to 1 only for a folder, leaves
// it unchanged for a file (7 stays 7), and accepts nullptr. MakeFolder returns true on failure:
// when the folder already exists, or when the parent is a file.
TEST_F(MemberOutputTest, PathMissingAndMakeFolder) {
  WriteFileBytes(dir + "/c/file", "f");
  uint32_t isFolder = 7;
  EXPECT_FALSE(PathMissing("C:\\file", &isFolder));
  EXPECT_EQ(isFolder, 7u);
  EXPECT_FALSE(PathMissing("C:\\", &isFolder));
  EXPECT_EQ(isFolder, 1u);
  EXPECT_TRUE(PathMissing("C:\\none", nullptr));
  EXPECT_FALSE(PathMissing("C:\\file", nullptr));
  EXPECT_FALSE(MakeFolder("C:\\made"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/c/made"));
  EXPECT_TRUE(MakeFolder("C:\\made"));  // already there: CreateDirectoryA fails
  EXPECT_TRUE(MakeFolder("C:\\file\\below"));
}

// The status is "Unzipping " (10 characters) plus the base name. A 263-character name gives 273
// characters, with the NUL at index 273. Index 274 still holding 'z' shows that nothing was
// written past that point.
TEST_F(MemberOutputTest, UnzippingStatusNamesTheLastComponentWithinItsBuffer) {
  lstrcpyA(extractState.displayName, "C:\\OUT\\docs\\a.txt");
  char text[292];
  FormatUnzippingStatus(text);
  EXPECT_STREQ(text, "Unzipping a.txt");
  std::string longest(263, 'n');
  lstrcpyA(extractState.displayName, longest.c_str());
  std::memset(text, 'z', sizeof text);
  FormatUnzippingStatus(text);
  EXPECT_EQ(std::string(text), "Unzipping " + longest);
  EXPECT_EQ(text[274], 'z');  // 273 characters and a NUL at most
}

// Each flush writes IO_BUFFER_SIZE bytes, and the 70-flush total of 70 × 2048 shows that size is
// 2048. After 32 flushes bytesDone reaches 65536 and the mark moves. At 64 flushes it moves to
// 131072. The final 143360 never reaches 196608, so the mark moves twice.
TEST_F(MemberOutputTest, ProgressMarkMovesOncePerCrossing) {
  extractState.outputFile = _lcreat((dir + "/progress.bin").c_str(), 0);
  ASSERT_NE(extractState.outputFile, HFILE_ERROR);
  extractState.bytesDone = extractState.progressMark = 0;
  // The member's declared size is set to exactly what the 70 flushes write.
  outputLeft = 70u * 2048;  // the member's declared size
  std::vector<uint32_t> marks;
  for (int i = 0; i < 70; i++) {
    extractState.outputCursor = extractState.outputBuffer + IO_BUFFER_SIZE;
    extractState.outputCount = IO_BUFFER_SIZE;
    FlushOutputBuffer();
    EXPECT_EQ(extractState.outputCount, 0u);
    EXPECT_EQ(extractState.outputCursor, extractState.outputBuffer);
    // Only changes of the mark are recorded, so the vector lists each value once.
    if (marks.empty() || marks.back() != extractState.progressMark) marks.push_back(extractState.progressMark);
  }
  EXPECT_EQ(extractState.bytesDone, 70u * 2048);
  EXPECT_EQ(marks, (std::vector<uint32_t>{0, 65536, 131072}));
  _lclose(extractState.outputFile);
  extractState.outputFile = 0;
  EXPECT_EQ(std::filesystem::file_size(dir + "/progress.bin"), 70u * 2048);
}

// In memory mode a flush only zeroes the count. It writes nothing, and it leaves the cursor and
// bytesDone where they were.
TEST_F(MemberOutputTest, MemoryModeFlushOnlyResetsTheCount) {
  uint8_t block[16];
  extractState.memoryMode = 1;
  extractState.outputCursor = block + 5;
  extractState.outputCount = 5;
  extractState.bytesDone = 11;
  FlushOutputBuffer();
  extractState.memoryMode = 0;
  EXPECT_EQ(extractState.outputCount, 0u);
  EXPECT_EQ(extractState.outputCursor, block + 5);
  EXPECT_EQ(extractState.bytesDone, 11u);
}

// An empty member whose CRC field is not zero fails extraction with a box giving both values. The
// good member comes first, so it is written as an empty file before the failure.
TEST_F(MemberOutputTest, EmptyMemberMustCarryCrcZero) {
  std::string out = dir + "/out";
  zipfix::Member good{"empty.txt", ""};
  zipfix::Member bad{"claims-data.txt", ""};
  bad.crc = 1;
  // The fixture's empty self-extractor is released before one holding these two members is
  // started.
  ReleaseSfx();
  ASSERT_EQ(StartSfx(dir + "/setup.exe", zipfix::Zip({good, bad})), 0u);
  lstrcpyA(unzipFolder, out.c_str());
  EXPECT_EQ(RunExtraction(), (uint32_t)UNWIND_FAILED);
  EXPECT_NE(LastBoxText().find("Bad CRC 00000000 (should be 00000001)"), std::string::npos) << LastBoxText();
  EXPECT_EQ(ReadFileBytes(out + "/empty.txt"), "");
}

}  // namespace
