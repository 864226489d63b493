// Whole archives through RunExtraction on the host: the record walk, member
// output, stops and their codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/read/sfx_file.h"
#include "codec/crc32.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"

using zipfix::Member;
using Tree = std::map<std::string, std::string>;

namespace {

// Box text for a damaged record. Tests compare LastBoxText to it exactly, so its double space must
// stay. The cases below pair it with an unknown signature, a descriptor member whose header sizes
// are zero, and a flagged name that is not UTF-8.
const char kInvalidHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";
// Shown when a name passes 200 bytes in either a local or a central header. The embedded newlines
// are part of the expected text.
const char kNamesTooLong[] =
    "Zip contains filenames longer than are allowed by\nWindows. Tarvex Self-Extractor cannot process this\nZip file.";

// Builds exactly n bytes of compressible text. Each line carries the running length, so the lines
// differ from one another, and the last line is cut by resize. For example, Text(5) is "the q".
std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "the quick brown fox jumps over the lazy dog " + std::to_string(s.size()) + "\n";
  s.resize(n);
  return s;
}

// Adds nothing to ArchiveRunTest; the tests below use its Load, Run, out and dir.
struct WalkerTest : ArchiveRunTest {};

TEST_F(WalkerTest, StoredDeflatedFoldersEmptyAndNestedMembers) {
  // big is 70000 bytes, more than one 65536-byte output block. Both big and text are deflated
  // (method 8).
  std::string big = PseudoRandomBytes(70000), text = Text(10000);
  // Three parent folders are never listed as entries: docs/sub/, docs/sub/deep/ and back/. The
  // expected tree still holds them, so the walk must make a member's missing parents itself.
  Load(zipfix::Zip({
      {"docs/"},
      {"docs/a.txt", "hello"},
      {"docs/sub/deep/b.bin", big, 8},
      {"text.txt", text, 8},
      {"empty.txt", ""},
      {"empty-deflated.txt", "", 8},
      {"/lead.txt", "leading separator dropped"},
      {"back\\slash.txt", "backslash separators"},
      {"emptydir/"},
  }));
  // A run that succeeds returns 0 and shows no box.
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(HostBoxesShown().empty()) << LastBoxText();
  // Seven file members are counted; the folder entries docs/ and emptydir/ do not count. Both
  // empty members still count as written files.
  EXPECT_EQ(extractState.filesDone, 7u);
  // After the run, no run is marked active and no output file is left open.
  EXPECT_EQ(extractState.runActive, 0u);
  EXPECT_EQ(extractState.outputFile, 0);
  Tree expected = {
      {"docs/", ""},
      {"docs/a.txt", "hello"},
      {"docs/sub/", ""},
      {"docs/sub/deep/", ""},
      {"docs/sub/deep/b.bin", big},
      {"text.txt", text},
      {"empty.txt", ""},
      {"empty-deflated.txt", ""},
      {"lead.txt", "leading separator dropped"},
      {"back/", ""},
      {"back/slash.txt", "backslash separators"},
      {"emptydir/", ""},
  };
  EXPECT_EQ(TreeOf(out), expected);
}

// A run looks at its destination's drive once and at a folder only when
// the member before needed another one. What it learns holds for that run
// only: a second run makes the folders again when they have gone, and finds
// a drive that has gone.
TEST_F(WalkerTest, ASecondRunLooksAtTheDiskAgain) {
  // Q: is mapped onto a host folder as a fixed drive, so "Q:\dest" resolves to dir/q/dest.
  HostMapDrive('Q', dir + "/q", DRIVE_FIXED, nullptr);
  std::filesystem::create_directories(dir + "/q");
  // The order sub, sub, other, sub means sub's folder is looked at again after other/ has been
  // needed in between.
  Load(zipfix::Zip({{"sub/a.txt", "a"}, {"sub/b.txt", "b"}, {"other/c.txt", "c"}, {"sub/d.txt", "d"}}));
  lstrcpyA(unzipFolder, "Q:\\dest");
  const Tree expected = {{"sub/", ""},   {"sub/a.txt", "a"},   {"sub/b.txt", "b"},
                         {"other/", ""}, {"other/c.txt", "c"}, {"sub/d.txt", "d"}};
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(TreeOf(dir + "/q/dest"), expected);
  // The destination is removed between runs. If the second run reused what the first learned about
  // its folders, it would write into folders that no longer exist.
  std::filesystem::remove_all(dir + "/q/dest");
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(TreeOf(dir + "/q/dest"), expected);
  // The same letter is remapped as having no root. The third run must look at the drive afresh and
  // stop before writing anything.
  HostMapDrive('Q', dir + "/q", DRIVE_NO_ROOT_DIR, nullptr);
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Drive Q is not a valid drive, unzip operation cancelled.");
}

// A member goes out in 64 KB blocks and a last, shorter write; progress
// counts its whole 2048-byte pieces only, whatever the blocks.
TEST_F(WalkerTest, WritesGoOutInBlocksAndBytesDoneCountsWholePieces) {
  // In each case, bytesDone is the count of whole 2048-byte pieces. For 200000 bytes that is 97 ×
  // 2048 = 198656, and the writes are 3 × 65536 + 3392. A 5000-byte member counts 4096, a
  // 2047-byte one counts 0, and an empty member makes no write at all.
  struct Case { size_t size; uint16_t method; uint32_t bytesDone; std::vector<unsigned> writes; };
  const std::vector<Case> cases = {
      {4096, 0, 4096, {4096}},
      {100, 0, 0, {100}},
      {5000, 8, 4096, {5000}},
      {2047, 8, 0, {2047}},
      {0, 0, 0, {}},
      {131072, 8, 131072, {65536, 65536}},
      {200000, 0, 198656, {65536, 65536, 65536, 3392}},
      {200000, 8, 198656, {65536, 65536, 65536, 3392}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " method " + std::to_string(c.method));
    Load(zipfix::Zip({{"f.bin", PseudoRandomBytes(c.size), c.method}}));
    // Recording is switched on before each run so that HostTakeWriteSizes sees that run's writes.
    // The compressed form does not change the write sizes, as the method 0 and method 8 cases of
    // 200000 bytes show.
    HostRecordWriteSizes(true);
    EXPECT_EQ(Run(), 0u) << LastBoxText();
    EXPECT_EQ(HostTakeWriteSizes(), c.writes);
    EXPECT_EQ(extractState.bytesDone, c.bytesDone);
    EXPECT_EQ(ReadFileBytes(out + "/f.bin"), PseudoRandomBytes(c.size));
    // Every looping test here releases the loaded archive before the next case loads its own.
    ReleaseSfx();
  }
}

