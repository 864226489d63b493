// tarvex-sfx make for real use: folders as input, archives of other tools
// put into the form the self-extractor walks, --password, reproducible
// output, the command line, progress on a terminal, and signed output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/archive/archive_writer.h"
#include "builder/archive/sha256.h"
#include "builder/archive/zip_crypt.h"
#include "builder/input/folder_input.h"
#include "builder/make.h"
#include "codec/crc32.h"
#include "codec/decrypt.h"
#include "startup/layout.h"
#include "tests/support.h"

namespace {

const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kStub = kBin + "/tarvex-stub.exe";
const std::string kRecordSig("\x4B\x51\x56\x01\x73\x66\x78\x02", 8);

struct Dir {
  std::string path = MakeTempDir();
  ~Dir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

uint32_t U32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 | (uint32_t)(uint8_t)s[at + 2] << 16 |
         (uint32_t)(uint8_t)s[at + 3] << 24;
}
uint16_t U16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

// Sets a file's or folder's modification time.
void SetTime(const std::string& path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

uint16_t DosTime(int hour, int minute, int second) { return (uint16_t)(hour << 11 | minute << 5 | second / 2); }
uint16_t DosDate(int year, int month, int day) { return (uint16_t)((year - 1980) << 9 | month << 5 | day); }

// Incompressible bytes from a fixed seed.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed | 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = (char)(x >> 24);
  }
  return s;
}

std::string Repeat(const std::string& s, int times) {
  std::string r;
  for (int i = 0; i < times; i++) r += s;
  return r;
}

std::string Bytes256() {
  std::string s;
  for (int i = 0; i < 256; i++) s += (char)i;
  return s;
}

std::string Lines(int count) {
  std::string s;
  for (int i = 0; i < count; i++) s += "line " + std::to_string(i) + " of the sample text\n";
  return s;
}

// Runs tarvex-sfx make with the built stub; the exit status.
int Make(const std::string& args, std::string* output) {
  return RunShellCapture(ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " " + args, output);
}

// ---- the archive as the self-extractor walks it ----

struct WalkedMember {
  std::string name, extra;
  uint16_t flags = 0, method = 0, time = 0, date = 0;
  uint32_t crc = 0, compressed = 0, uncompressed = 0;
  uint32_t offset = 0;  // of the local header
};
struct Walk {
  std::vector<WalkedMember> members;
  std::string comment;
  uint32_t recordFlags = 0;
  std::string problem;  // empty when the walk and the central directory agree
};

// Walks from the record's first local header trusting the local headers'
// sizes and passing over 16 bytes after a member with flag bit 3, as the
// self-extractor does; then checks the central directory against what the
// walk met and the end record against both.
Walk WalkLikeTheStub(const std::string& file) {
  Walk w;
  size_t r = file.find(kRecordSig);
  if (r == std::string::npos) {
    w.problem = "no record";
    return w;
  }
  w.recordFlags = U32(file, r + 0x1C);
  size_t at = U32(file, r + 0x0C);
  size_t endRecord = U32(file, r + 0x14);
  size_t central = 0, centralIndex = 0;
  for (;;) {
    if (at + 4 > file.size()) {
      w.problem = "ran off the end";
      return w;
    }
    uint32_t sig = U32(file, at);
    if (sig == SIG_LOCAL_HEADER) {
      WalkedMember m;
      m.offset = (uint32_t)at;
      m.flags = U16(file, at + 6);
      m.method = U16(file, at + 8);
      m.time = U16(file, at + 10);
      m.date = U16(file, at + 12);
      m.crc = U32(file, at + 14);
      m.compressed = U32(file, at + 18);
      m.uncompressed = U32(file, at + 22);
      uint16_t n = U16(file, at + 26), e = U16(file, at + 28);
      m.name = file.substr(at + 30, n);
      m.extra = file.substr(at + 30 + n, e);
      at += 30 + n + e + m.compressed;
      if (m.flags & 8) {
        std::string d = file.substr(at, 16);
        if (d.size() != 16 || U32(d, 0) != SIG_DATA_DESCRIPTOR || U32(d, 4) != m.crc || U32(d, 8) != m.compressed ||
            U32(d, 12) != m.uncompressed) {
          w.problem = "descriptor of " + m.name + " is not the 16-byte form with the header's values";
          return w;
        }
        at += 16;
      }
      w.members.push_back(m);
    } else if (sig == SIG_CENTRAL_HEADER) {
      if (!central) central = at;
      if (centralIndex >= w.members.size()) {
        w.problem = "more central headers than members";
        return w;
      }
      const WalkedMember& m = w.members[centralIndex++];
      uint16_t n = U16(file, at + 28);
      if (file.substr(at + 46, n) != m.name || U16(file, at + 10) != m.method || U32(file, at + 16) != m.crc ||
          U32(file, at + 20) != m.compressed || U32(file, at + 24) != m.uncompressed ||
          U32(file, at + 42) != m.offset || (U16(file, at + 8) & 1) != (m.flags & 1)) {
        w.problem = "central header of " + m.name + " disagrees with its local header";
        return w;
      }
      at += 46 + n + U16(file, at + 30) + U16(file, at + 32);
    } else if (sig == SIG_END_RECORD) {
      if (at != endRecord) w.problem = "end record not where the record says";
      if (centralIndex != w.members.size()) w.problem = "members without central headers";
      if (U16(file, at + 10) != w.members.size() || U32(file, at + 16) != central ||
          U32(file, at + 12) != at - central)
        w.problem = "end record counts are wrong";
      // The comment is followed by the zero fill, which it counts.
      w.comment = file.substr(at + 22, U16(file, at + 20));
      size_t nul = w.comment.find_last_not_of('\0');
      w.comment = nul == std::string::npos ? "" : w.comment.substr(0, nul + 1);
      return w;
    } else {
      w.problem = "unknown signature at " + std::to_string(at);
      return w;
    }
  }
}

std::vector<std::string> Names(const Walk& w) {
  std::vector<std::string> names;
  for (const WalkedMember& m : w.members) names.push_back(m.name);
  return names;
}

// Unpacks `exe` with unzip, 7z and the self-extractor's own engine
// (tarvex-sfx extract) into three folders and expects each to equal `want`.
void ExpectEveryToolUnpacks(const std::string& exe, const std::string& work,
                            const std::map<std::string, std::string>& want, const std::string& password = "") {
  std::string output;
  std::string pw = password.empty() ? "" : " -P " + ShellQuote(password);
  ASSERT_EQ(RunShellCapture("unzip -q -o" + pw + " " + ShellQuote(exe) + " -d " + ShellQuote(work + "/unzip"), &output),
            0)
      << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  EXPECT_EQ(TreeOf(work + "/unzip"), want);
  std::string p7 = password.empty() ? "" : " -p" + ShellQuote(password);
  ASSERT_EQ(RunShellCapture("7z x -y -tzip" + p7 + " -o" + ShellQuote(work + "/7z") + " " + ShellQuote(exe), &output), 0)
      << output;
  EXPECT_EQ(TreeOf(work + "/7z"), want);
  std::string epw = password.empty() ? "" : " --password " + ShellQuote(password);
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " extract " + ShellQuote(exe) + " -d " + ShellQuote(work + "/own") + epw,
                            &output),
            0)
      << output;
  EXPECT_EQ(TreeOf(work + "/own"), want);
}

