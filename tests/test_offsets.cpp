// Offsets as unsigned 32-bit values: seeks beyond 2 GiB in sparse files, the
// start-up checks and the walk of a self-extractor whose archive reaches past
// 2 GiB, and seek checks that a failed seek's HFILE_ERROR must not pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/read/sfx_file.h"
#include "extract/input_reader.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"

using zipfix::Member;

namespace {

const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded "
    "this file, try downloading again.";

// Writes `pieces` (offset, bytes) into a file of `size` bytes that holds
// nothing else: the rest stays a hole, so multi-gigabyte files cost nothing.
void WriteSparse(const std::string& path, uint64_t size, const std::vector<std::pair<uint64_t, std::string>>& pieces) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
  for (const auto& p : pieces)
    ASSERT_EQ(pwrite(fd, p.second.data(), p.second.size(), (off_t)p.first), (ssize_t)p.second.size());
  close(fd);
}

void SetU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

// Where the fixture head keeps its record.
enum { HEAD_RECORD = 64 };

struct OffsetsTest : ::testing::Test {
  std::string dir, sfx, out;
  void SetUp() override {
    ResetHostLayer();
    dir = MakeTempDir();
    sfx = dir + "/setup.exe";
    out = dir + "/out";
  }
  void TearDown() override {
    ReleaseSfx();
    ResetHostLayer();
    std::filesystem::remove_all(dir);
  }
  uint32_t Start() {
    std::string error;
    if (!LoadSfxRecord(sfx.c_str(), &error)) throw std::runtime_error(error);
    return RunSfxStartup();
  }
};

TEST_F(OffsetsTest, SeekToReachesEveryOffsetOfAFileJustUnder4GiB) {
  // Each marked offset holds its own number's low byte; landing anywhere
  // else reads a zero from the hole.
  const uint64_t size = 0xFFFFFFFFull;  // the longest file an unsigned offset can walk
  const uint32_t marks[] = {0, 0x12345, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000u, 0x80000001u,
                            0xC0000003u, 0xFFFFFFFEu};
  std::vector<std::pair<uint64_t, std::string>> pieces;
  for (uint32_t m : marks) pieces.push_back({m, std::string(1, (char)(0xA0 | (m & 0x0F)))});
  WriteSparse(sfx, size, pieces);

  HFILE f = _lopen(sfx.c_str(), OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  for (uint32_t m : marks) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(SeekTo(f, m));
    char c = 0;
    EXPECT_EQ(_lread(f, &c, 1), 1u);
    EXPECT_EQ((uint8_t)c, 0xA0 | (m & 0x0F));
  }
  // Past the end is a place a seek may go; the read there comes up empty.
  EXPECT_TRUE(SeekTo(f, 0x10));
  // 0xFFFFFFFF is the one offset a failed seek reports as well: never taken
  // for a success, and the position stays where it was.
  EXPECT_FALSE(SeekTo(f, 0xFFFFFFFFu));
  EXPECT_EQ((uint32_t)_llseek(f, 0, FILE_CURRENT), 0x10u);
  _lclose(f);
}

// A self-extractor whose one big member (a hole of `bigSize` bytes, passed
// over as a folder entry's data) puts the next member, the central directory
// and the end record beyond 2 GiB.
struct BigSfx {
  uint64_t fileSize;
  uint32_t endRecord;
};

BigSfx WriteBigSfx(const std::string& path, uint32_t bigSize, const std::string& afterData) {
  Member big{"big/"};
  big.payload = std::string();
  big.compressedSize = bigSize;
  big.uncompressedSize = 0;
  Member after{"after.txt", afterData};

  std::string head = zipfix::SfxHead();
  const uint32_t first = zipfix::SFX_HEAD_SIZE;
  std::string bigHeader = zipfix::LocalRecord(big);
  uint32_t afterAt = first + (uint32_t)bigHeader.size() + bigSize;
  std::string afterRecord = zipfix::LocalRecord(after);
  uint32_t centralAt = afterAt + (uint32_t)afterRecord.size();
  std::string central = zipfix::CentralRecord(big, first) + zipfix::CentralRecord(after, afterAt);
  uint32_t endAt = centralAt + (uint32_t)central.size();
  std::string tail = afterRecord + central + zipfix::EndRecord(2, (uint32_t)central.size(), centralAt);
  SetU32(head, HEAD_RECORD + 0x14, endAt);  // endRecordOffset: the probe looks there
  uint64_t size = (uint64_t)afterAt + tail.size();
  WriteSparse(path, size, {{0, head + bigHeader}, {afterAt, tail}});
  return {size, endAt};
}

TEST_F(OffsetsTest, ArchiveReachingPast2GiBStartsAndUnpacks) {
  const uint32_t sizes[] = {0x80000000u, 0xC0000000u, 0xFFFF0000u};
  for (uint32_t bigSize : sizes) {
    SCOPED_TRACE(bigSize);
    BigSfx f = WriteBigSfx(sfx, bigSize, "hello from beyond 2 GiB");
    ASSERT_GT(f.endRecord, 0x80000000u);
    ASSERT_EQ(Start(), 0u) << LastBoxText();
    lstrcpyA(unzipFolder, out.c_str());
    EXPECT_EQ(RunExtraction(), 0u) << LastBoxText();
    EXPECT_EQ(TreeOf(out), (std::map<std::string, std::string>{{"big/", ""}, {"after.txt", "hello from beyond 2 GiB"}}));
    ReleaseSfx();
    std::filesystem::remove_all(out);
  }
}

TEST_F(OffsetsTest, EndRecordProbeBeyond2GiBFindsATruncatedFile) {
  BigSfx f = WriteBigSfx(sfx, 0x90000000u, "x");
  ASSERT_EQ(truncate(sfx.c_str(), (off_t)(f.fileSize - 600)), 0);
  EXPECT_EQ(Start(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), kDamaged);
}

// Each check below is given the offset 0xFFFFFFFF with the file standing
// where a failed seek would leave it on a record that passes: only a check
// that takes HFILE_ERROR for the offset it asked for would let it through.
TEST_F(OffsetsTest, SeekChecksDoNotTakeAFailedSeekForTheOffset0xFFFFFFFF) {
  // An empty archive: the string block ends where the end record begins, so
  // reading the strings leaves the file on the end record's signature.
  std::string head = zipfix::SfxHead();
  const uint32_t strings = zipfix::SFX_HEAD_SIZE - 5;
  head.replace(strings, 5, std::string(5, '\0'));
  SetU32(head, HEAD_RECORD + 0x10, strings);
  SetU32(head, HEAD_RECORD + 0x14, 0xFFFFFFFFu);
  WriteFileBytes(sfx, head + zipfix::EndRecord(0, 0, zipfix::SFX_HEAD_SIZE));
  EXPECT_EQ(Start(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), kDamaged);

  // The entry check: e_lfanew 0xFFFFFFFF, and the recorded entry point is
  // what the bytes after the DOS header hold at the entry field's place.
  ReleaseSfx();
  head = zipfix::SfxHead();
  SetU32(head, 0x3C, 0xFFFFFFFFu);
  WriteFileBytes(sfx, head + zipfix::EndRecord(0, 0, zipfix::SFX_HEAD_SIZE));
  ASSERT_EQ(Start(), 0u) << LastBoxText();
  uint32_t planted = 0;
  std::string file = ReadFileBytes(sfx);
  memcpy(&planted, &file[64 + 0x28], 4);
  sfxConfig.entryPoint = planted;
  EXPECT_FALSE(CheckModuleEntry());
}

}  // namespace