// Flag 8 says a data descriptor follows the data. kept.txt already exists and its overwrite is
// declined, so its data and descriptor are skipped without being written. after.txt coming out
// whole proves every descriptor was stepped over.
TEST_F(WalkerTest, DataDescriptorIsSkippedForWrittenSkippedAndFolderEntries) {
  Member folder{"d/"};
  folder.flags = 8;
  Member stored{"d/stored.txt", "stored with descriptor"};
  stored.flags = 8;
  Member deflated{"d/deflated.txt", Text(5000), 8};
  deflated.flags = 8;
  Member kept{"kept.txt", "new contents"};
  kept.flags = 8;
  WriteFileBytes(out + "/kept.txt", "old");
  Load(zipfix::Zip({folder, stored, deflated, kept, {"after.txt", "after"}}));
  HostScriptAnswers({IDNO});
  EXPECT_EQ(Run(), 0u);
  // Three files are counted: stored, deflated and after. The folder and the declined kept.txt do
  // not count.
  EXPECT_EQ(extractState.filesDone, 3u);
  EXPECT_EQ(ReadFileBytes(out + "/d/stored.txt"), "stored with descriptor");
  EXPECT_EQ(ReadFileBytes(out + "/d/deflated.txt"), Text(5000));
  EXPECT_EQ(ReadFileBytes(out + "/kept.txt"), "old");
  EXPECT_EQ(ReadFileBytes(out + "/after.txt"), "after");
}

// The header gives zero sizes and the real data follows. The walk therefore writes an empty file,
// whose CRC 0 matches CRC-32 of no bytes. It then reads the data's first bytes as the next
// signature and reports a damaged header.
TEST_F(WalkerTest, DescriptorWithZeroSizesInTheHeaderMeetsItsDataAsASignature) {
  Member m{"streamed.txt", "data known only afterwards"};
  m.flags = 8;
  m.crc = 0;
  m.compressedSize = 0;
  m.uncompressedSize = 0;
  Load(zipfix::Zip({m}));
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), kInvalidHeader);
  EXPECT_EQ(extractState.filesDone, 1u);
  EXPECT_TRUE(FileExists(out + "/streamed.txt"));
  EXPECT_EQ(ReadFileBytes(out + "/streamed.txt"), "");
}

TEST_F(WalkerTest, FolderEntryDataIsSkippedOnlyWhenItHasNoUncompressedSize) {
  Member withData{"a/"};
  // Setting only the payload gives compressed size 2 and uncompressed size 0. The two bytes must
  // be stepped over, or b/ would not be found as the next record.
  withData.payload = std::string("xy");  // compressed 2, uncompressed 0: skipped
  Member plain{"b/"};                    // both 0: nothing skipped
  Load(zipfix::Zip({withData, plain, {"b/c.txt", "c"}}));
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(TreeOf(out), (Tree{{"a/", ""}, {"b/", ""}, {"b/c.txt", "c"}}));
}

TEST_F(WalkerTest, FolderEntryWithHugeDataCountDoesNotWalkBackwards) {
  // A count that is negative as a signed seek would lead back to the
  // entry's own header and round again, or one byte back (0xFFFFFFFF as a
  // 2 GiB step and a step of 0x80000000); it must run off the end instead.
  const uint32_t counts[] = {0x80000000u, 0x80000001u, 0xFFFFFFE0u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (uint32_t count : counts) {
    SCOPED_TRACE(count);
    Member loop{"loop/"};
    loop.payload = std::string("");
    loop.compressedSize = count;
    Load(zipfix::Zip({loop}));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), ReadFailureText(9));
    // Without the release, the next count's archive would load on top of this one.
    ReleaseSfx();
  }
}

TEST_F(WalkerTest, NameLengthLimitHoldsInLocalAndCentralHeaders) {
  // A name of 196 + 4 = 200 bytes is the longest accepted; 201 bytes is refused.
  std::string name200 = std::string(196, 'n') + ".txt";
  std::string name201 = std::string(197, 'n') + ".txt";
  {
    Load(zipfix::Zip({{name200, "ok"}}));
    EXPECT_EQ(Run(), 0u) << LastBoxText();
    EXPECT_EQ(ReadFileBytes(out + "/" + name200), "ok");
    ReleaseSfx();
  }
  {
    // first.txt is still written, so the long name is caught at its own member, not by a scan
    // beforehand.
    Load(zipfix::Zip({{"first.txt", "1"}, {name201, "too long"}}));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), kNamesTooLong);
    EXPECT_EQ(ReadFileBytes(out + "/first.txt"), "1");
    EXPECT_FALSE(FileExists(out + "/" + name201));
    ReleaseSfx();
  }
  {
    // Only the central directory carries the long name.
    std::string locals = zipfix::LocalRecord({"a.txt", "a"});
    // The central record points at offset 0, the one local record. The end record gives one entry,
    // the central size, and the central directory's start just after the locals.
    std::string central = zipfix::CentralRecord({name201, "a"}, 0);
    Load(locals + central + zipfix::EndRecord(1, (uint32_t)central.size(), (uint32_t)locals.size()));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), kNamesTooLong);
    EXPECT_EQ(ReadFileBytes(out + "/a.txt"), "a");
  }
}