// A folder with nested folders, an empty folder, empty files, a deflatable
// and an incompressible file.
std::map<std::string, std::string> SampleTree(const std::string& root) {
  std::map<std::string, std::string> files = {
      {"readme.txt", "read me first\n"},
      {"docs/empty.txt", ""},
      {"docs/manual.txt", Lines(2000)},
      {"docs/deep/er/noise.bin", Noise(70000, 7)},
      {"zero", ""},
  };
  std::map<std::string, std::string> tree;
  for (const auto& f : files) {
    WriteFileBytes(root + "/" + f.first, f.second);
    tree[f.first] = f.second;
  }
  std::filesystem::create_directories(root + "/empty folder");
  for (const char* d : {"docs/", "docs/deep/", "docs/deep/er/", "empty folder/"}) tree[d] = "";
  return tree;
}

// ---- folder input ----

TEST(MakeFolderInput, NestedFoldersAndEmptyFilesUnpackTheSameWithEveryTool) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  std::string in = dir / "in", exe = dir / "out.exe";
  auto tree = SampleTree(in);
  time_t t = LocalSeconds(2001, 2, 3, 4, 5, 7);
  SetTime(in + "/readme.txt", t);
  std::string output;
  ASSERT_EQ(Make("-o " + ShellQuote(exe) + " " + ShellQuote(in), &output), 0) << output;
  // Nothing but the summary: the members, their bytes and the output's.
  uint64_t bytesIn = 0;
  for (const auto& f : tree) bytesIn += f.second.size();
  EXPECT_EQ(output, "made " + exe + ": 5 files, 4 folders, " + std::to_string(bytesIn) + " bytes in, " +
                        std::to_string(std::filesystem::file_size(exe)) + " bytes out\n");

  Walk w = WalkLikeTheStub(ReadFileBytes(exe));
  ASSERT_EQ(w.problem, "");
  // Sorted by name, folders as their own entries before what they hold.
  std::vector<std::string> want = {"docs/",     "docs/deep/", "docs/deep/er/", "docs/deep/er/noise.bin",
                                   "docs/empty.txt", "docs/manual.txt", "empty folder/", "readme.txt", "zero"};
  EXPECT_EQ(Names(w), want);
  for (const WalkedMember& m : w.members) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.flags & 9, 0);  // neither encrypted nor streamed
    bool folder = m.name.back() == '/';
    if (folder || m.uncompressed == 0) {
      EXPECT_EQ(m.method, 0);
      EXPECT_EQ(m.compressed, 0u);
    }
    if (m.name == "docs/manual.txt") {
      EXPECT_EQ(m.method, 8);
      EXPECT_LT(m.compressed, m.uncompressed / 3);
    }
    if (m.name == "docs/deep/er/noise.bin") {
      EXPECT_EQ(m.method, 0);  // deflate would not make it smaller
      EXPECT_EQ(m.compressed, 70000u);
    }
    if (m.name == "readme.txt") {
      EXPECT_EQ(m.time, DosTime(4, 5, 6));  // seconds rounded down to even
      EXPECT_EQ(m.date, DosDate(2001, 2, 3));
    }
  }
  EXPECT_EQ(w.recordFlags & SFX_ENCRYPTED, 0u);
  ExpectEveryToolUnpacks(exe, dir.path, tree);
}

TEST(MakeFolderInput, HundredMegabyteFileAmongNestedFolders) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  std::string in = dir / "in", exe = dir / "big.exe";
  SampleTree(in);
  // 100 MB of 1 MB pieces: text runs and noise, so that both the deflate
  // and the stored paths of the decoder see long stretches.
  {
    std::string text = Lines(40000).substr(0, 1 << 20), noise = Noise(1 << 20, 99);
    FILE* f = fopen((in + "/docs/big.dat").c_str(), "wb");
    ASSERT_TRUE(f);
    for (int i = 0; i < 100; i++) {
      const std::string& piece = i % 3 == 2 ? noise : text;
      ASSERT_EQ(fwrite(piece.data(), 1, piece.size(), f), piece.size());
      noise[i] ^= 0x5A;  // no two noise pieces alike
    }
    fclose(f);
  }
  std::string output;
  ASSERT_EQ(Make("-o " + ShellQuote(exe) + " " + ShellQuote(in), &output), 0) << output;
  {
    std::string file = ReadFileBytes(exe);
    Walk w = WalkLikeTheStub(file);
    ASSERT_EQ(w.problem, "");
    uint64_t total = 0;
    for (const WalkedMember& m : w.members) total += m.uncompressed;
    EXPECT_EQ(total, 100u * (1 << 20) + std::string("read me first\n").size() + Lines(2000).size() + 70000);
    EXPECT_EQ(U32(file, file.find(kRecordSig) + 0x18), total);  // the progress display's 100 %
  }

  // Compared with cmp: the trees are too large to hold twice in memory.
  ASSERT_EQ(RunShellCapture("unzip -q " + ShellQuote(exe) + " -d " + ShellQuote(dir / "unzip"), &output), 0) << output;
  ASSERT_EQ(RunShellCapture("7z x -y -tzip -o" + ShellQuote(dir / "7z") + " " + ShellQuote(exe), &output), 0) << output;
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " extract " + ShellQuote(exe) + " -d " + ShellQuote(dir / "own"), &output),
            0)
      << output;
  for (const char* tool : {"unzip", "7z", "own"})
    EXPECT_EQ(RunShellCapture("diff -r " + ShellQuote(in) + " " + ShellQuote(dir / tool), &output), 0) << tool << output;
}

