// The made self-extractor as a file other tools see: the payload section's
// raw data ends after the string block and the archive runs to the end of the
// file, so a cut copy still loads and shows the program's own message; the PE
// checksum is the one Windows computes; ZIP tools, signing and spanning keep
// working; and the 4 GiB limit, tried on both sides with sparse files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/image/sfx_format.h"
#include "tests/support.h"

namespace {

const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kStub = kBin + "/tarvex-stub.exe";

struct Dir {
  std::string path = MakeTempDir();
  ~Dir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string Q(const std::string& s) { return ShellQuote(s); }

int Make(const std::string& out, const std::string& input, const std::string& options, std::string* output) {
  return RunShellCapture(Q(kSfx) + " make --stub " + Q(kStub) + " " + options + " -o " + Q(out) + " " + Q(input),
                         output);
}

uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

// Whether osslsigncode finds the PE checksum in the header of `path` valid
// ("PE checksum : value" and no warning), with its output. It leaves out an
// odd last byte, which the image-help routine counts as a word of its own;
// an odd-length file is judged by a copy with one zero byte appended, whose
// checksum is one more (the length) than the file's.
struct ChecksumReport {
  bool valid = false;
  std::string output;
};
ChecksumReport OsslChecksum(const std::string& path) {
  ChecksumReport r;
  std::string file = ReadFileBytes(path);
  uint32_t lfanew = 0, sum = 0;
  memcpy(&lfanew, &file[0x3C], 4);
  memcpy(&sum, &file[lfanew + 88], 4);
  char line[64];
  if (file.size() % 2 == 0) {
    RunShellCapture("osslsigncode verify -in " + Q(path), &r.output);
    snprintf(line, sizeof line, "PE checksum   : %08X\n", sum);
  } else {
    WriteFileBytes(path + ".even", file + '\0');
    RunShellCapture("osslsigncode verify -in " + Q(path + ".even"), &r.output);
    std::filesystem::remove(path + ".even");
    snprintf(line, sizeof line, "Calculated PE checksum: %08X\n", sum + 1);
  }
  r.valid = sum != 0 && r.output.find(line) != std::string::npos &&
            (file.size() % 2 || r.output.find("invalid PE checksum") == std::string::npos);
  return r;
}

struct Layout {
  PeImage pe;
  SfxConfigRecord record;
  uint64_t fileSize = 0;
};
Layout Read(const std::string& path) {
  Layout l;
  std::vector<uint8_t> head;
  std::string why;
  EXPECT_TRUE(ReadFileRange(path.c_str(), 0, HEADER_READ_SIZE, &head, &l.fileSize));
  EXPECT_TRUE(ParsePe(head, l.fileSize, &l.pe, &why)) << why;
  uint32_t at;
  EXPECT_TRUE(LocateRecord(path.c_str(), &at, &l.record, &why)) << why;
  return l;
}

class OutputFileTest : public ::testing::Test {
 protected:
  Dir dir;
  std::string zip = dir / "in.zip";
  void SetUp() override {
    // Members of odd sizes, a folder entry and a comment, so that nothing
    // comes out aligned by chance.
    std::filesystem::create_directories(dir / "in/sub");
    std::string numbers;
    for (int i = 1; i <= 7777; i++) numbers += std::to_string(i) + "\n";
    WriteFileBytes(dir / "in/sub/numbers.txt", numbers);
    WriteFileBytes(dir / "in/odd.txt", "seven b");
    WriteFileBytes(dir / "in/noise.bin", PseudoRandomBytes(50001));
    ASSERT_EQ(RunShell("cd " + Q(dir / "in") + " && zip -qr ../in.zip . && echo 'a comment' | zip -qz ../in.zip"), 0);
  }
};

TEST_F(OutputFileTest, PayloadSectionHoldsTheStringBlockAndTheArchiveRunsToTheEnd) {
  for (const char* options : {"--folder 'C:\\Tarvex'", "--check-headers --info 'an info text'", "--no-self-check"}) {
    SCOPED_TRACE(options);
    std::string out = dir / "setup.exe", text;
    ASSERT_EQ(Make(out, zip, options, &text), 0) << text;
    Layout l = Read(out);
    const PeSection& payload = l.pe.sections.back();
    EXPECT_STREQ(payload.name, "_tarvex_");
    uint32_t block = l.record.firstLocalHeader - l.record.stringBlockOffset;
    EXPECT_EQ(payload.rawOffset, l.record.stringBlockOffset);
    EXPECT_EQ(payload.virtualSize, block);
    EXPECT_EQ(payload.rawSize, (block + l.pe.fileAlignment - 1) / l.pe.fileAlignment * l.pe.fileAlignment);
    EXPECT_GT(l.fileSize, (uint64_t)payload.rawOffset + payload.rawSize + 600);

    // The end record and its comment end the file, which is of a length
    // signing needs no padding for.
    std::string f = ReadFileBytes(out);
    size_t end = l.record.endRecordOffset;
    ASSERT_EQ(f.compare(end, 4, std::string("PK\5\6", 4)), 0);
    uint16_t comment = (uint16_t)((uint8_t)f[end + 20] | (uint8_t)f[end + 21] << 8);
    EXPECT_EQ(end + 22 + comment, f.size());
    EXPECT_EQ(f.size() % 8, 0u);
    EXPECT_EQ(f.compare(end + 22, 9, "a comment"), 0);

    EXPECT_TRUE(OsslChecksum(out).valid) << OsslChecksum(out).output;

    EXPECT_EQ(RunShellCapture(Q(kSfx) + " verify " + Q(out), &text), 0) << text;
    EXPECT_EQ(RunShellCapture("unzip -tq " + Q(out), &text), 0) << text;
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
    EXPECT_EQ(RunShellCapture("7z t -tzip " + Q(out), &text), 0) << text;
    EXPECT_NE(text.find("Everything is Ok"), std::string::npos) << text;
    EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    EXPECT_EQ(RunShellCapture("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                              "sys.exit(z.testzip() is not None or len(z.namelist()) != 4)' " + Q(out), &text),
              0)
        << text;
  }
}

TEST_F(OutputFileTest, CutCopyStillLoadsAndFailsOnlyTheEndRecordProbe) {
  std::string out = dir / "setup.exe", cut = dir / "cut.exe", text;
  ASSERT_EQ(Make(out, zip, "", &text), 0) << text;
  std::string f = ReadFileBytes(out);
  WriteFileBytes(cut, f.substr(0, f.size() - 600));
  // The loader refuses a file whose sections' raw data it cannot read whole.
  Layout l = Read(cut);
  for (const PeSection& s : l.pe.sections) EXPECT_LE((uint64_t)s.rawOffset + s.rawSize, l.fileSize) << s.name;
  EXPECT_EQ(RunShellCapture(Q(kSfx) + " verify " + Q(cut), &text), 1);
  EXPECT_NE(text.find("the end-record probe failed"), std::string::npos) << text;
}

TEST_F(OutputFileTest, SignedOutputKeepsItsChecksAndItsArchive) {
  std::string out = dir / "setup.exe", signedOut = dir / "signed.exe", text;
  ASSERT_EQ(Make(out, zip, "", &text), 0) << text;
  ASSERT_EQ(RunShellCapture("cd " + Q(dir.path) +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Tarvex Test' "
                                "-keyout key.pem -out cert.pem 2>&1 && osslsigncode sign -certs cert.pem -key key.pem "
                                "-in setup.exe -out signed.exe",
                            &text),
            0)
      << text;
  EXPECT_EQ(RunShellCapture("osslsigncode verify -CAfile " + Q(dir / "cert.pem") + " -in " + Q(signedOut), &text), 0)
      << text;
  EXPECT_TRUE(OsslChecksum(signedOut).valid) << text;
  EXPECT_EQ(RunShellCapture(Q(kSfx) + " verify " + Q(signedOut), &text), 0) << text;
  EXPECT_EQ(RunShellCapture(Q(kSfx) + " extract " + Q(signedOut) + " -d " + Q(dir / "out"), &text), 0) << text;
  EXPECT_EQ(TreeOf(dir / "out"), TreeOf(dir / "in"));
}

// ---- the 4 GiB limit ----

// CRC-32 of n zero bytes, by doubling: the CRC of a run and of the same run
// again combine into the CRC of the run twice as long.
uint32_t CrcOfZeros(uint64_t n) {
  uLong result = crc32(0L, Z_NULL, 0);
  uint64_t have = 0;
  uLong run = crc32(0L, (const Bytef*)"\0", 1);  // one zero
  uint64_t runLength = 1;
  for (uint64_t rest = n; rest; rest >>= 1) {
    if (rest & 1) {
      result = have ? crc32_combine(result, run, (z_off_t)runLength) : run;
      have += runLength;
    }
    run = crc32_combine(run, run, (z_off_t)runLength);
    runLength *= 2;
  }
  return (uint32_t)result;
}

void Put16(std::string& s, uint32_t v) {
  s += (char)v;
  s += (char)(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}

// A stored ZIP whose one member is `n` zero bytes, written as a hole.
void WriteZeroZip(const std::string& path, uint32_t n) {
  const std::string name = "zeros.bin";
  uint32_t crc = CrcOfZeros(n);
  auto fields = [&](std::string& s) {
    Put16(s, 20);
    Put16(s, 0);  // flags
    Put16(s, 0);  // stored
    Put16(s, 0x6000);
    Put16(s, 0x5A21);
    Put32(s, crc);
    Put32(s, n);
    Put32(s, n);
    Put16(s, (uint16_t)name.size());
  };
  std::string local("PK\3\4", 4);
  fields(local);
  Put16(local, 0);
  local += name;
  std::string central("PK\1\2", 4);
  Put16(central, 20);
  fields(central);
  for (int i = 0; i < 4; i++) Put16(central, 0);  // extra, comment, disk, internal
  Put32(central, 0);                               // external attributes
  Put32(central, 0);                               // local header at 0
  central += name;
  uint64_t centralAt = local.size() + (uint64_t)n;
  std::string end("PK\5\6", 4);
  Put32(end, 0);
  Put16(end, 1);
  Put16(end, 1);
  Put32(end, (uint32_t)central.size());
  Put32(end, (uint32_t)centralAt);
  Put16(end, 0);
  std::string tail = central + end;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, local.data(), local.size(), 0), (ssize_t)local.size());
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), (off_t)centralAt), (ssize_t)tail.size());
  close(fd);
}