// For each case: the bytes loaded, the expected code, whether a.txt is written, and the box text.
// An empty box text means no box was shown.
TEST_F(WalkerTest, RecordSignaturesOfASingleArchive) {
  std::string zip = zipfix::Zip({{"a.txt", "a"}});
  struct Case { const char* what; std::string archive; uint32_t code; bool written; const char* box; };
  const Case cases[] = {
      {"PK00 before the first header is passed over", std::string("PK00") + zip, 0, true, ""},
      {"the spanning marker stops a single archive", std::string("PK\x07\x08", 4) + zip, 2, false, kInvalidHeader},
      {"unknown bytes stop the walk", std::string("JUNK") + zip, 2, false, kInvalidHeader},
      {"an end record first ends at once", zipfix::EndRecord(0, 0, 0), 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output is cleared so that the written check sees only this case's run.
    std::filesystem::remove_all(out);
    Load(c.archive);
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(LastBoxText(), c.box);
    EXPECT_EQ(FileExists(out + "/a.txt"), c.written);
    EXPECT_EQ(extractState.filesDone, c.written ? 1u : 0u);
    ReleaseSfx();
  }
}

// Each keep length cuts the archive at a known place. The fixed part of a local header is 30 bytes
// and the name "member.txt" is 10 bytes. A 22-byte end record without a comment puts it at
// zip.size() - 22.
TEST_F(WalkerTest, TruncatedArchivesReportTheReadSite) {
  Member m{"member.txt", Text(3000)};
  Member second{"second.txt", "2"};
  std::string local = zipfix::LocalRecord(m);
  std::string zip = zipfix::Zip({m, second});
  size_t secondLocal = local.size();
  size_t central = secondLocal + zipfix::LocalRecord(second).size();
  size_t end = zip.size() - 22;
  struct Case { const char* what; size_t keep; int site; };
  // The sites pair as follows: 9 is a signature, 4 a local header, 1 a name, 2 member data, 6 a
  // central header and 7 the end record. Keeping everything but the end record runs off the end
  // looking for a signature, which is site 9 again.
  const Case cases[] = {
      {"inside the first signature", 2, 9},
      {"inside the local header", 4 + 10, 4},
      {"inside the member name", 30 + 4, 1},
      {"inside the member data", 30 + 10 + 100, 2},
      {"inside the next signature", secondLocal + 3, 9},
      {"inside a central header", central + 4 + 20, 6},
      {"inside the end record", end + 4 + 10, 7},
      {"after the archive, no end record", zip.size() - 22, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(zip.substr(0, c.keep));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), ReadFailureText(c.site));
    // However the archive is cut, no output file is left open.
    EXPECT_EQ(extractState.outputFile, 0);
    ReleaseSfx();
  }
}

TEST_F(WalkerTest, CrcMismatchNamesThePathAndBothValues) {
  Member m{"bad.txt", "contents"};
  // The stored CRC is false, so the message carries the computed value in eight hex digits and
  // then the stored one.
  m.crc = 0x0000abcdu;
  Load(zipfix::Zip({{"good.txt", "g"}, m, {"after.txt", "a"}}));
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  char computed[16];
  snprintf(computed, sizeof computed, "%08x", zipfix::Crc("contents"));
  EXPECT_EQ(LastBoxText(), "ZIP damaged: file " + OutPath("bad.txt") + ": Bad CRC " + computed +
                               " (should be 0000abcd).  Possible cause: file transfer error.");
  // The damaged file is not left looking complete; the walk went no further.
  EXPECT_FALSE(FileExists(out + "/bad.txt"));
  EXPECT_EQ(ReadFileBytes(out + "/good.txt"), "g");
  EXPECT_FALSE(FileExists(out + "/after.txt"));
  // bad.txt is counted even though its file is removed: the count is two, good.txt and bad.txt.
  EXPECT_EQ(extractState.filesDone, 2u);
}

TEST_F(WalkerTest, DamagedDeflateDataIsCaughtByTheCrc) {
  Member m{"broken.bin", Text(4000), 8};
  std::string payload = zipfix::Deflate(m.data);
  // Half of the deflate stream is dropped. Only the appearance of "Bad CRC" is checked, not the
  // full message.
  payload.resize(payload.size() / 2);
  m.payload = payload;
  Load(zipfix::Zip({m}));
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_NE(LastBoxText().find("Bad CRC"), std::string::npos) << LastBoxText();
}

TEST_F(WalkerTest, UnsupportedMethodStopsOnlyWhenThereIsData) {
  Member withData{"m12.bin", "bzip2 data", 12};
  Member empty{"m12-empty.bin", "", 12};
  // The empty method-12 member comes first. It is written as an empty file, because no data means
  // nothing has to be decoded.
  Load(zipfix::Zip({empty, withData, {"after.txt", "a"}}));
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Unsupported compression method");
  EXPECT_EQ(ReadFileBytes(out + "/m12-empty.bin"), "");
  EXPECT_FALSE(FileExists(out + "/m12.bin"));
  EXPECT_FALSE(FileExists(out + "/after.txt"));
  // Only the empty member is counted; the run stops at m12.bin before after.txt.
  EXPECT_EQ(extractState.filesDone, 1u);
}