// A file that changes between the listing and the packing leaves the
// build unmade instead of an archive whose header disagrees with its data.
TEST(MakeFolderInput, FileChangedWhileBeingPackedIsRefused) {
  const struct {
    const char* what;
    std::string after;
    std::string password;
    bool traditional;
  } cases[] = {
      {"grown", "0123456789 and more", "", false},
      {"shrunk", "0123", "", false},
      {"grown, encrypted with AES", "0123456789 and more", "pw", false},
      {"grown, encrypted traditionally", "0123456789 and more", "pw", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dir dir;
    WriteFileBytes(dir / "in/a.txt", "0123456789");
    MemberList entries;
    std::string why;
    ASSERT_TRUE(ScanFolder(dir / "in", MemberTime(), &entries, &why)) << why;
    WriteFileBytes(dir / "in/a.txt", c.after);
    int fd = open((dir / "out").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ArchiveWriter w;
    ArchiveStart(&w, fd, 0);
    uint64_t end = 0;
    EXPECT_FALSE(WriteMembers(entries, c.password, c.traditional, &w, &end, nullptr, &why));
    EXPECT_NE(why.find("a.txt: changed while it was being packed"), std::string::npos) << why;
    close(fd);
  }
}

TEST(MakeFolderInput, DosTimesAreHeldToWhatTheFormatCanSay) {
  const struct {
    const char* what;
    time_t when;
    uint16_t time, date;
  } cases[] = {
      {"1970 becomes the first DOS day", 0, 0, DosDate(1980, 1, 1)},
      {"the first DOS second", 315532800, 0, DosDate(1980, 1, 1)},
      {"odd seconds round down", 1000000001, DosTime(1, 46, 40), DosDate(2001, 9, 9)},
      {"a leap day", 951782400 + 3600 + 62, DosTime(1, 1, 2), DosDate(2000, 2, 29)},
      {"after 2107 the last DOS second", (time_t)4354819200LL, DosTime(23, 59, 58), DosDate(2107, 12, 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t t = 1, d = 1;
    DosDateTime(c.when, true, &t, &d);
    EXPECT_EQ(t, c.time);
    EXPECT_EQ(d, c.date);
  }
}

// ---- --password ----

TEST(MakePassword, EveryFileIsEncryptedAndOpensWithThePasswordOnly) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  std::string in = dir / "in", exe = dir / "p.exe";
  auto tree = SampleTree(in);
  std::string output;
  ASSERT_EQ(Make("--password 'open sesame' --encryption zipcrypto -o " + ShellQuote(exe) + " " + ShellQuote(in), &output),
            0)
      << output;
  Walk w = WalkLikeTheStub(ReadFileBytes(exe));
  ASSERT_EQ(w.problem, "");
  EXPECT_EQ(w.recordFlags & SFX_ENCRYPTED, (uint32_t)SFX_ENCRYPTED);
  for (const WalkedMember& m : w.members) {
    SCOPED_TRACE(m.name);
    bool folder = m.name.back() == '/';
    EXPECT_EQ(m.flags & 1, folder ? 0 : 1);
    if (!folder) {
      EXPECT_GE(m.compressed, 12u);  // the encryption header, also for empty files
    }
  }
  ExpectEveryToolUnpacks(exe, dir.path, tree, "open sesame");

  // A wrong password opens nothing, with either tool.
  EXPECT_NE(RunShellCapture("unzip -t -P wrong " + ShellQuote(exe), &output), 0) << output;
  EXPECT_NE(RunShellCapture(ShellQuote(kSfx) + " extract " + ShellQuote(exe) + " -d " + ShellQuote(dir / "wrong") +
                                " --password wrong",
                            &output),
            0)
      << output;
  EXPECT_EQ(output.find("docs/manual.txt"), std::string::npos);
  EXPECT_FALSE(FileExists(dir / "wrong/docs/manual.txt"));
}

// A ZIP input is encrypted member by member; a streamed member keeps flag
// bit 3, so its check byte is its time's high byte, which the
// self-extractor's engine and unzip both test.
TEST(MakePassword, ZipInputIsEncryptedInTheCopy) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  const struct {
    const char* what;
    const char* command;  // run in the source folder; writes ../in.zip
  } cases[] = {
      {"plain zip", "zip -q -r ../in.zip ."},
      {"streamed zip", "zip -q -r - . | cat > ../in.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dir dir;
    auto tree = SampleTree(dir / "src");
    std::string output;
    ASSERT_EQ(RunShellCapture("cd " + ShellQuote(dir / "src") + " && " + c.command, &output), 0) << output;
    ASSERT_EQ(Make("--password=pw --encryption=zipcrypto -o " + ShellQuote(dir / "p.exe") + " " + ShellQuote(dir / "in.zip"),
                   &output),
              0)
        << output;
    Walk w = WalkLikeTheStub(ReadFileBytes(dir / "p.exe"));
    ASSERT_EQ(w.problem, "");
    for (const WalkedMember& m : w.members) EXPECT_EQ(m.flags & 1, m.name.back() == '/' ? 0 : 1) << m.name;
    ExpectEveryToolUnpacks(dir / "p.exe", dir.path, tree, "pw");
  }
}

// The builder's encryption is the one the self-extractor's decryption
// undoes: header check byte and data, through the stub's own key code.
TEST(MakePassword, StubDecryptionUndoesTheBuildersEncryption) {
  BuildCrc32Table();
  const std::string passwords[] = {"a", "open sesame", std::string(254, 'z'), "\xE4\xF6\xFC"};
  for (const std::string& password : passwords) {
    SCOPED_TRACE(password.size());
    std::string plain = Lines(50) + Noise(300, 3);
    ZipCipher c;
    uint8_t header[CRYPT_HEADER_SIZE];
    CipherStartMember(&c, password, "salt", 0xA7, header);
    std::vector<uint8_t> data(plain.begin(), plain.end());
    CipherEncrypt(&c, data.data(), data.size());
    EXPECT_NE(std::string(data.begin(), data.end()), plain);

    InitKeys(password.c_str());
    uint8_t last = 0;
    for (uint8_t b : header) {
      last = b ^ DecryptByte();
      UpdateKeys(last);
    }
    EXPECT_EQ(last, 0xA7);
    std::string back;
    for (uint8_t b : data) {
      uint8_t p = b ^ DecryptByte();
      UpdateKeys(p);
      back += (char)p;
    }
    EXPECT_EQ(back, plain);
  }
}

// The filler bytes are fixed by password and salt (reproducible output) and
// differ when either differs (no shared keystream between members).
TEST(MakePassword, HeaderFillerDependsOnPasswordAndSalt) {
  auto header = [](const std::string& password, const std::string& salt) {
    ZipCipher c;
    uint8_t h[CRYPT_HEADER_SIZE];
    CipherStartMember(&c, password, salt, 0x12, h);
    return std::string((char*)h, sizeof h);
  };
  EXPECT_EQ(header("pw", "a.txt"), header("pw", "a.txt"));
  EXPECT_NE(header("pw", "a.txt"), header("pw", "b.txt"));
  EXPECT_NE(header("pw", "a.txt"), header("pv", "a.txt"));
  EXPECT_NE(header("pwa", ".txt"), header("pw", "a.txt"));
}

TEST(MakeSha256, KnownDigests) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 h;
    Sha256Start(&h);
    // In uneven pieces, across block boundaries.
    for (size_t at = 0; at < c.input.size(); at += 77) Sha256Add(&h, c.input.data() + at, std::min<size_t>(77, c.input.size() - at));
    uint8_t d[32];
    Sha256Finish(&h, d);
    char hex[65];
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_EQ(std::string(hex), c.hex) << c.input.size();
  }
}

// ---- archives of other tools ----

// A streamed member whose descriptor has no signature: 12 bytes after the
// data, zero sizes and CRC in its local header.
std::string ZipWithBareDescriptor(const std::string& name, const std::string& data) {
  zipfix::Member m(name, data, 8);
  m.flags = 8;
  std::string local = zipfix::LocalRecord(m);
  for (int i = 14; i < 26; i++) local[i] = 0;
  size_t d = local.size() - 16;
  local.erase(d, 4);  // the descriptor's signature
  std::string central = zipfix::CentralRecord(m, 0);
  return local + central + zipfix::EndRecord(1, (uint32_t)central.size(), (uint32_t)local.size(), "bare comment");
}

TEST(MakeZipInput, StreamedArchivesOfOtherToolsBecomeWalkable) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  const char* kPythonStream =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.stdout.buffer, 'w') as z:\n"
      "    z.comment = b'from a pipe'\n"
      "    z.writestr('a.txt', 'alpha\\n' * 300, zipfile.ZIP_DEFLATED)\n"
      "    with z.open('sub/b.bin', 'w') as f:\n"
      "        f.write(bytes(range(256)) * 40)\n"
      "    z.writestr('sub/', '')\n";
  const struct {
    const char* what;
    std::string command;  // run in a folder holding a.txt and sub/b.txt; writes ../in.zip
    std::map<std::string, std::string> want;  // empty: the source folder
    std::string comment;
    bool keepsUnixExtra;  // Info-ZIP's "UT" block stays in the local header
    bool streamed;        // the output keeps a member with flag bit 3
    std::string password = "";
  } cases[] = {
      {"zip -fd", "zip -q -fd -r ../in.zip .", {}, "", true, true},
      {"zip into a pipe", "zip -q -r - . | cat > ../in.zip", {}, "", true, true},
      // Encrypted: the time in the local CRC field, and the check byte.
      {"zip into a pipe, encrypted", "zip -q -P pw -r - . | cat > ../in.zip", {}, "", true, true, "pw"},
      // Local ZIP64 blocks and a ZIP64 end record, all for a small member.
      {"zip from stdin", "cat a.txt | zip -q ../in.zip -", {{"-", "alpha\n"}}, "", false, false},
      // ...and a descriptor with 8-byte sizes.
      {"zip from stdin into a pipe", "cat a.txt | zip -q - - | cat > ../in.zip", {{"-", "alpha\n"}}, "", false, true},
      {"Python into a pipe", std::string("python3 -c ") + ShellQuote(kPythonStream) + " | cat > ../in.zip",
       {{"a.txt", Repeat("alpha\n", 300)}, {"sub/", ""}, {"sub/b.bin", Repeat(Bytes256(), 40)}}, "from a pipe", false,
       true},
      {"descriptor without signature", "", {{"bare.txt", Lines(40)}}, "bare comment", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dir dir;
    WriteFileBytes(dir / "src/a.txt", "alpha\n");
    WriteFileBytes(dir / "src/sub/b.txt", Lines(300));
    std::string output;
    if (c.command.empty())
      WriteFileBytes(dir / "in.zip", ZipWithBareDescriptor("bare.txt", Lines(40)));
    else
      ASSERT_EQ(RunShellCapture("cd " + ShellQuote(dir / "src") + " && " + c.command, &output), 0) << output;
    std::string in = ReadFileBytes(dir / "in.zip");
    ASSERT_EQ(Make("-o " + ShellQuote(dir / "out.exe") + " " + ShellQuote(dir / "in.zip"), &output), 0) << output;

    Walk w = WalkLikeTheStub(ReadFileBytes(dir / "out.exe"));
    ASSERT_EQ(w.problem, "");
    EXPECT_EQ(w.comment, c.comment);
    bool streamed = false;
    for (const WalkedMember& m : w.members) {
      streamed = streamed || (m.flags & 8);
      EXPECT_EQ(m.extra.find(std::string("\x01\x00", 2)), std::string::npos) << m.name << ": a ZIP64 block is left";
      if (c.keepsUnixExtra && m.name.back() != '/') {
        EXPECT_NE(m.extra.find("UT"), std::string::npos) << m.name;
      }
    }
    EXPECT_EQ(streamed, c.streamed);
    EXPECT_EQ(in.find(std::string("PK\x06\x06", 4)) != std::string::npos, std::string(c.what) == "zip from stdin");

    std::map<std::string, std::string> want = c.want.empty() ? TreeOf(dir / "src") : c.want;
    ExpectEveryToolUnpacks(dir / "out.exe", dir.path, want, c.password);
  }
}