TEST(SizeLimit, JustUnderAndJustOver4GiB) {
  Dir dir;
  std::string text, zip = dir / "zeros.zip", out = dir / "big.exe";
  // The output's size for a small member, from which the sizes at the
  // limit follow: every byte more of the member is a byte more of output.
  const uint32_t small = 1000;
  WriteZeroZip(zip, small);
  ASSERT_EQ(Make(out, zip, "", &text), 0) << text;
  uint64_t smallOut = FileSize(out);
  uint64_t room = 0x100000000ull - smallOut;  // member bytes more that reach 4 GiB exactly

  struct Case {
    uint32_t member;
    bool made;
  };
  const Case cases[] = {
      {(uint32_t)(small + room - 8), true},  // the largest output, 4 GiB less 8 bytes
      {(uint32_t)(small + room), false},     // exactly 4 GiB
      {(uint32_t)(small + room + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    std::filesystem::remove(out);
    WriteZeroZip(zip, c.member);
    int status = Make(out, zip, "", &text);
    if (!c.made) {
      EXPECT_EQ(status, 1) << text;
      EXPECT_NE(text.find(zip + ": the self-extractor would be 4 GiB or larger"), std::string::npos) << text;
      EXPECT_FALSE(FileExists(out));
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "a temporary file is left";
      continue;
    }
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(FileSize(out), 0x100000000ull - 8);
    EXPECT_EQ(RunShellCapture(Q(kSfx) + " verify " + Q(out), &text), 0) << text;
    std::filesystem::remove(out);
  }
}

}  // namespace