TEST_F(WalkerTest, OverwriteQuestionAnswers) {
  // IDYES replaces and counts all three members. IDNO keeps "old" but goes on, counting two.
  // IDCANCEL ends the run with UNWIND_CANCELLED after before.txt alone.
  struct Case { int answer; uint32_t code; const char* contents; uint32_t filesDone; bool after; };
  const Case cases[] = {
      {IDYES, 0, "new", 3, true},
      {IDNO, 0, "old", 2, true},
      {IDCANCEL, UNWIND_CANCELLED, "old", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::filesystem::remove_all(out);
    WriteFileBytes(out + "/sub/x.txt", "old");
    Load(zipfix::Zip({{"before.txt", "b"}, {"sub/x.txt", "new"}, {"after.txt", "a"}}));
    HostScriptAnswers({c.answer});
    EXPECT_EQ(Run(), c.code);
    // Exactly one question is asked in every case, and it uses the yes/no/cancel style.
    ASSERT_EQ(HostBoxesShown().size(), 1u);
    EXPECT_EQ(HostBoxesShown()[0].text, "File " + OutPath("sub/x.txt") + " already exists.  Overwrite file?");
    EXPECT_EQ(HostBoxesShown()[0].style, (unsigned)MB_YESNOCANCEL);
    EXPECT_EQ(ReadFileBytes(out + "/sub/x.txt"), c.contents);
    EXPECT_EQ(extractState.filesDone, c.filesDone);
    EXPECT_EQ(FileExists(out + "/after.txt"), c.after);
    ReleaseSfx();
  }
}

TEST_F(WalkerTest, OverwriteAllReplacesWithoutAskingAndASecondRunAsksAgain) {
  Load(zipfix::Zip({{"x.txt", "new"}, {"y.txt", "why"}}));
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(HostBoxesShown().empty());
  // Both files now exist. This run asks twice: no keeps x.txt and yes replaces y.txt, so one file
  // is counted.
  HostScriptAnswers({IDNO, IDYES});
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(HostBoxesShown().size(), 2u);
  EXPECT_EQ(extractState.filesDone, 1u);
  // Recorded boxes are cleared so that the emptiness check below sees only the third run.
  HostResetBoxes();
  WriteFileBytes(out + "/x.txt", "changed");
  // With overwriteAll set, the changed x.txt is replaced without a question.
  extractState.overwriteAll = 1;
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(HostBoxesShown().empty());
  EXPECT_EQ(ReadFileBytes(out + "/x.txt"), "new");
}

TEST_F(WalkerTest, SilentRunShowsNoBoxAndLogsWhatItWouldHaveShown) {
  Member damaged{"bad.txt", "contents"};
  damaged.crc = 0x0000abcdu;
  char computed[16];
  snprintf(computed, sizeof computed, "%08x", zipfix::Crc("contents"));
  // Each member's outcome is a line of the log; the question is not asked.
  const std::string kept = "Kept (exists, not overwritten): " + OutPath("x.txt") + "\r\n";
  const std::string replaced = "Replaced: " + OutPath("x.txt") + "\r\n";
  const std::string written = "Written: " + OutPath("y.txt") + "\r\n";
  const std::string badCrc = "ZIP damaged: file " + OutPath("bad.txt") + ": Bad CRC " + computed +
                             " (should be 0000abcd).  Possible cause: file transfer error.";
  struct Case {
    const char* name;
    std::vector<Member> members;
    // 0 keeps an existing file in silent mode, since no question can be asked; 1 replaces it.
    uint32_t overwriteAll;
    bool log;
    uint32_t code;
    const char* x;      // x.txt afterwards ("old" before the run)
    std::string logged;
  };
  const Case cases[] = {
      {"existing file kept", {{"x.txt", "new"}, {"y.txt", "why"}}, 0, true, 0, "old", kept + written},
      {"existing file replaced", {{"x.txt", "new"}, {"y.txt", "why"}}, 1, true, 0, "new", replaced + written},
      {"damaged member", {{"x.txt", "new"}, damaged, {"y.txt", "why"}}, 1, true, UNWIND_FAILED, "new",
       replaced + badCrc + "\r\n"},
      {"no log named", {{"x.txt", "new"}, damaged}, 0, false, UNWIND_FAILED, "old", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out);
    WriteFileBytes(out + "/x.txt", "old");
    std::string log = dir + "/run.log";
    std::filesystem::remove(log);
    Load(zipfix::Zip(c.members));
    silentMode = 1;
    if (c.log) lstrcpyA(logPath, log.c_str());
    extractState.overwriteAll = c.overwriteAll;
    EXPECT_EQ(Run(), c.code);
    EXPECT_TRUE(HostBoxesShown().empty()) << LastBoxText();
    EXPECT_EQ(ReadFileBytes(out + "/x.txt"), c.x);
    // y.txt follows x.txt in the cases where the run succeeds, and comes after the damaged member
    // where it fails. So it exists exactly when the run returned 0.
    EXPECT_EQ(FileExists(out + "/y.txt"), c.code == 0);
    // A missing log counts as empty text, which the "no log named" case expects.
    EXPECT_EQ(FileExists(log) ? ReadFileBytes(log) : "", c.logged);
    ReleaseSfx();
  }
}

TEST_F(WalkerTest, SilentLogIsAppendedToAndAnUnwritableOneIsNoFailure) {
  Member damaged{"bad.txt", "contents"};
  // A stored CRC of 1 cannot match "contents", so the run always stops at bad.txt.
  damaged.crc = 1;
  std::string log = dir + "/run.log";
  WriteFileBytes(log, "earlier\r\n");
  WriteFileBytes(out + "/x.txt", "old");
  Load(zipfix::Zip({{"x.txt", "new"}, damaged}));
  silentMode = 1;
  lstrcpyA(logPath, log.c_str());
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  std::string text = ReadFileBytes(log);
  // The earlier text remains at the start, so the log is added to, not replaced.
  EXPECT_EQ(text.substr(0, 9), "earlier\r\n");
  EXPECT_NE(text.find("\r\nKept (exists, not overwritten): "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_NE(text.find("\r\nZIP damaged: file "), std::string::npos) << text;

  // A log in a folder that does not exist: the run ends the same way.
  lstrcpyA(logPath, (dir + "/no/such/folder/run.log").c_str());
  // Without overwriteAll, x.txt would be kept as before. With it, the second run replaces x.txt
  // and then meets the damaged member again.
  extractState.overwriteAll = 1;  // past the files the first run left
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_TRUE(HostBoxesShown().empty());
}

TEST_F(WalkerTest, MemberTimesAreClampedField) {
  struct Case { uint16_t time, date; int y, mo, d, h, mi, s; };
  // T packs a DOS time as hour<<11 | minute<<5 | seconds/2, and D packs a date as (year-1980)<<9 |
  // month<<5 | day. For example, T(13,45,10) stands for 13:45:20.
  auto T = [](unsigned h, unsigned m, unsigned s2) { return (uint16_t)(h << 11 | m << 5 | s2); };
  auto D = [](unsigned y, unsigned m, unsigned d) { return (uint16_t)((y - 1980) << 9 | m << 5 | d); };
  // Out-of-range fields are clamped one by one. 24:60 and 31:63 become 23:59, and 31 or 30
  // two-second units become 58 s. Month and day 0 become 1, and month 15 becomes 12. 1999 and 2107
  // are inside the seven-bit year range of 1980 to 2107.
  const Case cases[] = {
      {T(13, 45, 10), D(2021, 6, 15), 2021, 6, 15, 13, 45, 20},
      {T(24, 60, 31), D(2021, 6, 15), 2021, 6, 15, 23, 59, 58},
      {T(31, 63, 30), D(2021, 6, 15), 2021, 6, 15, 23, 59, 58},
      {T(0, 0, 0), D(2000, 0, 0), 2000, 1, 1, 0, 0, 0},
      {T(8, 0, 0), D(1999, 15, 31), 1999, 12, 31, 8, 0, 0},
      {T(8, 0, 0), D(2107, 12, 31), 2107, 12, 31, 8, 0, 0},
  };
  std::vector<Member> members;
  // One member per case, named t0, t1 and so on, so each file's time can be checked against its
  // own case.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    Member m{"t" + std::to_string(i), "x"};
    m.modTime = cases[i].time;
    m.modDate = cases[i].date;
    members.push_back(m);
  }
  Load(zipfix::Zip(members));
  ASSERT_EQ(Run(), 0u) << LastBoxText();
  for (size_t i = 0; i < members.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    struct stat st;
    ASSERT_EQ(stat((out + "/t" + std::to_string(i)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, LocalSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s));
  }
}

TEST_F(WalkerTest, AbortAfterAWriteRemovesThePartialMember) {
  Load(zipfix::Zip({{"done.txt", "complete"}, {"big.bin", PseudoRandomBytes(200000)}, {"never.txt", "n"}}));
  // The pump runs at the end of done.txt and after each block of big.bin;
  // the abort is confirmed after big.bin's second block.
  HostSetAbortAfterWrites(2);
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(extractState.outputFile, 0);
  EXPECT_EQ(ReadFileBytes(out + "/done.txt"), "complete");
  // done.txt is 8 bytes and counts no whole piece. The two blocks of big.bin give 2 × 65536 =
  // 131072.
  EXPECT_EQ(extractState.bytesDone, 2u * OUTPUT_BLOCK_SIZE);
  EXPECT_FALSE(FileExists(out + "/big.bin"));
  EXPECT_FALSE(FileExists(out + "/never.txt"));
}

TEST_F(WalkerTest, ShortWriteStopsWithDiskFull) {
  Load(zipfix::Zip({{"big.bin", PseudoRandomBytes(5000)}}));
  // Writes fail after 3000 of the 5000 bytes. That short write is reported as a full disk, naming
  // the output path.
  HostFailWritesAfter(3000);
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Error writing to " + OutPath("big.bin") + ".  Possible cause: disk full.");
  EXPECT_EQ(extractState.outputFile, 0);
}

TEST_F(WalkerTest, OutputFileThatCannotBeCreatedStopsTheRun) {
  // overwriteAll skips the question, so the run reaches the file's creation and fails against the
  // folder.
  std::filesystem::create_directories(out + "/taken.txt");  // a folder in the way
  Load(zipfix::Zip({{"taken.txt", "t"}}));
  extractState.overwriteAll = 1;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Can't create output file: " + OutPath("taken.txt"));
}

TEST_F(WalkerTest, RunPutsBackTheUnwindPointInForceBefore) {
  static UnwindBuffer outer;
  UnwindBuffer* saved = unwindPoint;
  unwindPoint = &outer;
  Load(zipfix::Zip({{"a.txt", "a"}}));
  // unwindPoint is set again after each Load, so the value Run meets on entry is outer. The checks
  // then show it is back in place after both a success and a failure.
  unwindPoint = &outer;
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(unwindPoint, &outer);
  ReleaseSfx();
  // Four bytes that are no signature make the run fail at its first record.
  Load("JUNK");
  unwindPoint = &outer;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(unwindPoint, &outer);
  EXPECT_EQ(extractState.runActive, 0u);
  // The pointer in force before the test is restored so that later tests are not left pointing at
  // outer.
  unwindPoint = saved;
}

TEST_F(WalkerTest, SeekToTheFirstHeaderThatLandsElsewhereStops) {
  // 0xFFFFFFFF is also what a failed seek returns: it must not pass for the
  // offset asked for and start the walk wherever the file stood. Offsets
  // are unsigned, so 0x80000000 is reached, past this file's end.
  struct Case { uint32_t first; std::string box; };
  const Case cases[] = {
      {0xFFFFFFFFu, "I/O error on file.  Possible cause: file transfer error."},
      {0x80000000u, ReadFailureText(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Load(zipfix::Zip({{"a.txt", "a"}}));
    // The first header's offset is overridden after Load, so the run seeks to an offset the
    // archive does not match.
    sfxConfig.firstLocalHeader = c.first;
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), c.box);
    EXPECT_FALSE(FileExists(out + "/a.txt"));
    ReleaseSfx();
  }
}

// ---- names that lead out of the destination ----

TEST_F(WalkerTest, UnsafeNamesStopTheRunBeforeAnythingOfThemIsWritten) {
  // Every name here must be refused. Among them are parent steps, drive letters, UNC and rooted
  // prefixes, device names with or without extensions or trailing spaces, names with stream
  // colons, and the empty name.
  const char* names[] = {
      "../evil.txt",   "a/../../evil.txt", "a\\..\\..\\evil.txt", "..",           "../",
      ".. /evil.txt",  "... /evil.txt",    "C:evil.txt",         "C:\\evil.txt", "c:/evil/",
      "//server/x.txt", "\\\\server\\share\\x.txt", "/\\x.txt",  "CON",          "aux.txt",
      "dir/LPT1.log",  "nul/",             "Com9",               "prn .txt",     "dir/con/x.txt",
      "/C:/evil.txt",  "",
      // A colon past the drive position names a stream of the file before
      // it: its bytes would go into a hidden part of "notes" or "a.txt".
      "notes:v2.txt",  "dir/a.txt:hidden", "a/b:$DATA",
  };
  for (const char* bad : names) {
    SCOPED_TRACE(bad);
    std::filesystem::remove_all(dir + "/box");
    // The destination sits three levels below box. A name that climbed out by one or two levels
    // would still land inside box, where TreeOf would see it.
    std::string base = dir + "/box/in/deeper";
    std::string dest = base + "/out";
    Load(zipfix::Zip({{"good.txt", "g"}, {bad, "evil"}, {"after.txt", "a"}}));
    lstrcpyA(unzipFolder, dest.c_str());
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), std::string("Unsafe file name in archive: ") + bad + " - unzip operation cancelled.");
    // The run made only the destination's folders and good.txt. Neither the refused member nor
    // after.txt appears.
    EXPECT_EQ(TreeOf(dir + "/box"), (Tree{{"in/", ""}, {"in/deeper/", ""}, {"in/deeper/out/", ""},
                                          {"in/deeper/out/good.txt", "g"}}));
    EXPECT_EQ(extractState.filesDone, 1u);
    ReleaseSfx();
  }
}

TEST_F(WalkerTest, NamesThatOnlyLookLikeUnsafeOnesAreWritten) {
  // These only resemble unsafe names. A device name with extra characters (com00, LPT10, conx),
  // dots that do not make a whole ".." step, and a "." step are all allowed.
  const char* names[] = {"CONFIG.SYS", "com00", "LPT10", "a..b.txt", "..hidden", "dir./x", "conx/aux1.txt",
                         "./dot.txt"};
  std::vector<Member> members;
  for (const char* n : names) members.push_back({n, n});
  Load(zipfix::Zip(members));
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  // Each member's contents equal its name, so every file is checked at the path its name gives.
  for (const char* n : names) EXPECT_EQ(ReadFileBytes(out + "/" + n), n) << n;
}

TEST_F(WalkerTest, EmptyDestinationKeepsALeadingSeparatorMemberUnderTheCurrentFolder) {
  std::filesystem::create_directories(out);
  // An empty destination means the current folder, which is set to out here.
  std::filesystem::current_path(out);
  Load(zipfix::Zip({{"/rooted.txt", "r"}, {"/rooted-dir/"}}));
  lstrcpyA(unzipFolder, "");
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  // The leading separator is dropped, so the members are written under the current folder rather
  // than a root.
  EXPECT_EQ(TreeOf(out), (Tree{{"rooted.txt", "r"}, {"rooted-dir/", ""}}));
}

TEST_F(WalkerTest, OutputPathsPastTheOldLimitOfTheAnsiCallsUnpack) {
  // A 200-byte name under a destination of some hundred characters: an
  // output path of about 300, as unzip unpacks it.
  std::string dest = out + "/" + std::string(100 - out.size(), 'd');
  std::string deep = std::string(99, 'a') + "/" + std::string(100, 'b');
  ASSERT_EQ(deep.size(), 200u);
  Load(zipfix::Zip({{"short", "fits"}, {"a-name-of-twelve", "also fits"}, {deep, "deep"}}));
  lstrcpyA(unzipFolder, dest.c_str());
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(TreeOf(dest), (Tree{{"short", "fits"}, {"a-name-of-twelve", "also fits"},
                                {std::string(99, 'a') + "/", ""}, {deep, "deep"}}));
}

TEST_F(WalkerTest, FolderThatCannotBeCreatedIsNamedWithinTheMessageBuffer) {
  // The longest destination, ending in a file where a folder should be, and
  // a 200-byte folder entry below it: the text does not fit messageBuffer.
  std::string blocker = out + "/" + std::string(260 - out.size() - 1, 'x');
  ASSERT_EQ(blocker.size(), 260u);
  WriteFileBytes(blocker, "a file");
  std::string entry = std::string(199, 'g') + "/";
  Load(zipfix::Zip({{entry}}));
  lstrcpyA(unzipFolder, blocker.c_str());
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  // Every separator the walk along the path stepped on is a backslash by
  // then; the leading one it stepped over is not.
  std::string shown = blocker;
  // The loop starts at index 1, leaving the first character untouched.
  for (size_t i = 1; i < shown.size(); i++)
    if (shown[i] == '/') shown[i] = '\\';
  std::string full = "Could not create \"" + shown + "\\" + std::string(199, 'g') +
                     "\" - unzip operation cancelled.";
  ASSERT_GT(full.size(), (size_t)MESSAGE_BUFFER);
  // The box holds MESSAGE_BUFFER - 1 characters of the full text, the last place being kept for
  // the terminator.
  EXPECT_EQ(LastBoxText(), full.substr(0, MESSAGE_BUFFER - 1));
}

// ---- encrypted members, made by zip -e ----

struct EncryptedTest : WalkerTest {
  std::string Encrypted(const char* options) {
    std::string src = dir + "/src";
    WriteFileBytes(src + "/secret.txt", Text(3000));
    WriteFileBytes(src + "/small.txt", "tiny");
    std::string zip = dir + "/enc.zip";
    // Runs the system zip with password pw. "-9" deflates the members and "-0" stores them, so
    // both methods pass through decryption.
    std::string cmd = "cd '" + src + "' && zip -q " + options + " -e -P pw '" + zip + "' secret.txt small.txt";
    EXPECT_EQ(RunShell(cmd), 0);
    return ReadFileBytes(zip);
  }
};

// The encryption header's random bytes let one wrong password in 256 pass
// the one-byte check; this picks one that the first member's header refuses.
static std::string WrongPasswordFor(const std::string& zip) {
  for (char c = 'a'; c <= 'z'; c++) {
    // Only "pa" to "pz" are tried, skipping the right password. The two-character result fits the
    // eight-byte wrong buffer filled from it.
    std::string candidate = std::string("p") + c;
    if (candidate != "pw" && FirstEncryptedMemberRefuses(zip, candidate.c_str())) return candidate;
  }
  return "";
}

TEST_F(EncryptedTest, PasswordCases) {
  // The cases hold char pointers because extractState.password takes a char*. wrong is filled for
  // each archive, since every zip run draws new random header bytes.
  static char right[] = "pw", wrong[8] = "";
  struct Case { const char* options; char* password; uint32_t code; const char* box; };
  const Case cases[] = {
      {"-9", right, 0, ""},
      {"-0", right, 0, ""},
      {"-9", wrong, UNWIND_FAILED, "Incorrect password specified"},
      {"-9", nullptr, UNWIND_FAILED, "No password specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.password ? c.password : "(none)"));
    std::filesystem::remove_all(out);
    std::string zip = Encrypted(c.options);
    // The wrong password is chosen only after this case's archive exists, because a guess refused
    // by one archive's header may pass another's.
    if (c.password == wrong) {
      lstrcpyA(wrong, WrongPasswordFor(zip).c_str());
      ASSERT_NE(wrong[0], 0);
    }
    Load(zip);
    extractState.password = c.password;
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(LastBoxText(), c.box);
    if (c.code == 0) {
      EXPECT_EQ(ReadFileBytes(out + "/secret.txt"), Text(3000));
      EXPECT_EQ(ReadFileBytes(out + "/small.txt"), "tiny");
    } else {
      // The header check comes before the output file.
      EXPECT_FALSE(FileExists(out + "/secret.txt"));
    }
    ReleaseSfx();
  }
}

TEST_F(EncryptedTest, EncryptionHeaderCutShortIsReadSite14) {
  std::string zip = Encrypted("-9");
  // The first member's header is 30 bytes plus the name; keep 5 bytes of
  // its encryption header.
  size_t nameLength = (uint8_t)zip[26] | (uint8_t)zip[27] << 8;
  size_t extraLength = (uint8_t)zip[28] | (uint8_t)zip[29] << 8;
  Load(zip.substr(0, 30 + nameLength + extraLength + 5));
  static char pw[] = "pw";
  extractState.password = pw;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), ReadFailureText(14));
}