// ---- refusals ----

struct Refusal {
  const char* what;
  std::function<void(const std::string& dir)> prepare;  // makes dir/in (a folder or a .zip)
  std::string options;
  std::string sentence;
  std::string names;  // the input or file the message must name, relative to dir
};

// A member whose name the archive marks as UTF-8 (flag bit 11): unmarked,
// a name from the fixture's DOS host is read in code page 437.
zipfix::Member Utf8Member(const std::string& name, const std::string& data) {
  zipfix::Member m(name, data);
  m.flags = 0x0800;
  return m;
}

std::function<void(const std::string&)> ZipOf(std::vector<zipfix::Member> members) {
  return [members](const std::string& d) { WriteFileBytes(d + "/in", zipfix::Zip(members)); };
}

TEST(MakeRefusals, EachGivesItsSentenceAndLeavesNoOutput) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  std::vector<Refusal> cases = {
      {"folder with a symbolic link", [](const std::string& d) {
         WriteFileBytes(d + "/in/a.txt", "a");
         ASSERT_EQ(symlink("a.txt", (d + "/in/link").c_str()), 0);
       }, "", "is a symbolic link", "in/link"},
      {"folder with a pipe", [](const std::string& d) {
         std::filesystem::create_directories(d + "/in");
         ASSERT_EQ(mkfifo((d + "/in/fifo").c_str(), 0600), 0);
       }, "", "is neither a file nor a folder", "in/fifo"},
      {"folder with a 201-byte name", [](const std::string& d) {
         WriteFileBytes(d + "/in/sub/" + std::string(197, 'n'), "x");
       }, "", "201 bytes long", "in"},
      {"folder with 200-byte folder name", [](const std::string& d) {
         std::filesystem::create_directories(d + "/in/" + std::string(200, 'f'));
       }, "", "201 bytes long", "in"},
      {"empty folder", [](const std::string& d) { std::filesystem::create_directories(d + "/in"); }, "",
       "is an empty folder", "in"},
      {"folder with a device name", [](const std::string& d) { WriteFileBytes(d + "/in/sub/Aux.txt", "x"); }, "",
       "holds member \"sub/Aux.txt\" whose name is unsafe: Windows takes its part \"Aux.txt\" for a device", "in"},
      {"folder with backslashes leading out", [](const std::string& d) {
         WriteFileBytes(d + "/in/..\\..\\evil.txt", "x");
       }, "", "whose name is unsafe: its part \"..\" leads out of the destination folder", "in"},
      {"zip with a parent component", ZipOf({zipfix::Member("a/../../evil.txt", "x")}), "",
       "\"a/../../evil.txt\" whose name is unsafe: its part \"..\" leads out of the destination folder", "in"},
      {"zip with a drive letter", ZipOf({zipfix::Member("C:/evil.txt", "x")}), "",
       "\"C:/evil.txt\" whose name is unsafe: it names the drive \"C:\"", "in"},
      {"zip with an empty name", ZipOf({zipfix::Member("", "x")}), "", "holds a member whose name is empty", "in"},
      {"zip with a NUL in a name", ZipOf({zipfix::Member(std::string("a\0b", 3), "x")}), "",
       "\"a?b\" whose name is unsafe: it holds the control character 0x00", "in"},
      {"zip with a tab in a name", ZipOf({zipfix::Member("a\tb.txt", "x")}), "",
       "\"a?b.txt\" whose name is unsafe: it holds the control character 0x09, which Windows does not allow", "in"},
      {"folder with a tab in a name", [](const std::string& d) { WriteFileBytes(d + "/in/a\tb.txt", "x"); }, "",
       "\"a?b.txt\" whose name is unsafe: it holds the control character 0x09", "in"},
      {"zip with an absolute name", ZipOf({zipfix::Member("/etc/x", "x")}), "",
       "holds member \"/etc/x\" whose name is absolute (it starts with \"/\")", "in"},
      {"zip with a part ending in a dot", ZipOf({zipfix::Member("dir./f.txt", "x")}), "",
       "holds member \"dir./f.txt\" whose name has the part \"dir.\", which ends in a dot", "in"},
      {"folder with a name ending in a blank", [](const std::string& d) { WriteFileBytes(d + "/in/f.txt ", "x"); }, "",
       "holds member \"f.txt \" whose name has the part \"f.txt \", which ends in a blank", "in"},
      {"zip with a case-only pair", ZipOf({zipfix::Member("Readme.txt", "1"), zipfix::Member("README.TXT", "2")}), "",
       "holds members \"Readme.txt\" and \"README.TXT\", whose names Windows takes for the same file", "in"},
      {"folder with a case-only pair", [](const std::string& d) {
         WriteFileBytes(d + "/in/docs/a.txt", "1");
         WriteFileBytes(d + "/in/docs/A.TXT", "3");
       }, "", "holds members \"docs/A.TXT\" and \"docs/a.txt\", whose names Windows takes for the same file", "in"},
      {"folder with a case-only folder pair", [](const std::string& d) {
         WriteFileBytes(d + "/in/docs/a.txt", "1");
         WriteFileBytes(d + "/in/Docs/b.txt", "2");
       }, "", "holds members \"Docs/\" and \"docs/\", whose names Windows takes for the same folder", "in"},
      {"zip with a case-only pair in Cyrillic", ZipOf({Utf8Member("\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB", "1"),
                                                       Utf8Member("\xD1\x84\xD0\x90\xD0\x99\xD0\x9B", "2")}),
       "", "whose names Windows takes for the same file", "in"},
      {"zip with a case-only folder pair", ZipOf({Utf8Member("\xC3\x84rger/", ""), Utf8Member("\xC3\xA4RGER/", "")}),
       "", "holds members \"\xC3\x84rger/\" and \"\xC3\xA4RGER/\", whose names Windows takes for the same folder", "in"},
      {"zip with a duplicate", ZipOf({zipfix::Member("a.txt", "1"), zipfix::Member("b.txt", ""), zipfix::Member("a.txt", "2")}),
       "", "holds member \"a.txt\" twice", "in"},
      {"zip with a file where a folder goes", ZipOf({zipfix::Member("a", "1"), zipfix::Member("A/b.txt", "2")}), "",
       "holds members \"a\" and \"A/b.txt\", one a file and one a folder at the same place", "in"},
      {"zip with a folder entry and a file of one name", ZipOf({zipfix::Member("a/", ""), zipfix::Member("a", "2")}), "",
       "holds members \"a/\" and \"a\", one a file and one a folder at the same place", "in"},
      {"zip with a file after a folder of its name", ZipOf({zipfix::Member("x/y/z.txt", "1"), zipfix::Member("X/Y", "2")}),
       "", "holds members \"x/y/z.txt\" and \"X/Y\", one a file and one a folder at the same place", "in"},
      {"zip with a symbolic link", [](const std::string& d) {
         WriteFileBytes(d + "/src/target.txt", "t");
         ASSERT_EQ(symlink("target.txt", (d + "/src/link").c_str()), 0);
         ASSERT_EQ(RunShell("cd " + ShellQuote(d + "/src") + " && zip -q -y - target.txt link > " + ShellQuote(d + "/in")), 0);
       }, "", "holds member \"link\", a symbolic link; a self-extractor holds only files and folders", "in"},
      {"zip with Deflate64", ZipOf({zipfix::Member("a.bin", "x", 9)}), "",
       "holds member \"a.bin\" compressed with method 9 (Deflate64); the self-extractor unpacks only stored (0) and "
       "deflated (8) members", "in"},
      {"zip with method 99 but no AES field", ZipOf({zipfix::Member("a.bin", "x", 99)}), "",
       "holds member \"a.bin\" marked as encrypted with AES (method 99) without a valid AES extra field (0x9901)",
       "in"},
      {"stored member with a bad CRC", [](const std::string& d) {
         zipfix::Member m("a.txt", "hello");
         m.crc = zipfix::Crc("hellp");
         WriteFileBytes(d + "/in", zipfix::Zip({zipfix::Member("ok.txt", "fine"), m}));
       }, "", "member \"a.txt\" is damaged: its data does not match its CRC-32", "in"},
      {"deflated member with a bad CRC", [](const std::string& d) {
         zipfix::Member m("b.txt", Lines(50), 8);
         std::string other = Lines(50);
         other[100] ^= 1;
         m.payload = zipfix::Deflate(other);
         WriteFileBytes(d + "/in", zipfix::Zip({m}));
       }, "", "member \"b.txt\" is damaged: its data does not match its CRC-32", "in"},
      {"stored member shorter than its size", [](const std::string& d) {
         zipfix::Member m("a.txt", "hello");
         m.uncompressedSize = 6;
         WriteFileBytes(d + "/in", zipfix::Zip({m}));
       }, "", "member \"a.txt\" is damaged: it holds 5 bytes, not the 6 its header says", "in"},
      {"deflated member longer than its size", [](const std::string& d) {
         zipfix::Member m("a.txt", Lines(50), 8);
         m.uncompressedSize = 100;
         WriteFileBytes(d + "/in", zipfix::Zip({m}));
       }, "", "member \"a.txt\" is damaged: it inflates to more than the 100 bytes its header says", "in"},
      {"deflated member that is no deflate stream", [](const std::string& d) {
         zipfix::Member m("a.txt", "hello", 8);
         m.payload = std::string("\xFF\xFF\xFF\xFF", 4);
         WriteFileBytes(d + "/in", zipfix::Zip({m}));
       }, "", "member \"a.txt\" is damaged: its deflated data is malformed", "in"},
      {"deflated member cut short", [](const std::string& d) {
         zipfix::Member m("a.txt", Noise(3000, 2), 8);
         std::string stream = zipfix::Deflate(m.data);
         m.payload = stream.substr(0, stream.size() - 100);
         WriteFileBytes(d + "/in", zipfix::Zip({m}));
       }, "", "member \"a.txt\" is damaged: its deflated data is cut short", "in"},
      {"deflated member with data after its stream", [](const std::string& d) {
         zipfix::Member m("a.txt", "hello", 8);
         m.payload = zipfix::Deflate(m.data) + "junk";
         WriteFileBytes(d + "/in", zipfix::Zip({m}));
       }, "", "member \"a.txt\" is damaged: its deflated data ends before its compressed size does", "in"},
      {"encrypted member shorter than its header", [](const std::string& d) {
         zipfix::Member m("a.txt", "hello");
         m.flags = 1;
         WriteFileBytes(d + "/in", zipfix::Zip({m}));
       }, "", "member \"a.txt\" is damaged: its data is shorter than its 12-byte encryption header", "in"},
      {"encrypted member damaged, with its password", [](const std::string& d) {
         WriteFileBytes(d + "/src/a.txt", Lines(200));
         ASSERT_EQ(RunShell("cd " + ShellQuote(d + "/src") + " && zip -q -P pw - a.txt > " + ShellQuote(d + "/in")), 0);
         std::string z = ReadFileBytes(d + "/in");
         z[30 + U16(z, 26) + U16(z, 28) + 12 + 40] ^= 0x20;  // in the member's data, past its encryption header
         WriteFileBytes(d + "/in", z);
       }, "--password pw", "member \"a.txt\" is damaged: ", "in"},
      {"descriptor that disagrees", [](const std::string& d) {
         zipfix::Member m("s.txt", "streamed data", 0);
         m.flags = 8;
         std::string z = zipfix::Zip({m});
         z[zipfix::LocalRecord(m).size() - 12] ^= 1;  // the descriptor's CRC
         WriteFileBytes(d + "/in", z);
       }, "", "data descriptor after member \"s.txt\" is missing or disagrees", "in"},
      {"streamed member without descriptor", [](const std::string& d) {
         zipfix::Member m("s.txt", "streamed data", 0);
         m.flags = 8;
         std::string local = zipfix::LocalRecord(m);
         local.resize(local.size() - 16);
         std::string central = zipfix::CentralRecord(m, 0);
         WriteFileBytes(d + "/in", local + central + zipfix::EndRecord(1, (uint32_t)central.size(), (uint32_t)local.size()));
       }, "", "data descriptor after member \"s.txt\" is missing", "in"},
      {"local name differs from the central one", [](const std::string& d) {
         std::string z = zipfix::Zip({zipfix::Member("good.txt", "x")});
         z.replace(30, 8, "evil.txt");
         WriteFileBytes(d + "/in", z);
       }, "", "the local header of member \"good.txt\" disagrees", "in"},
      {"ZIP64 locator without its record", [](const std::string& d) {
         std::string z = zipfix::Zip({zipfix::Member("a.txt", "x")});
         std::string locator = std::string("PK\x06\x07", 4) + std::string(16, '\0');
         z.insert(z.size() - 22, locator);
         WriteFileBytes(d + "/in", z);
       }, "", "ZIP64 end record is missing", "in"},
      {"password on an encrypted archive", [](const std::string& d) {
         WriteFileBytes(d + "/src/a.txt", "secret");
         ASSERT_EQ(RunShell("cd " + ShellQuote(d + "/src") + " && zip -q -P old - a.txt > " + ShellQuote(d + "/in")), 0);
       }, "--password new", "\"a.txt\" that is encrypted already", "in"},
      {"password of 255 characters", [](const std::string& d) { WriteFileBytes(d + "/in/a.txt", "a"); },
       "--password " + std::string(255, 'p'), "--password text is 255 characters long; the self-extractor's prompt takes at most 254", ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    Dir dir;
    c.prepare(dir.path);
    if (::testing::Test::HasFatalFailure()) return;
    std::string output;
    std::filesystem::create_directories(dir / "out");
    int status = Make(c.options + " -o " + ShellQuote(dir / "out/x.exe") + " " + ShellQuote(dir / "in"), &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(c.sentence), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(output.rfind("tarvex-sfx make: ", 0), 0u) << output;
    if (!c.names.empty()) {
      EXPECT_NE(output.find(dir / c.names), std::string::npos) << output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << output;
  }
}

// The output replaces only a regular file, never the input or the stub,
// and a folder input that holds it leaves it out.
TEST(MakeRefusals, OutputThatIsNoPlainNewFileIsRefusedAndLeftAsItWas) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  WriteFileBytes(dir / "in/a.txt", "a");
  WriteFileBytes(dir / "src/b.txt", "b");
  ASSERT_EQ(RunShell("cd " + ShellQuote(dir / "src") + " && zip -q - b.txt > " + ShellQuote(dir / "in.zip")), 0);
  std::filesystem::copy_file(kStub, dir / "stub.exe");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder");
  std::string finished = dir / "finished.exe", output;
  ASSERT_EQ(Make("-o " + ShellQuote(finished) + " " + ShellQuote(dir / "in"), &output), 0) << output;
  bool device = mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const struct {
    std::string out, input, stub, sentence;
  } cases[] = {
      {dir / "fifo", dir / "in", kStub, dir / "fifo: exists and is a pipe; make writes the self-extractor only as a new file or in place of a regular file"},
      {dir / "folder", dir / "in", kStub, dir / "folder: exists and is a folder;"},
      {dir / "in", dir / "in", kStub, dir / "in: exists and is a folder;"},
      {dir / "null", dir / "in", kStub, dir / "null: exists and is a device;"},
      {dir / "in.zip", dir / "in.zip", kStub, dir / "in.zip: is the input archive itself; write the self-extractor to another file"},
      {dir / "stub.exe", dir / "in", dir / "stub.exe", dir / "stub.exe: is the stub itself"},
      {dir / "x.exe", dir / "in", finished, finished + ": the stub is a finished self-extractor, not the bare stub (it has a payload section already)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    if (c.out == dir / "null" && !device) continue;  // no right to make a device node here
    std::string before = std::filesystem::is_regular_file(c.out) ? ReadFileBytes(c.out) : "";
    auto type = std::filesystem::status(c.out).type();
    int status = RunShellCapture(ShellQuote(kSfx) + " make --stub " + ShellQuote(c.stub) + " -o " + ShellQuote(c.out) +
                                     " " + ShellQuote(c.input),
                                 &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(output.rfind("tarvex-sfx make: " + c.sentence, 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(std::filesystem::status(c.out).type(), type);
    if (!before.empty()) {
      EXPECT_TRUE(ReadFileBytes(c.out) == before);
    }
  }
  // Nothing but the finished file and what the cases made is left.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"fifo", "finished.exe", "folder", "in", "in.zip", "src", "stub.exe"};
  if (device) expected.push_back("null");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);

  // Made into the folder it packs, twice: the output of the first run is
  // not a member of the second.
  for (int run = 0; run < 2; run++) {
    ASSERT_EQ(Make("-o " + ShellQuote(dir / "in/setup.exe") + " " + ShellQuote(dir / "in"), &output), 0) << output;
    EXPECT_EQ(Names(WalkLikeTheStub(ReadFileBytes(dir / "in/setup.exe"))), std::vector<std::string>{"a.txt"});
  }
}

TEST(MakeRefusals, LongestNamesAndPasswordAreAccepted) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  std::string name = "sub/" + std::string(196, 'n');  // 200 bytes
  WriteFileBytes(dir / ("in/" + name), "two hundred");
  std::string output;
  std::string password(254, 'p');
  ASSERT_EQ(Make("--password " + password + " --encryption zipcrypto -o " + ShellQuote(dir / "x.exe") + " " +
                     ShellQuote(dir / "in"),
                 &output),
            0)
      << output;
  Walk w = WalkLikeTheStub(ReadFileBytes(dir / "x.exe"));
  ASSERT_EQ(w.problem, "");
  ASSERT_EQ(w.members.size(), 2u);
  EXPECT_EQ(w.members[1].name, name);
  ExpectEveryToolUnpacks(dir / "x.exe", dir.path, {{"sub/", ""}, {name, "two hundred"}}, password);
}

// ---- reproducible output ----

TEST(MakeReproducible, SameInputAndOptionsGiveTheSameBytes) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  // The same files made in opposite orders: the listing order of the
  // folder must not matter.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"b.txt", Lines(100)}, {"a/z.bin", Noise(5000, 1)}, {"a/b/c.txt", ""}, {"A.txt", "upper"}, {"a-b.txt", "dash"}};
  time_t t = LocalSeconds(2020, 6, 7, 8, 9, 10);
  for (int k = 0; k < 2; k++) {
    std::string root = dir / ("in" + std::to_string(k));
    for (size_t i = 0; i < files.size(); i++) {
      const auto& f = files[k == 0 ? i : files.size() - 1 - i];
      WriteFileBytes(root + "/" + f.first, f.second);
    }
    for (const char* p : {"b.txt", "a/z.bin", "a/b/c.txt", "A.txt", "a-b.txt", "a/b", "a"}) SetTime(root + "/" + p, t);
  }
  // AES takes a fresh salt for every member: only the traditional method
  // gives the same bytes twice.
  const char* optionSets[] = {"", "--password pw --encryption zipcrypto --auto --folder 'C:\\Program Files\\X'"};
  for (const char* options : optionSets) {
    SCOPED_TRACE(options);
    std::string output;
    ASSERT_EQ(Make(std::string(options) + " -o " + ShellQuote(dir / "1.exe") + " " + ShellQuote(dir / "in0"), &output), 0)
        << output;
    ASSERT_EQ(Make(std::string(options) + " -o " + ShellQuote(dir / "2.exe") + " " + ShellQuote(dir / "in1"), &output), 0)
        << output;
    std::string one = ReadFileBytes(dir / "1.exe");
    EXPECT_TRUE(one == ReadFileBytes(dir / "2.exe"));
    EXPECT_EQ(Names(WalkLikeTheStub(one)),
              (std::vector<std::string>{"A.txt", "a-b.txt", "a/", "a/b/", "a/b/c.txt", "a/z.bin", "b.txt"}));

    // The self-extractor made from a ZIP twice: the same bytes as well.
    std::string zip = dir / "in.zip";
    std::filesystem::remove(zip);
    ASSERT_EQ(RunShell("cd " + ShellQuote(dir / "in0") + " && zip -q -X -r " + ShellQuote(zip) + " ."), 0);
    ASSERT_EQ(Make(std::string(options) + " -o " + ShellQuote(dir / "3.exe") + " " + ShellQuote(zip), &output), 0) << output;
    ASSERT_EQ(Make(std::string(options) + " -o " + ShellQuote(dir / "4.exe") + " " + ShellQuote(zip), &output), 0) << output;
    EXPECT_TRUE(ReadFileBytes(dir / "3.exe") == ReadFileBytes(dir / "4.exe"));
  }
}

TEST(MakeReproducible, SourceDateEpochGivesEveryMemberOneTimeInUtc) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  WriteFileBytes(dir / "in/a.txt", "a");
  WriteFileBytes(dir / "in/sub/b.txt", Lines(10));
  std::string output, out = dir / "e.exe";
  // 2021-03-04 05:06:08 UTC.
  const std::string epoch = "SOURCE_DATE_EPOCH=1614834368 ";
  std::string make = ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " -o ";
  ASSERT_EQ(RunShellCapture(epoch + "TZ=UTC " + make + ShellQuote(out) + " " + ShellQuote(dir / "in"), &output), 0) << output;
  std::string first = ReadFileBytes(out);
  for (const WalkedMember& m : WalkLikeTheStub(first).members) {
    EXPECT_EQ(m.time, DosTime(5, 6, 8)) << m.name;
    EXPECT_EQ(m.date, DosDate(2021, 3, 4)) << m.name;
  }
  // Other file times and another time zone change nothing.
  SetTime(dir / "in/a.txt", LocalSeconds(1999, 1, 1, 0, 0, 0));
  SetTime(dir / "in/sub", LocalSeconds(2010, 1, 1, 0, 0, 0));
  ASSERT_EQ(RunShellCapture(epoch + "TZ=Asia/Tokyo " + make + ShellQuote(out) + " " + ShellQuote(dir / "in"), &output), 0)
      << output;
  EXPECT_TRUE(ReadFileBytes(out) == first);
  // Without it the files' own times count again.
  ASSERT_EQ(RunShellCapture(make + ShellQuote(out) + " " + ShellQuote(dir / "in"), &output), 0) << output;
  Walk w = WalkLikeTheStub(ReadFileBytes(out));
  ASSERT_EQ(w.members.size(), 3u);
  EXPECT_EQ(w.members[0].date, DosDate(1999, 1, 1));
}

// ---- command line ----

TEST(MakeCommandLine, UsageErrorsAndHelp) {
  Dir dir;
  WriteFileBytes(dir / "in/a.txt", "a");
  const struct {
    std::string env, args;
    int status;
    const char* says;
  } cases[] = {
      {"", "make --password '' -o x.exe in", 2, "--password needs a non-empty text"},
      {"", "make -o x.exe in --password", 2, "a value is missing after --password"},
      {"SOURCE_DATE_EPOCH=tomorrow ", "make -o x.exe in", 2, "SOURCE_DATE_EPOCH is \"tomorrow\""},
      {"SOURCE_DATE_EPOCH=-5 ", "make -o x.exe in", 2, "not a number of seconds"},
      {"", "make -o x.exe", 2, "no INPUT given"},
      {"", "make --help", 0, "WEAK"},
      {"", "make --help", 0, "SOURCE_DATE_EPOCH"},
      {"", "make --help", 0, "sign it after make"},
      {"", "verify --help", 0, "usage: tarvex-sfx verify"},
      {"", "info --help", 0, "usage: tarvex-sfx info"},
      {"", "extract --help", 0, "usage: tarvex-sfx extract"},
      {"", "--version", 0, "tarvex-sfx "},
      {"", "--help", 0, "a ZIP or a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string output;
    EXPECT_EQ(RunShellCapture("cd " + ShellQuote(dir.path) + " && " + c.env + ShellQuote(kSfx) + " " + c.args, &output),
              c.status);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
  EXPECT_FALSE(FileExists(dir / "x.exe"));
}

// A folder of several megabytes shows a progress line when stderr is a
// terminal, and nothing when it is not; a small one shows none at all.
TEST(MakeCommandLine, ProgressLineOnlyOnATerminalForLargeFolders) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  WriteFileBytes(dir / "big/a.bin", Noise(3 << 20, 5));
  WriteFileBytes(dir / "big/b.txt", Lines(100000));
  WriteFileBytes(dir / "small/a.txt", Lines(1000));
  // python's pty module gives the child a terminal and copies what it
  // writes there to our stdout.
  auto onTerminal = [&](const std::string& folder, std::string* output, const std::string& options = "") {
    std::string command = ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " " + options + " -o " +
                          ShellQuote(dir / (folder + ".exe")) + " " +
                          ShellQuote(dir / folder);
    return RunShellCapture("python3 -c 'import pty, sys; sys.exit(pty.spawn([\"sh\", \"-c\", sys.argv[1]]) >> 8)' " +
                               ShellQuote(command),
                           output);
  };
  std::string output;
  ASSERT_EQ(onTerminal("big", &output), 0) << output;
  EXPECT_NE(output.find("packing " + dir / "big"), std::string::npos) << output;
  EXPECT_NE(output.find("100%"), std::string::npos) << output;
  EXPECT_NE(output.find("\r"), std::string::npos) << output;

  // A small folder: the summary line alone (the terminal ends it with
  // \r\n); with -q nothing at all, for a large one too.
  ASSERT_EQ(onTerminal("small", &output), 0) << output;
  EXPECT_EQ(output, "made " + dir / "small.exe" + ": 1 file, 0 folders, " + std::to_string(Lines(1000).size()) +
                        " bytes in, " + std::to_string(std::filesystem::file_size(dir / "small.exe")) + " bytes out\r\n");
  ASSERT_EQ(onTerminal("big", &output, "-q"), 0) << output;
  EXPECT_EQ(output, "");
  // Not on a terminal: the summary on stdout, nothing on stderr.
  CommandResult plain = RunCommand(ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " -o " +
                                       ShellQuote(dir / "p.exe") + " " + ShellQuote(dir / "big"),
                                   dir.path);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out, "made " + dir / "p.exe" + ": 2 files, 0 folders, " +
                           std::to_string((3 << 20) + Lines(100000).size()) + " bytes in, " +
                           std::to_string(std::filesystem::file_size(dir / "p.exe")) + " bytes out\n");
  // The line is on stderr only; the made file is the same either way.
  EXPECT_TRUE(ReadFileBytes(dir / "p.exe") == ReadFileBytes(dir / "big.exe"));
}

// ---- signed output ----

// Authenticode signing after make, with a certificate made here: the
// self-check (which leaves out the headers by default) still passes, the
// signature verifies with the test CA, and the signed file still unpacks.
TEST(MakeSigned, SelfExtractorSignedAfterMakeStillWorks) {
  ASSERT_TRUE(FileExists(kStub)) << kStub << " has not been built";
  Dir dir;
  auto tree = SampleTree(dir / "in");
  std::string output;
  ASSERT_EQ(RunShellCapture("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Tarvex Test Signer' -keyout " +
                                ShellQuote(dir / "key.pem") + " -out " + ShellQuote(dir / "cert.pem"),
                            &output),
            0)
      << output;
  auto sign = [&](const std::string& in, const std::string& out) {
    return RunShellCapture("osslsigncode sign -certs " + ShellQuote(dir / "cert.pem") + " -key " + ShellQuote(dir / "key.pem") +
                               " -n 'Tarvex test' -in " + ShellQuote(in) + " -out " + ShellQuote(out),
                           &output);
  };
  ASSERT_EQ(Make("--auto -o " + ShellQuote(dir / "plain.exe") + " " + ShellQuote(dir / "in"), &output), 0) << output;
  ASSERT_EQ(sign(dir / "plain.exe", dir / "signed.exe"), 0) << output;
  std::string plain = ReadFileBytes(dir / "plain.exe"), signedFile = ReadFileBytes(dir / "signed.exe");
  ASSERT_GT(signedFile.size(), plain.size());
  // The certificate table follows the payload section.
  uint32_t lfanew = U32(signedFile, 0x3C);
  uint32_t table = U32(signedFile, lfanew + 24 + 128), tableSize = U32(signedFile, lfanew + 24 + 132);
  EXPECT_GE(table, plain.size());
  EXPECT_EQ(table + tableSize, signedFile.size());

  EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " verify " + ShellQuote(dir / "signed.exe"), &output), 0) << output;
  EXPECT_EQ(RunShellCapture("osslsigncode verify -CAfile " + ShellQuote(dir / "cert.pem") + " -in " +
                                ShellQuote(dir / "signed.exe"),
                            &output),
            0)
      << output;
  ExpectEveryToolUnpacks(dir / "signed.exe", dir.path, tree);

  // A self-check over the headers too is broken by signing, as the help says.
  ASSERT_EQ(Make("--check-headers -o " + ShellQuote(dir / "strict.exe") + " " + ShellQuote(dir / "in"), &output), 0);
  ASSERT_EQ(sign(dir / "strict.exe", dir / "strict-signed.exe"), 0) << output;
  EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " verify " + ShellQuote(dir / "strict-signed.exe"), &output), 1);
  EXPECT_NE(output.find("self-check failed"), std::string::npos) << output;
}

}  // namespace