TEST_F(EncryptedTest, MemberTooShortForItsEncryptionHeaderIsReadSite14) {
  Member m{"short.bin", "abc"};
  // Flag 1 marks the member as encrypted. Its 5-byte payload is shorter than the encryption
  // header, so reading that header fails at site 14 and no file is made.
  m.flags = 1;
  m.payload = std::string("abcde");
  Load(zipfix::Zip({m, {"next.txt", "n"}}));
  static char pw[] = "pw";
  extractState.password = pw;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), ReadFailureText(14));
  EXPECT_FALSE(FileExists(out + "/short.bin"));
}

// ---- the same archive through unzip ----

TEST_F(WalkerTest, ExtractsTheSameTreeAsUnzip) {
  std::string src = dir + "/src";
  WriteFileBytes(src + "/readme.txt", Text(12345));
  WriteFileBytes(src + "/bin/data.bin", PseudoRandomBytes(100000));
  WriteFileBytes(src + "/bin/empty", "");
  WriteFileBytes(src + "/a/b/c/d.txt", Text(70000));
  std::filesystem::create_directories(src + "/emptydir");
  for (int i = 0; i < 20; i++) WriteFileBytes(src + "/many/f" + std::to_string(i), Text(i * 37));
  std::string zip = dir + "/t.zip";
  // zip -r of the whole source tree. unzip then unpacks the same archive into ref for comparison.
  ASSERT_EQ(RunShell("cd '" + src + "' && zip -q -r '" + zip + "' ."), 0);
  ASSERT_EQ(RunShell("unzip -q '" + zip + "' -d '" + dir + "/ref'"), 0);
  Load(ReadFileBytes(zip));
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  Tree ours = TreeOf(out), theirs = TreeOf(dir + "/ref");
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_TRUE(ours == theirs);
  // 24 files: readme, data.bin, empty, d.txt and the 20 in many. f0 is Text(0), an empty file, and
  // emptydir is a folder, which is not counted.
  EXPECT_EQ(extractState.filesDone, 24u);
}

// ---- names, attributes and times ----

const uint16_t kUtf8Flag = 0x0800;

// A member's folder is passed over only when it is, byte for byte, the one
// the member before needed. By the user's locale (lstrcmpA) the UTF-8 of
// "Á" and "Í" (C3 81, C3 8D) are equal under Windows-1252: their second
// bytes are unassigned there and weigh nothing.
TEST_F(WalkerTest, AFolderIsPassedOverOnlyWhenItIsTheLastOneByteForByte) {
  // Within each row, the folders differ only in a byte that the locale comparison ignores. If they
  // were compared that way, the second folder would be taken for the first and never made.
  const std::vector<std::vector<std::string>> cases = {
      {"\xC3\x81/a.txt", "\xC3\x8D/b.txt"},
      {"top/\xC3\x8F/a.txt", "top/\xC3\x90/b.txt", "top/\xC3\x9D/c.txt"},
      {"a\xC3\x81" "b/a.txt", "a\xC3\x8D" "b/b.txt"},
  };
  for (const std::vector<std::string>& names : cases) {
    SCOPED_TRACE(names[0]);
    std::filesystem::remove_all(out);
    std::vector<Member> members;
    Tree expected;
    for (const std::string& name : names) {
      Member m(name, "in " + name);
      // Same value as kUtf8Flag: the names are read as UTF-8.
      m.flags = 0x0800;
      members.push_back(m);
      expected[name] = "in " + name;
      // Adds every prefix ending in '/' to the expected tree, because each folder must appear.
      for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1))
        expected[name.substr(0, cut + 1)] = "";
    }
    Load(zipfix::Zip(members));
    EXPECT_EQ(Run(), 0u) << LastBoxText();
    EXPECT_EQ(TreeOf(out), expected);
  }
}

TEST_F(WalkerTest, FlaggedNamesAreUtf8AndOthersAnsi) {
  Member russian{"\xD0\x9F\xD1\x80\xD0\xB8/\xD0\xBC\xD0\xB8\xD1\x80.txt", "ru"};
  russian.flags = kUtf8Flag;
  Member emoji{"\xF0\x9F\x98\x80.txt", "outside the BMP"};
  emoji.flags = kUtf8Flag;
  // Unflagged bytes E9 and 80 are read in the ANSI code page, which is Windows-1252 here. They
  // come out on the host as the UTF-8 of é and €, which are C3 A9 and E2 82 AC.
  Member ansi{"caf\xE9 \x80.txt", "windows-1252"};  // no flag: the ANSI code page
  Load(zipfix::Zip({russian, emoji, ansi}));
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(TreeOf(out), (Tree{{"\xD0\x9F\xD1\x80\xD0\xB8/", ""},
                               {"\xD0\x9F\xD1\x80\xD0\xB8/\xD0\xBC\xD0\xB8\xD1\x80.txt", "ru"},
                               {"\xF0\x9F\x98\x80.txt", "outside the BMP"},
                               {"caf\xC3\xA9 \xE2\x82\xAC.txt", "windows-1252"}}));
}

TEST_F(WalkerTest, FlaggedNameThatIsNotUtf8IsADamagedHeader) {
  // Each name breaks UTF-8 in its own way. A lone E9 is a lead byte with no continuation, and
  // "cut" ends inside a three-byte sequence.
  const char* bad[] = {"caf\xE9.txt", "\xC0\xAF.txt" /* overlong '/' */, "\xED\xA0\x80.txt" /* surrogate */,
                       "\xF4\x90\x80\x80.txt" /* past U+10FFFF */, "cut\xE2\x82"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    Member m{name, "x"};
    m.flags = kUtf8Flag;
    Load(zipfix::Zip({{"before.txt", "b"}, m}));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), kInvalidHeader);
    // before.txt is written and the bad member is refused as a damaged header. Nothing of the bad
    // member is written.
    EXPECT_EQ(TreeOf(out), (Tree{{"before.txt", "b"}}));
    ReleaseSfx();
  }
}

TEST_F(WalkerTest, NameWithWildcardCharactersCountsAsExisting) {
  WriteFileBytes(out + "/what?.txt", "mine");
  WriteFileBytes(out + "/star*.txt", "mine too");
  Load(zipfix::Zip({{"what?.txt", "theirs"}, {"star*.txt", "theirs"}}));
  // Each name is taken literally, as one existing file each, so both questions are asked. The
  // first answer keeps what.txt's old contents and the second replaces star's.
  HostScriptAnswers({IDNO, IDYES});
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  ASSERT_EQ(HostBoxesShown().size(), 2u);
  EXPECT_EQ(HostBoxesShown()[0].text, "File " + OutPath("what?.txt") + " already exists.  Overwrite file?");
  EXPECT_EQ(ReadFileBytes(out + "/what?.txt"), "mine");
  EXPECT_EQ(ReadFileBytes(out + "/star*.txt"), "theirs");
}

bool OwnerCanWrite(const std::string& path) {
  struct stat st;
  // Tells whether the owner's write bit is set; false also when stat fails.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

time_t ModifiedAt(const std::string& path) {
  struct stat st;
  // Gives -1 when stat fails, so a missing file never matches an expected time.
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

TEST_F(WalkerTest, CentralDirectoryGivesReadOnlyBitsAndFolderTimesAfterTheFiles) {
  auto T = [](unsigned h, unsigned m) { return (uint16_t)(h << 11 | m << 5); };
  auto D = [](unsigned y, unsigned m, unsigned d) { return (uint16_t)((y - 1980) << 9 | m << 5 | d); };
  // The high byte of made-by names the host system: 0 for DOS and 3 for Unix. A Unix entry carries
  // its mode in the high 16 bits of the external attributes. DOS bit 0x01 means read-only, and
  // 0x06 means hidden and system.
  const uint16_t kDos = 20, kUnix = 3 << 8 | 20;
  struct Case { const char* name; uint16_t madeBy; uint32_t external; bool writable; };
  const Case cases[] = {
      {"dos-plain.txt", kDos, 0x20, true},
      {"dos-readonly.txt", kDos, 0x21, false},
      {"dos-hidden-system.txt", kDos, 0x06, true},
      {"unix-0444.txt", kUnix, 0100444u << 16, false},
      {"unix-0644.txt", kUnix, 0100644u << 16 | 1, true},  // the mode rules over the DOS bit
      {"unix-no-mode.txt", kUnix, 1, false},               // no mode: the DOS bit
      {"declined.txt", kDos, 0x01, true},                  // its overwrite was declined: left alone
  };
  Member folder{"dir/"};
  folder.modTime = T(10, 30);
  folder.modDate = D(2023, 8, 1);
  // A folder keeps write access despite this bit. Its time is checked after the files, because
  // writing files into it would otherwise move its time.
  folder.externalAttributes = 0x01;  // read-only is not given to a folder
  std::vector<Member> members{folder};
  for (const Case& c : cases) {
    Member m{c.name, c.name};
    m.madeBy = c.madeBy;
    m.externalAttributes = c.external;
    members.push_back(m);
  }
  WriteFileBytes(out + "/declined.txt", "mine");
  // The central directory names each local record by its offset in the file.
  Load(zipfix::Zip(members, zipfix::SFX_HEAD_SIZE));
  // The single answer declines declined.txt's overwrite, which is why its read-only bit is never
  // applied.
  HostScriptAnswers({IDNO});
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  for (const Case& c : cases) EXPECT_EQ(OwnerCanWrite(out + "/" + c.name), c.writable) << c.name;
  EXPECT_EQ(ReadFileBytes(out + "/declined.txt"), "mine");
  EXPECT_TRUE(OwnerCanWrite(out + "/dir"));
  EXPECT_EQ(ModifiedAt(out + "/dir"), LocalSeconds(2023, 8, 1, 10, 30, 0));
}

TEST_F(WalkerTest, ReadOnlyFileThatIsReplacedTakesTheMembersAttributes) {
  WriteFileBytes(out + "/was-read-only.txt", "old");
  // The file is made read-only before the run; replacing it must still succeed.
  ASSERT_EQ(chmod((out + "/was-read-only.txt").c_str(), 0444), 0);
  Member m{"was-read-only.txt", "new"};
  // 0x20 carries no read-only bit, so the replaced file ends up writable.
  m.externalAttributes = 0x20;
  Load(zipfix::Zip({m}, zipfix::SFX_HEAD_SIZE));
  HostScriptAnswers({IDYES});
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(ReadFileBytes(out + "/was-read-only.txt"), "new");
  EXPECT_TRUE(OwnerCanWrite(out + "/was-read-only.txt"));
}

// The DOS time is local time on its own date: summer and winter dates in a
// zone with daylight saving are an hour apart in their offsets.
TEST_F(WalkerTest, FileAndFolderTimesTakeTheOffsetOfTheirOwnDate) {
  std::string oldZone = getenv("TZ") ? getenv("TZ") : "";
  bool hadZone = getenv("TZ") != nullptr;
  // Berlin is on UTC+2 in summer and UTC+1 in winter. So 12:00 local on 15 July is 10:00 UTC, and
  // on 15 January it is 11:00 UTC.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  auto T = [](unsigned h, unsigned m) { return (uint16_t)(h << 11 | m << 5); };
  auto D = [](unsigned y, unsigned m, unsigned d) { return (uint16_t)((y - 1980) << 9 | m << 5 | d); };
  Member summer{"summer.txt", "s"}, winter{"winter.txt", "w"}, april{"april-31.txt", "a"}, folder{"dir/"};
  summer.modTime = winter.modTime = april.modTime = T(12, 0);
  folder.modTime = T(12, 0);
  summer.modDate = D(2024, 7, 15);
  winter.modDate = D(2024, 1, 15);
  // 31 April does not exist, so no time is set for this member.
  april.modDate = D(2024, 4, 31);
  folder.modDate = D(2024, 7, 16);
  Load(zipfix::Zip({folder, summer, winter, april, {"dir/in.txt", "i"}}, zipfix::SFX_HEAD_SIZE));
  // before and after bracket the run. The April file's time must fall between them, since it keeps
  // the time it was written.
  time_t before = time(nullptr);
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  time_t after = time(nullptr);
  EXPECT_EQ(ModifiedAt(out + "/summer.txt"), 1721037600);  // 2024-07-15 10:00 UTC
  EXPECT_EQ(ModifiedAt(out + "/winter.txt"), 1705316400);  // 2024-01-15 11:00 UTC
  EXPECT_EQ(ModifiedAt(out + "/dir"), 1721124000);         // 2024-07-16 10:00 UTC
  // A date that does not exist leaves the file the time of its writing.
  EXPECT_GE(ModifiedAt(out + "/april-31.txt"), before);
  EXPECT_LE(ModifiedAt(out + "/april-31.txt"), after);
  // The test's zone setting is undone, with tzset, so later tests see the zone they started with.
  if (hadZone)
    setenv("TZ", oldZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
