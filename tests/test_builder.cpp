// tarvex-sfx make / verify / info: the layout of a made self-extractor, its
// record and checksum, what other ZIP tools make of it, the start-up checks
// run natively against damaged copies, and every refusal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/image/sfx_format.h"
#include "builder/make.h"
#include "builder/read/verify.h"
#include "tests/support.h"

using zipfix::Member;

namespace {

// Tests the builder in process, by calling MakeSelfExtractor and VerifySfx directly, and through
// the tarvex-sfx command. Most tests start from FixtureStub, a minimal PE32 image written field by
// field, so the offsets of its headers and of its configuration record are known constants. U32,
// U16, SetU32 and SetU16 read and patch little-endian fields at those offsets. A made file is
// searched for the record signature, whose fields locate the string block, first local header and
// end record. Tests then flip, zero or cut bytes, optionally Reseal the checksum, and run
// VerifyInChild to see which start-up check trips. The RealStub tests repeat the key checks
// against the built stub.
const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kRealStub = kBin + "/tarvex-stub.exe";

// Box texts of the start-up checks, compared whole. kHeaderCorrupt follows a failed self-check,
// kDamaged a failed entry-point or end-record check, and kIncomplete a zero complete mark.
const char kHeaderCorrupt[] =
    "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded "
    "this file, try downloading again.";
const char kIncomplete[] = "This is an incomplete self-extractor;\nplease re-create the file and try again.";

// Reads four bytes little-endian. Each char goes through uint8_t first, so bytes above 0x7F are
// not sign-extended into the higher bits.
uint32_t U32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 |
         (uint32_t)(uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}
uint16_t U16(const std::string& s, size_t at) {
  return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8);
}
// Writes v little-endian over the four bytes at `at`; the string must already be long enough to
// hold them.
void SetU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}
void SetU16(std::string& s, size_t at, uint16_t v) {
  s[at] = (char)v;
  s[at + 1] = (char)(v >> 8);
}

// The record's 8-byte signature. A made file is expected to hold it once, at the record.
const std::string kRecordSig("\x4B\x51\x56\x01\x73\x66\x78\x02", 8);
// ZIP signatures as used here: Sig(3, 4) is a local header, Sig(1, 2) a central directory entry,
// and Sig(5, 6) the end-of-central-directory record.
std::string Sig(char a, char b) { return std::string("PK") + a + b; }

// ---- a small PE32 stub made byte by byte ----
// Headers 0x200 bytes (e_lfanew 0x80, section table at 0x178), then one
// 0x200-byte section after another: .text (filler, planted bytes at +0x40),
// .data (the record at +0x20, a second one at +0x100 when asked for), and
// any further sections empty. Two sections leave room in the headers for a
// third header; three fill them.
struct StubShape {
  // .data, the second section, carries the record, so a stub with fewer than two sections has no
  // record at all.
  int sections = 2;
  // 0 leaves the record out, and 2 adds a second signature at 0x500 for the duplicate refusal.
  int records = 1;
  // Bytes copied into .text at file offset 0x240, used to plant a ZIP signature in an otherwise
  // good stub.
  std::string plant;
  std::string overlay;  // bytes after the last section
};

enum : uint32_t {
  // The optional header begins 24 bytes after e_lfanew (the 4-byte PE signature plus the 20-byte
  // file header), at 0x98. The section table starts 224 bytes later at 0x178, matching the
  // SizeOfOptionalHeader written below.
  FIX_LFANEW = 0x80,
  FIX_OPT = FIX_LFANEW + 24,
  FIX_TABLE = FIX_OPT + 224,
  // Entry point written into the optional header; verify compares the record's entryPoint with it.
  FIX_ENTRY = 0x1010,
  // The record sits 0x20 bytes into .data, whose raw data starts at 0x400, giving file offset
  // 0x420.
  FIX_RECORD = 0x400 + 0x20,
};

std::string FixtureStub(const StubShape& shape = StubShape()) {
  // Headers take 0x200 bytes and each section 0x200, so two sections make a 0x600-byte file before
  // any overlay.
  uint32_t end = 0x200 * (1 + shape.sections);
  std::string s(end, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  SetU32(s, 0x3C, FIX_LFANEW);
  memcpy(&s[0x40], "stub program, not for DOS", 25);
  memcpy(&s[FIX_LFANEW], "PE\0\0", 4);
  // File header fields: i386 machine, section count, time stamp, 224-byte optional header and
  // characteristics.
  SetU16(s, FIX_LFANEW + 4, 0x014C);
  SetU16(s, FIX_LFANEW + 6, (uint16_t)shape.sections);
  SetU32(s, FIX_LFANEW + 8, 0x5F5E1000);  // time stamp
  SetU16(s, FIX_LFANEW + 20, 224);
  SetU16(s, FIX_LFANEW + 22, 0x0103);
  // PE32 optional header at its standard offsets. It holds code and data sizes, entry point, base
  // of code, image base, 0x1000 section and 0x200 file alignment, and versions. It also holds the
  // size of image (one page for the headers plus one per section), size of headers, checksum, GUI
  // subsystem, stack and heap sizes, and 16 data directories left empty.
  SetU16(s, FIX_OPT, 0x010B);
  SetU32(s, FIX_OPT + 4, 0x200);
  SetU32(s, FIX_OPT + 8, 0x200 * (shape.sections - 1));
  SetU32(s, FIX_OPT + 16, FIX_ENTRY);
  SetU32(s, FIX_OPT + 20, 0x1000);
  SetU32(s, FIX_OPT + 28, 0x400000);
  SetU32(s, FIX_OPT + 32, 0x1000);
  SetU32(s, FIX_OPT + 36, 0x200);
  SetU16(s, FIX_OPT + 40, 4);
  SetU16(s, FIX_OPT + 48, 4);
  SetU32(s, FIX_OPT + 56, 0x1000 * (1 + shape.sections));
  SetU32(s, FIX_OPT + 60, 0x200);
  SetU32(s, FIX_OPT + 64, 0x00012345);  // a checksum the builder must not rely on
  SetU16(s, FIX_OPT + 68, 2);
  SetU32(s, FIX_OPT + 72, 0x100000);
  SetU32(s, FIX_OPT + 76, 0x1000);
  SetU32(s, FIX_OPT + 80, 0x100000);
  SetU32(s, FIX_OPT + 84, 0x1000);
  SetU32(s, FIX_OPT + 92, 16);
  // Section i has its raw data at 0x200*(i+1) and its address at 0x1000*(i+1). The first section
  // is code, the others initialized data, and the names repeat after four.
  static const char* const kNames[] = {".text", ".data", ".rsrc", ".reloc"};
  for (int i = 0; i < shape.sections; i++) {
    uint32_t h = FIX_TABLE + 40 * i;
    memcpy(&s[h], kNames[i % 4], strlen(kNames[i % 4]));
    SetU32(s, h + 8, 0x200);
    SetU32(s, h + 12, 0x1000 * (i + 1));
    SetU32(s, h + 16, 0x200);
    SetU32(s, h + 20, 0x200 * (i + 1));
    SetU32(s, h + 36, i == 0 ? 0x60000020u : 0xC0000040u);
  }
  // Filler code bytes without any 0x50, so that no ZIP signature appears.
  uint32_t x = 12345;
  // A linear congruential sequence fills .text with bytes that are the same on every run; any 0x50
  // becomes 0x51.
  for (uint32_t i = 0x200; i < 0x400; i++) {
    x = x * 1103515245u + 12345u;
    uint8_t b = (uint8_t)(x >> 16);
    s[i] = (char)(b == 0x50 ? 0x51 : b);
  }
  // The plant is copied after the filler, so it overwrites it; an empty plant copies nothing.
  memcpy(&s[0x200 + 0x40], shape.plant.data(), shape.plant.size());
  // Record signatures and a marker text go in .data, and only when there is a .data section.
  if (shape.sections >= 2) {
    if (shape.records >= 1) memcpy(&s[FIX_RECORD], kRecordSig.data(), 8);
    if (shape.records >= 2) memcpy(&s[0x400 + 0x100], kRecordSig.data(), 8);
    memcpy(&s[0x400 + 0x180], "Tarvex fixture data", 19);
  }
  // The overlay is appended past the last section's raw data, where the builder must drop it.
  return s + shape.overlay;
}

// ---- helpers ----

struct Dir {
  // Each Dir is a fresh temporary folder, removed with everything in it when the Dir goes out of
  // scope.
  std::string path = MakeTempDir();
  ~Dir() { std::filesystem::remove_all(path); }
  // dir / "name" yields a path inside the folder.
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The payload string block as the builder is expected to write it.
std::string Block(const std::string& folder, const std::string& startup, const std::string& caption,
                  const std::string& info) {
  // Folder, then an empty string, then startup text, caption and info, each NUL-terminated. These
  // are five strings, so the block is 5 bytes longer than the texts.
  return folder + '\0' + '\0' + startup + '\0' + caption + '\0' + info + '\0';
}

// A small archive with a folder, a stored and a deflated member.
std::vector<Member> SmallMembers() {
  Member folder;
  folder.name = "docs/";
  Member stored;
  stored.name = "docs/readme.txt";
  stored.data = "read me first\r\n";
  Member deflated;
  deflated.name = "data.bin";
  // 3000 bytes from a six-letter cycle whose letters shift every 600 bytes, stored with method 8
  // (deflate).
  for (int i = 0; i < 3000; i++) deflated.data += (char)("tarvex"[i % 6] + (i / 600));
  deflated.method = 8;
  return {folder, stored, deflated};
}
// The sum of uncompressed sizes: 15 bytes of readme, 3000 of data.bin and 0 for the folder. The
// record's totalSize must equal it.
const uint32_t kSmallTotal = 15 + 3000;

// Only stub, input and output are set; every other option keeps MakeOptions' default.
MakeOptions Options(const std::string& stub, const std::string& input, const std::string& output) {
  MakeOptions o;
  o.stub = stub;
  o.input = input;
  o.output = output;
  return o;
}

// The verification runs in a child process: the start-up code keeps its
// state process-wide and leaves what it took when it stops early.
VerifyOutcome VerifyInChild(const std::string& path, int* status) {
  // Results come back through a pipe, because the forked child's memory is its own.
  int fds[2];
  if (pipe(fds) != 0) abort();
  pid_t pid = fork();
  // In the child, VerifySfx runs and each value is sent as a 4-byte length in host byte order
  // followed by its bytes. Status and finding come first, as decimal text.
  if (pid == 0) {
    close(fds[0]);
    VerifyOutcome o;
    int s = VerifySfx(path.c_str(), &o);
    std::string wire;
    auto put = [&wire](const std::string& v) {
      uint32_t n = (uint32_t)v.size();
      wire.append((const char*)&n, 4);
      wire += v;
    };
    put(std::to_string(s));
    put(std::to_string((int)o.finding));
    for (const std::string* v : {&o.sentence, &o.boxText, &o.folder, &o.startupText, &o.caption, &o.info})
      put(*v);
    size_t done = 0;
    // write may send only part of the data, so the loop resumes until everything is sent or write
    // fails.
    while (done < wire.size()) {
      ssize_t n = write(fds[1], wire.data() + done, wire.size() - done);
      if (n <= 0) break;
      done += (size_t)n;
    }
    // _exit skips atexit handlers and stdio flushing, so nothing the parent registered runs a
    // second time in the child.
    _exit(0);
  }
  // The parent closes its write end; otherwise read would never reach end of file once the child
  // exits.
  close(fds[1]);
  std::string wire;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) wire.append(buf, (size_t)n);
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  VerifyOutcome o;
  *status = -1;
  // A child killed by a signal or exiting non-zero sent incomplete data. status stays -1 and the
  // sentence says so.
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    o.sentence = "the verifying child crashed";
    return o;
  }
  size_t at = 0;
  // Reads the fields back in the order they were put, yielding an empty string past the end of the
  // data.
  auto get = [&wire, &at]() {
    uint32_t len = 0;
    if (at + 4 > wire.size()) return std::string();
    memcpy(&len, wire.data() + at, 4);
    std::string v = wire.substr(at + 4, len);
    at += 4 + len;
    return v;
  };
  *status = std::stoi(get());
  o.finding = (VerifyFinding)std::stoi(get());
  for (std::string* v : {&o.sentence, &o.boxText, &o.folder, &o.startupText, &o.caption, &o.info}) *v = get();
  return o;
}

// Where the record is in a made file (the first occurrence of its signature).
size_t RecordAt(const std::string& file) { return file.find(kRecordSig); }

// Recomputes the image checksum after a test changed a record field, so
// that the change itself is what the other checks see.
void Reseal(std::string& file) {
  // Recomputes the checksum the builder writes: CRC-32 of the image up to the first local header,
  // with the checksum field taken as 0. It starts at the section table (e_lfanew + 248) when flag
  // 0x800 is set, and at byte 0 otherwise. For the fixture, e_lfanew 0x80 gives a start of 0x178.
  size_t r = RecordAt(file);
  uint32_t first = U32(file, r + 0x0C);
  uint32_t flags = U32(file, r + 0x1C);
  // The field is zeroed in a copy, and the file changes only when the new checksum is stored.
  std::string image = file.substr(0, first);
  SetU32(image, r + 8, 0);
  uint32_t start = (flags & 0x800) ? U32(image, 0x3C) + 248 : 0;
  SetU32(file, r + 8, (uint32_t)crc32(0, (const Bytef*)image.data() + start, (uInt)(first - start)));
}

struct BuilderTest : ::testing::Test {
  // Each test has its own folder with stub.exe, in.zip and out.exe; SetUp fills the first two with
  // the fixture stub and the small archive.
  Dir dir;
  std::string stub = dir / "stub.exe";
  std::string zip = dir / "in.zip";
  std::string out = dir / "out.exe";

  void SetUp() override {
    WriteFileBytes(stub, FixtureStub());
    WriteFileBytes(zip, zipfix::Zip(SmallMembers()));
  }

  std::string MakeOk(const MakeOptions& o) {
    std::string error;
    // A failed make is reported as a test failure carrying the builder's message.
    EXPECT_TRUE(MakeSelfExtractor(o, &error)) << error;
    return ReadFileBytes(o.output);
  }

  // Makes a self-extractor, applies `change` to its bytes, writes it back
  // and verifies it.
  VerifyOutcome VerifyChanged(const MakeOptions& o, const std::function<void(std::string&)>& change,
                              int* status) {
    // The change is made to an in-memory copy written to damaged.exe, so out.exe stays as made.
    std::string file = MakeOk(o);
    change(file);
    std::string damaged = dir / "damaged.exe";
    WriteFileBytes(damaged, file);
    return VerifyInChild(damaged, status);
  }

  // Leftovers of a refused make: the output or a temporary beside it.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
      std::string name = e.path().filename().string();
      // Any name beginning with out.exe counts, so a temporary named after the output is caught as
      // well as the output itself.
      if (name.rfind("out.exe", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

// ---- layout ----

TEST_F(BuilderTest, MadeFileHasThePayloadSectionLastAndTheRecordFilled) {
  MakeOptions o = Options(stub, zip, out);
  // All four strings are set, with the caption flag. Their text is 23 + 16 + 4 + 17 bytes, plus 5
  // NULs: 65 bytes, padded to 512.
  o.folder = "C:\\Program Files\\Tarvex";
  o.startupText = "Unpack the demo?";
  o.caption = "Demo";
  o.captionSet = true;
  o.info = "Made by the tests";
  std::string f = MakeOk(o);
  std::string block = Block(o.folder, o.startupText, o.caption, o.info);
  std::string archive = zipfix::Zip(SmallMembers());

  // PE headers: one more section, the last one ours.
  ASSERT_EQ(U16(f, FIX_LFANEW + 6), 3);
  // The builder's section header is the third in the table, 80 bytes past its start.
  uint32_t h = FIX_TABLE + 2 * 40;
  EXPECT_EQ(f.substr(h, 8), "_tarvex_");
  uint32_t rawOffset = U32(f, h + 20), rawSize = U32(f, h + 16), va = U32(f, h + 12), vsize = U32(f, h + 8);
  EXPECT_EQ(U32(f, h + 36), 0xE2000040u);
  EXPECT_EQ(rawOffset, 0x600u);  // right after .data, file-aligned
  // Its raw data is the string block padded with NULs to the file
  // alignment; the archive follows it outside every section, to the end of
  // the file (a multiple of 8).
  EXPECT_EQ(rawSize, (block.size() + 511) / 512 * 512);
  EXPECT_EQ(va, 0x3000u);  // after .data at 0x2000, section-aligned
  EXPECT_EQ(vsize, rawSize);
  // SizeOfImage grows to the end of the new section, rounded up to 0x1000: 0x3000 + 0x200 gives
  // 0x4000.
  EXPECT_EQ(U32(f, FIX_OPT + 56), (va + vsize + 0xFFF) / 0x1000 * 0x1000);
  // The strings start at 0x600 and take 0x200, so the archive begins at 0x800; the file ends at
  // 0x800 plus the archive size, rounded up to 8.
  EXPECT_EQ(f.size(), (rawOffset + rawSize + archive.size() + 7) / 8 * 8);
  EXPECT_EQ(U32(f, FIX_OPT + 16), FIX_ENTRY);

  // The record.
  ASSERT_EQ(RecordAt(f), (size_t)FIX_RECORD);
  uint32_t r = FIX_RECORD;
  // Record fields: checksum at +8, first local header at +0x0C, string block at +0x10, end record
  // at +0x14, totalSize at +0x18 and flags at +0x1C.
  uint32_t first = U32(f, r + 0x0C), strings = U32(f, r + 0x10), end = U32(f, r + 0x14);
  EXPECT_EQ(strings, rawOffset);
  EXPECT_EQ(f.substr(strings, rawSize), block + std::string(rawSize - block.size(), '\0'));
  EXPECT_EQ(first, strings + rawSize);
  EXPECT_EQ(f.substr(first, 4), Sig(3, 4));
  EXPECT_EQ(f.substr(end, 4), Sig(5, 6));
  // The end record is the archive's last 22 bytes when its comment is empty, so its offset plus 22
  // is where the input archive ended.
  EXPECT_EQ(end + 22, first + archive.size());
  EXPECT_EQ(U32(f, r + 0x18), kSmallTotal);
  EXPECT_EQ(U32(f, r + 0x1C), 0x00000838u);  // default word plus the caption flag
  // The record's fixed tail: ten zero bytes, complete mark 0xFFFF, 8 at 0x2C, zeros at 0x30 and
  // 0x34, then the entry point copied from the headers.
  EXPECT_EQ(f.substr(r + 0x20, 10), std::string(10, '\0'));
  EXPECT_EQ(U16(f, r + 0x2A), 0xFFFF);
  EXPECT_EQ(U32(f, r + 0x2C), 8u);
  EXPECT_EQ(U32(f, r + 0x30), 0u);
  EXPECT_EQ(U16(f, r + 0x34), 0u);
  EXPECT_EQ(U32(f, r + 0x36), FIX_ENTRY);

  // The checksum: from the section table to the archive, its own field as 0.
  std::string covered = f.substr(0, first);
  SetU32(covered, r + 8, 0);
  // Flag 0x800 is set by default, so coverage starts at the section table, 0x80 + 248 = 0x178, and
  // runs to the first local header.
  uint32_t from = FIX_LFANEW + 248;
  EXPECT_EQ(U32(f, r + 8), (uint32_t)crc32(0, (const Bytef*)covered.data() + from, first - from));

  // The stub's bytes outside the patched fields are unchanged, and the
  // archive follows byte for byte except its offsets; zeros to the end.
  std::string original = FixtureStub();
  // .text and the first 0x20 bytes of .data, up to the record, keep the stub's own bytes.
  EXPECT_EQ(f.substr(0x200, 0x220), original.substr(0x200, 0x220));
  // The archive's first 200 bytes are local headers and data, which hold no offsets and so stay as
  // they were.
  EXPECT_EQ(f.substr(first, 200), archive.substr(0, 200));
  EXPECT_EQ(f.substr(end + 22), std::string(f.size() - end - 22, '\0'));
  // The few zeros of the fill are counted as the archive's comment, so that
  // the archive ends where the file does.
  EXPECT_EQ(U16(f, end + 20), f.size() - end - 22);
}

TEST_F(BuilderTest, ArchiveOffsetsBecomeFileOffsets) {
  // Three forms of input: plain; after a prefix with offsets counted from
  // the archive; after a prefix with offsets counted from the file.
  std::string plain = zipfix::Zip(SmallMembers());
  // 700 bytes of prefix; the 700 passed to Zip matches it, so that form's offsets count from the
  // start of the prefixed file.
  std::string prefix(700, 'x');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"plain", plain},
      {"prefixed, archive-relative offsets", prefix + plain},
      {"prefixed, file offsets", prefix + zipfix::Zip(SmallMembers(), 700)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(zip, c.bytes);
    std::string f = MakeOk(Options(stub, zip, out));
    uint32_t r = RecordAt(f), first = U32(f, r + 0x0C), end = U32(f, r + 0x14);
    ASSERT_EQ(f.substr(end, 4), Sig(5, 6));
    // In the end record, the central directory offset is at +16 and its size at +12; the directory
    // must end where the end record starts.
    uint32_t cd = U32(f, end + 16), cdSize = U32(f, end + 12);
    EXPECT_EQ(cd + cdSize, end);
    std::vector<uint32_t> locals;
    // Each central entry is 46 bytes plus its name, extra and comment lengths (at +28, +30 and
    // +32), so the loop steps entry by entry up to the end record.
    for (uint32_t at = cd; at < end; at += 46 + U16(f, at + 28) + U16(f, at + 30) + U16(f, at + 32)) {
      ASSERT_EQ(f.substr(at, 4), Sig(1, 2));
      // The entry's local header offset at +42 must now point at a local header in the made file
      // carrying the same name.
      uint32_t local = U32(f, at + 42);
      ASSERT_LT(local, f.size());
      EXPECT_EQ(f.substr(local, 4), Sig(3, 4));
      EXPECT_EQ(f.substr(local + 30, U16(f, local + 26)), f.substr(at + 46, U16(f, at + 28)));
      locals.push_back(local);
    }
    ASSERT_EQ(locals.size(), 3u);
    // The first member's local header is the one the record names as the archive's start.
    EXPECT_EQ(locals[0], first);
  }
}

TEST_F(BuilderTest, FlagsWordFollowsTheOptions) {
  struct Case {
    const char* what;
    std::function<void(MakeOptions&)> set;
    uint32_t flags;
  };
  // 0x828 is the word with no options. Overwrite adds 0x2, check-headers clears 0x800, auto adds
  // 0x200, caption 0x10, setup-title 0x40000 and ask 0x80000. ok-cancel adds 0x180000, the ask bit
  // together with 0x100000. --flags writes its value exactly, and overwrite is then ignored.
  const Case cases[] = {
      {"defaults", [](MakeOptions&) {}, 0x00000828},
      {"--overwrite", [](MakeOptions& o) { o.overwrite = true; }, 0x0000082A},
      {"--check-headers", [](MakeOptions& o) { o.checkHeaders = true; }, 0x00000028},
      {"--auto", [](MakeOptions& o) { o.autoUnzip = true; }, 0x00000A28},
      {"--caption", [](MakeOptions& o) { o.captionSet = true; o.caption = "X"; }, 0x00000838},
      {"--setup-title", [](MakeOptions& o) { o.setupTitle = true; }, 0x00040828},
      {"--ask", [](MakeOptions& o) { o.ask = true; }, 0x00080828},
      {"--ok-cancel", [](MakeOptions& o) { o.okCancel = true; }, 0x00180828},
      {"--flags exact", [](MakeOptions& o) { o.flagsSet = true; o.flags = 0x1234; o.overwrite = true; }, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeOptions o = Options(stub, zip, out);
    c.set(o);
    std::string f = MakeOk(o);
    EXPECT_EQ(U32(f, RecordAt(f) + 0x1C), c.flags);
  }
}

TEST_F(BuilderTest, EncryptedMemberSetsTheEncryptedFlag) {
  std::vector<Member> members = SmallMembers();
  // Bit 0 of a member's general purpose flag is the encryption bit, and the builder adds 0x100 for
  // it: 0x828 becomes 0x928.
  members[1].flags = 1;  // the stored member claims traditional encryption
  WriteFileBytes(zip, zipfix::Zip(members));
  std::string f = MakeOk(Options(stub, zip, out));
  EXPECT_EQ(U32(f, RecordAt(f) + 0x1C), 0x00000928u);

  // With --flags the word is taken as given, and the encryption bit is not added.
  MakeOptions exact = Options(stub, zip, out);
  exact.flagsSet = true;
  exact.flags = 0x828;
  f = MakeOk(exact);
  EXPECT_EQ(U32(f, RecordAt(f) + 0x1C), 0x00000828u);
}

TEST_F(BuilderTest, NoSelfCheckWritesZeroChecksum) {
  MakeOptions o = Options(stub, zip, out);
  o.noSelfCheck = true;
  std::string f = MakeOk(o);
  // A zero checksum field turns the self-check off, as ZeroFieldsTurnChecksOffOrFail shows.
  EXPECT_EQ(U32(f, RecordAt(f) + 8), 0u);
}

TEST_F(BuilderTest, TrailingDataAfterTheStubsLastSectionIsDropped) {
  StubShape shape;
  shape.overlay = std::string(300, '\x77');
  WriteFileBytes(stub, FixtureStub(shape));
  std::string f = MakeOk(Options(stub, zip, out));
  // The string block still starts at 0x600, right after .data rather than after the overlay, and
  // the 300 filler bytes appear nowhere.
  EXPECT_EQ(U32(f, RecordAt(f) + 0x10), 0x600u);
  EXPECT_EQ(f.find(std::string(300, '\x77')), std::string::npos);
}

// ---- refusals ----

struct Refusal {
  const char* what;
  std::function<void(BuilderTest&)> prepare;  // writes the fixtures
  std::string options;                        // extra command-line options
  std::string sentence;                       // part of the one-line message
  bool namesStub = false;                     // the message names the stub, not the input
};

TEST_F(BuilderTest, RefusedInputsLeaveNoOutputAndSayWhy) {
  // withZip and withStub build prepare functions that write a given archive or stub shape over the
  // fixture's files.
  auto withZip = [](std::vector<Member> members) {
    return [members](BuilderTest& t) { WriteFileBytes(t.zip, zipfix::Zip(members)); };
  };
  auto withStub = [](StubShape shape) {
    return [shape](BuilderTest& t) { WriteFileBytes(t.stub, FixtureStub(shape)); };
  };
  Member zip64;
  zip64.name = "big.bin";
  zip64.data = "x";
  // A ZIP64 extra field: header ID 1 with 16 bytes of data, room for the two 8-byte sizes.
  zip64.extra = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');
  zip64.compressedSize = 0xFFFFFFFFu;  // the real sizes only in the ZIP64 block
  zip64.uncompressedSize = 0xFFFFFFFFu;
  Member bzip2;
  bzip2.name = "b.bz2";
  bzip2.data = "not really bzip2";
  bzip2.method = 12;
  Member longName;
  // One byte over the name limit; LongestTextsAndNamesAreAccepted shows that 200 bytes pass.
  longName.name = std::string(201, 'n');
  StubShape noRecord, twoRecords, noRoom, notPe;
  noRecord.records = 0;
  twoRecords.records = 2;
  // Three sections fill the headers, leaving no slot for the builder's section header.
  noRoom.sections = 3;

  std::vector<Refusal> cases = {
      {"not a ZIP", [](BuilderTest& t) { WriteFileBytes(t.zip, "just some text, no archive\n"); }, "",
       "is not a ZIP archive"},
      {"missing input", [](BuilderTest& t) { std::filesystem::remove(t.zip); }, "", "cannot be opened"},
      {"ZIP64 extra field", withZip({zip64}), "", "ZIP64"},
      {"ZIP64 end record counts", [](BuilderTest& t) {
         std::string z = zipfix::Zip(SmallMembers());
         // Offset 10 of the end record is the total entry count, and 0xFFFF there marks a ZIP64
         // archive.
         SetU16(z, z.size() - 22 + 10, 0xFFFF);
         WriteFileBytes(t.zip, z);
       }, "", "ZIP64"},
      {"method 12", withZip({SmallMembers()[1], bzip2}), "", "compressed with method 12"},
      {"201-byte name", withZip({longName}), "", "201 bytes long"},
      {"4 GiB input", [](BuilderTest& t) {
         std::string end = zipfix::EndRecord(0, 0, 0);
         FILE* f = fopen(t.zip.c_str(), "wb");
         // Seeking to 4 GiB before writing makes the file 4 GiB plus 22 bytes without writing the
         // bytes in between.
         fseeko(f, 0x100000000LL, SEEK_SET);
         fwrite(end.data(), 1, end.size(), f);
         fclose(f);
       }, "", "4 GiB or larger"},
      {"folder text 261", nullptr, "--folder " + std::string(261, 'f'), "--folder text is 261"},
      {"startup text 514", nullptr, "--startup-text " + std::string(514, 's'), "--startup-text text is 514"},
      {"caption 65", nullptr, "--caption " + std::string(65, 'c'), "--caption text is 65"},
      {"info 512", nullptr, "--info " + std::string(512, 'i'), "--info text is 512"},
      {"block over 1256", nullptr,
       "--folder " + std::string(260, 'f') + " --startup-text " + std::string(513, 's') + " --info " +
           std::string(480, 'i'),
       "take 1258 bytes together"},
      {"stub without record", withStub(noRecord), "", "holds no self-extractor configuration record", true},
      {"stub with two records", withStub(twoRecords), "", "signature 2 times", true},
      {"stub without header room", withStub(noRoom), "", "no room in its headers", true},
      {"stub with data after its section headers", [](BuilderTest& t) {
         std::string s = FixtureStub();
         // A non-zero byte where the third section header would go: the slot exists but is not
         // free.
         s[FIX_TABLE + 2 * 40 + 12] = 1;
         WriteFileBytes(t.stub, s);
       }, "", "no free room in its headers", true},
      {"stub not a program", [](BuilderTest& t) { WriteFileBytes(t.stub, std::string(4096, 'z')); }, "",
       "is not a Windows program", true},
  };
  // Five signature pairs, each planted in .text of an otherwise good stub as a case of its own.
  const char* planted[5][2] = {{"\3", "\4"}, {"\1", "\2"}, {"\5", "\6"}, {"\7", "\x08"}, {"0", "0"}};
  for (auto& p : planted) {
    StubShape shape;
    shape.plant = Sig(p[0][0], p[1][0]);
    cases.push_back({"stub with a ZIP signature", withStub(shape), "", "holds a whole ZIP", true});
  }

  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the good stub and archive, then prepare changes one of them;
    // remove_all first clears whatever a previous case left at that path.
    WriteFileBytes(stub, FixtureStub());
    std::filesystem::remove_all(zip);
    WriteFileBytes(zip, zipfix::Zip(SmallMembers()));
    if (c.prepare) c.prepare(*this);
    std::string output;
    // The case runs through the command, so exit status, message and files left on disk are all as
    // a user sees them.
    int status = RunShellCapture(ShellQuote(kSfx) + " make --stub " + ShellQuote(stub) + " " + c.options +
                                     " -o " + ShellQuote(out) + " " + ShellQuote(zip),
                                 &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find(c.sentence), std::string::npos) << output;
    // One sentence on one line, naming the file at fault (options name
    // themselves).
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    // Cases with options are about the option, whose message names it; the others must name the
    // stub or the input file.
    if (c.options.empty()) {
      EXPECT_NE(output.find(c.namesStub ? stub : zip), std::string::npos) << output;
    }
    EXPECT_TRUE(Leftovers().empty()) << output;
  }
}

TEST_F(BuilderTest, LongestTextsAndNamesAreAccepted) {
  MakeOptions o = Options(stub, zip, out);
  // Each text is at its longest: folder 260, caption 64, info 511. The startup text fills the rest
  // of the 1256-byte block: 1256 - 5 - 260 - 64 - 511 = 416 bytes.
  o.folder = std::string(260, 'f');
  o.caption = std::string(64, 'c');
  o.captionSet = true;
  o.info = std::string(511, 'i');
  o.startupText = std::string(1256 - 5 - 260 - 64 - 511, 's');  // the block exactly full
  Member name200;
  name200.name = std::string(200, 'n');
  name200.data = "two hundred";
  WriteFileBytes(zip, zipfix::Zip({name200}));
  std::string f = MakeOk(o);
  uint32_t r = RecordAt(f);
  EXPECT_EQ(U32(f, r + 0x0C) - U32(f, r + 0x10), 1256u);
  int status;
  // verify must read all four texts back unchanged.
  VerifyOutcome v = VerifyInChild(out, &status);
  EXPECT_EQ(status, 0) << v.sentence;
  EXPECT_EQ(v.folder, o.folder);
  EXPECT_EQ(v.caption, o.caption);
  EXPECT_EQ(v.info, o.info);
  EXPECT_EQ(v.startupText, o.startupText);
}

TEST_F(BuilderTest, UsageErrorsExitWithTwo) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"make", "no output given"},
      {"make -o x.exe", "no INPUT given"},
      {"make -o x.exe a.zip b.zip", "more than one INPUT"},
      {"make --bogus -o x.exe a.zip", "unknown option --bogus"},
      {"make --flags 12G -o x.exe a.zip", "hexadecimal"},
      {"make --flags 123456789 -o x.exe a.zip", "hexadecimal"},
      {"make -o", "value is missing"},
      {"make --auto=yes -o x.exe a.zip", "takes no value"},
      {"verify", "no FILE"},
      {"verify a b", "takes one FILE"},
      {"info --what f", "unknown option"},
      {"frobnicate", "unknown command"},
      {"", "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string output;
    // Commands run inside the test folder, so a make that went ahead anyway would leave x.exe
    // there, which the last check rules out.
    EXPECT_EQ(RunShellCapture("cd " + ShellQuote(dir.path) + " && " + ShellQuote(kSfx) + " " + c.args, &output),
              2);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
  EXPECT_FALSE(FileExists(dir / "x.exe"));
}

TEST_F(BuilderTest, HelpAndVersion) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--help", "verify FILE"},
      {"make --help", "--check-headers"},
      {"verify --help", "entry-point check"},
      {"info --help", "five payload strings"},
      {"--version", "tarvex-sfx "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string output;
    EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " " + c.args, &output), 0);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
}

// ---- verify ----

TEST_F(BuilderTest, MadeFilePassesVerifyAndTheStringsAreRead) {
  MakeOptions o = Options(stub, zip, out);
  o.folder = ".";
  o.startupText = "Go?";
  o.info = "About this";
  o.caption = "Setup of X";
  std::string f = MakeOk(o);
  int status;
  VerifyOutcome v = VerifyInChild(out, &status);
  EXPECT_EQ(status, 0) << v.sentence << " / " << v.boxText;
  EXPECT_EQ(v.finding, VERIFY_SOUND);
  EXPECT_EQ(v.folder, ".");
  EXPECT_EQ(v.startupText, "Go?");
  EXPECT_EQ(v.info, "About this");
  EXPECT_EQ(v.caption, "");  // without --caption the flag is clear and the text is dropped

  std::string output;
  EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " verify " + ShellQuote(out), &output), 0);
  EXPECT_NE(output.find("every start-up check passed"), std::string::npos) << output;
}

TEST_F(BuilderTest, AnyChangedByteOfTheImageOrStringsFailsTheSelfCheck) {
  MakeOptions o = Options(stub, zip, out);
  o.folder = "C:\\out";
  o.startupText = "Hello";
  o.info = "info";
  std::string f = MakeOk(o);
  uint32_t r = RecordAt(f), strings = U32(f, r + 0x10), first = U32(f, r + 0x0C);
  std::vector<uint32_t> offsets;
  // Bytes sampled: every 97th from the section table to the string block, every byte of the
  // 58-byte record, and every byte of the string block.
  for (uint32_t at = FIX_LFANEW + 248; at < strings; at += 97) offsets.push_back(at);
  for (uint32_t at = r; at < r + 58; at++) offsets.push_back(at);
  for (uint32_t at = strings; at < first; at++) offsets.push_back(at);
  std::string damaged = dir / "damaged.exe";
  int failures = 0;
  for (uint32_t at : offsets) {
    std::string g = f;
    // XOR with 0xFF changes every bit of the byte.
    g[at] = (char)(g[at] ^ 0xFF);
    WriteFileBytes(damaged, g);
    int status;
    VerifyOutcome v = VerifyInChild(damaged, &status);
    // Inside the record's signature the record itself is no longer found.
    VerifyFinding expected = at >= r && at < r + 8 ? VERIFY_NO_RECORD : VERIFY_SELF_CHECK;
    if (status != 1 || v.finding != expected) {
      ADD_FAILURE() << "byte 0x" << std::hex << at << ": status " << status << ", " << v.sentence;
      // Reporting stops after six failing offsets, to keep the output short.
      if (++failures > 5) break;
    } else if (expected == VERIFY_SELF_CHECK) {
      EXPECT_EQ(v.boxText, kHeaderCorrupt);
    }
  }
}

TEST_F(BuilderTest, HeaderChangesAndTheSelfCheck) {
  struct Case {
    const char* what;
    uint32_t offset;
    bool checkHeaders;
    VerifyFinding finding;
  };
  // Without checkHeaders (flag 0x800 set), coverage starts at the section table, so changes before
  // it pass. With checkHeaders, coverage starts at byte 0. The entry point is caught by comparing
  // it with the record's copy, whichever way the flag is set.
  const Case cases[] = {
      {"DOS stub text", 0x45, false, VERIFY_SOUND},
      {"time stamp", FIX_LFANEW + 8, false, VERIFY_SOUND},
      {"PE checksum", FIX_OPT + 64, false, VERIFY_SOUND},
      {"stack size", FIX_OPT + 74, false, VERIFY_SOUND},
      {"entry point", FIX_OPT + 16, false, VERIFY_ENTRY_POINT},
      {"DOS stub text", 0x45, true, VERIFY_SELF_CHECK},
      {"time stamp", FIX_LFANEW + 8, true, VERIFY_SELF_CHECK},
      // The PE checksum sums the whole file, the self-check's value too: it
      // is the one header field the self-check never covers.
      {"PE checksum", FIX_OPT + 64, true, VERIFY_SOUND},
      {"PE checksum's neighbour", FIX_OPT + 68, true, VERIFY_SELF_CHECK},
      {"section table", FIX_TABLE + 1, true, VERIFY_SELF_CHECK},
      {"section table", FIX_TABLE + 1, false, VERIFY_SELF_CHECK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.checkHeaders ? ", headers checked" : ", headers skipped"));
    MakeOptions o = Options(stub, zip, out);
    o.checkHeaders = c.checkHeaders;
    int status;
    // XOR 0x5A always yields a different byte value.
    VerifyOutcome v = VerifyChanged(o, [&](std::string& f) { f[c.offset] = (char)(f[c.offset] ^ 0x5A); }, &status);
    EXPECT_EQ(v.finding, c.finding) << v.sentence;
    EXPECT_EQ(status, c.finding == VERIFY_SOUND ? 0 : 1);
    if (c.finding == VERIFY_ENTRY_POINT) {
      EXPECT_EQ(v.boxText, kDamaged);
    }
  }
}

TEST_F(BuilderTest, TruncatedFiles) {
  std::string f = MakeOk(Options(stub, zip, out));
  uint32_t r = RecordAt(f), end = U32(f, r + 0x14), first = U32(f, r + 0x0C), strings = U32(f, r + 0x10);
  const struct {
    const char* what;
    size_t keep;
    VerifyFinding finding;
  } cases[] = {
      {"only the zero fill cut", end + 22, VERIFY_SOUND},
      {"end record cut", end + 2, VERIFY_END_RECORD},
      {"archive cut", first + 40, VERIFY_END_RECORD},
      {"string block cut", strings + 3, VERIFY_SELF_CHECK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int status;
    VerifyOutcome v = VerifyChanged(Options(stub, zip, out), [&](std::string& g) { g.resize(c.keep); }, &status);
    EXPECT_EQ(v.finding, c.finding) << v.sentence;
    if (c.finding == VERIFY_END_RECORD) {
      EXPECT_EQ(v.boxText, kDamaged);
    }
  }

  // The command line says it in words and exits 1.
  WriteFileBytes(out, f.substr(0, end + 2));
  std::string output;
  EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " verify " + ShellQuote(out), &output), 1);
  EXPECT_NE(output.find(out + ": the end-record probe failed"), std::string::npos) << output;
  EXPECT_NE(output.find("try downloading again"), std::string::npos) << output;
}

TEST_F(BuilderTest, ZeroFieldsTurnChecksOffOrFail) {
  struct Case {
    const char* what;
    std::function<void(std::string&, uint32_t)> change;
    VerifyFinding finding;
  };
  // Reseal restores the checksum after the change in each case except the first two, so only the
  // zeroed field decides the outcome. firstLocalHeader 0 keeps the checksum as made, so the
  // self-check fails.
  const Case cases[] = {
      {"imageCrc 0: a damaged image is not noticed",
       [](std::string& f, uint32_t r) {
         // A zero checksum turns the self-check off, so a flipped byte inside .text goes
         // unnoticed.
         SetU32(f, r + 8, 0);
         f[0x300] = (char)(f[0x300] ^ 0xFF);
       },
       VERIFY_SOUND},
      {"firstLocalHeader 0 with a checksum: header corrupt",
       [](std::string& f, uint32_t r) { SetU32(f, r + 0x0C, 0); }, VERIFY_SELF_CHECK},
      {"stringBlockOffset 0: no strings",
       [](std::string& f, uint32_t r) {
         SetU32(f, r + 0x10, 0);
         // Reseal reads the firstLocalHeader still in place, so the checksum covers the same range
         // as before.
         Reseal(f);
       },
       VERIFY_SOUND},
      {"endRecordOffset 0: no probe, even when truncated",
       [](std::string& f, uint32_t r) {
         // The file is cut inside the end record. With the offset zeroed the probe is skipped, so
         // the file still passes.
         f.resize(U32(f, r + 0x14) + 2);
         SetU32(f, r + 0x14, 0);
         Reseal(f);
       },
       VERIFY_SOUND},
      {"completeMark 0: refused",
       [](std::string& f, uint32_t r) {
         SetU16(f, r + 0x2A, 0);
         Reseal(f);
       },
       VERIFY_INCOMPLETE},
      {"entryPoint 0: the entry check fails",
       [](std::string& f, uint32_t r) {
         SetU32(f, r + 0x36, 0);
         Reseal(f);
       },
       VERIFY_ENTRY_POINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeOptions o = Options(stub, zip, out);
    o.folder = "D:\\dest";
    int status;
    VerifyOutcome v = VerifyChanged(o, [&](std::string& f) { c.change(f, RecordAt(f)); }, &status);
    EXPECT_EQ(v.finding, c.finding) << v.sentence << " / " << v.boxText;
    EXPECT_EQ(status, c.finding == VERIFY_SOUND ? 0 : 1);
    if (c.finding == VERIFY_INCOMPLETE) {
      EXPECT_EQ(v.boxText, kIncomplete);
    }
    if (c.finding == VERIFY_SOUND) {
      // Only the case without a string block reads an empty folder; the others read the one given.
      EXPECT_EQ(v.folder, std::string(c.what).find("stringBlockOffset") == 0 ? "" : "D:\\dest");
    }
  }
}

TEST_F(BuilderTest, VerifyRefusesAFileWithoutRecord) {
  // Too short to hold a record, so VerifySfx must report NO_RECORD rather than fail another check.
  WriteFileBytes(out, "MZ nothing here");
  int status;
  VerifyOutcome v = VerifyInChild(out, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(v.finding, VERIFY_NO_RECORD);
  std::string output;
  EXPECT_EQ(RunShellCapture(ShellQuote(kSfx) + " verify " + ShellQuote(out), &output), 1);
  EXPECT_NE(output.find("holds no self-extractor configuration record"), std::string::npos) << output;
}

// ---- info ----

TEST_F(BuilderTest, InfoPrintsTheRecordAndStrings) {
  MakeOptions o = Options(stub, zip, out);
  o.folder = "C:\\Tarvex";
  o.caption = "My \"caption\"";
  o.captionSet = true;
  o.info = "line one\nline two";
  o.overwrite = true;
  MakeOk(o);
  std::string output;
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " info " + ShellQuote(out), &output), 0) << output;
  // info shows the record at 0x420 and escapes backslashes, quotes and newlines in the strings. It
  // names the flag bits it knows and prints the unnamed rest in hex. It also gives the header's
  // entry point beside the record's.
  for (const char* expected :
       {"record at          0x00000420", "totalSize          3015",
        "flags              0x0000083A SFX_OVERWRITE_DEFAULT SFX_CUSTOM_CAPTION SFX_CRC_SKIPS_HEADERS 0x00000028",
        "completeMark       0xFFFF", "reserved at 0x2C   8", "entryPoint         0x00001010 (the file's own: 0x00001010)",
        "folder           \"C:\\\\Tarvex\"", "caption          \"My \\\"caption\\\"\"",
        "info             \"line one\\nline two\"", "startup text     \"\""}) {
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
  }
}

// ---- other ZIP tools ----

// Runs unzip -t, 7z t and Python's zipfile on `file`; each must accept it
// without a warning.
void ExpectOtherToolsAccept(const std::string& file, const std::string& dirPath, size_t members) {
  std::string output;
  // unzip -t must exit 0, report no errors and print no warning.
  EXPECT_EQ(RunShellCapture("unzip -t " + ShellQuote(file), &output), 0) << output;
  EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;

  // 7z opens an .exe as a program first; -tzip makes it read the archive.
  for (const char* type : {"", "-tzip "}) {
    EXPECT_EQ(RunShellCapture(std::string("7z t ") + type + ShellQuote(file), &output), 0) << output;
    EXPECT_NE(output.find("Everything is Ok"), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    EXPECT_EQ(output.find("Warnings"), std::string::npos) << output;
    if (*type) {
      EXPECT_NE(output.find("Type = zip"), std::string::npos) << output;
    }
  }

  std::string script = dirPath + "/check.py";
  WriteFileBytes(script,
                 "import sys, warnings, zipfile\n"
                 "warnings.simplefilter('error')\n"
                 "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                 "    bad = z.testzip()\n"
                 "    assert bad is None, bad\n"
                 "    print(len(z.infolist()))\n");
  EXPECT_EQ(RunShellCapture("python3 " + ShellQuote(script) + " " + ShellQuote(file), &output), 0) << output;
  EXPECT_EQ(output, std::to_string(members) + "\n");
}

TEST_F(BuilderTest, OtherZipToolsReadTheMadeFile) {
  // An archive made by Python's zipfile, placed after a prefix the way a
  // copied self-extractor would carry one.
  std::string script = dir / "make.py";
  // Python writes a folder, a deflated member, a stored member and an archive comment.
  WriteFileBytes(script,
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                 "    z.writestr('folder/', '')\n"
                 "    z.writestr('folder/a.txt', 'alpha\\n' * 50, zipfile.ZIP_DEFLATED)\n"
                 "    z.writestr('b.bin', bytes(range(256)) * 8, zipfile.ZIP_STORED)\n"
                 "    z.comment = b'made for the tests'\n");
  std::string output;
  ASSERT_EQ(RunShellCapture("python3 " + ShellQuote(script) + " " + ShellQuote(zip), &output), 0) << output;
  MakeOk(Options(stub, zip, out));
  ExpectOtherToolsAccept(out, dir.path, 3);

  // Info-ZIP's zip with a password: traditional encryption.
  std::string src = dir / "src";
  WriteFileBytes(src + "/secret.txt", std::string(5000, 's'));
  WriteFileBytes(src + "/open.txt", "open");
  std::filesystem::remove(zip);
  // zip -P encrypts with the traditional scheme, which must set the 0x100 flag bit; unzip needs
  // the password to test the result.
  ASSERT_EQ(RunShellCapture("cd " + ShellQuote(src) + " && zip -q -P pw -r " + ShellQuote(zip) + " .", &output), 0)
      << output;
  std::string f = MakeOk(Options(stub, zip, out));
  EXPECT_EQ(U32(f, RecordAt(f) + 0x1C) & 0x100, 0x100u);
  EXPECT_EQ(RunShellCapture("unzip -t -P pw " + ShellQuote(out), &output), 0) << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  int status;
  VerifyOutcome v = VerifyInChild(out, &status);
  EXPECT_EQ(status, 0) << v.sentence;
}

// ---- the real stub ----

TEST(RealStub, ImageHoldsNoZipSignatureAndTheRecordOnce) {
  std::string stubBytes = ReadFileBytes(kRealStub);
  // The real stub must be built first, and empty bytes mean it is missing.
  ASSERT_FALSE(stubBytes.empty()) << kRealStub << " has not been built";
  const char* tails[5][2] = {{"\3", "\4"}, {"\1", "\2"}, {"\5", "\6"}, {"\7", "\x08"}, {"0", "0"}};
  // No ZIP signature of any of the five kinds may appear anywhere in the stub, and the record
  // signature must appear exactly once.
  for (auto& t : tails) EXPECT_EQ(stubBytes.find(Sig(t[0][0], t[1][0])), std::string::npos) << (int)t[0][0];
  size_t first = stubBytes.find(kRecordSig);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(stubBytes.find(kRecordSig, first + 1), std::string::npos);
}

TEST(RealStub, MadeFilePassesVerifyAndOtherTools) {
  ASSERT_TRUE(FileExists(kRealStub)) << kRealStub << " has not been built";
  Dir dir;
  std::string zip = dir / "in.zip", out = dir / "out.exe";
  WriteFileBytes(zip, zipfix::Zip(SmallMembers()));
  std::string error;
  MakeOptions o = Options(kRealStub, zip, out);
  o.folder = ".";
  ASSERT_TRUE(MakeSelfExtractor(o, &error)) << error;
  int status;
  VerifyOutcome v = VerifyInChild(out, &status);
  EXPECT_EQ(status, 0) << v.sentence << " / " << v.boxText;
  ExpectOtherToolsAccept(out, dir.path, 3);

  // A sample of the image, every 97th byte from the section table on.
  std::string f = ReadFileBytes(out);
  uint32_t r = RecordAt(f), strings = U32(f, r + 0x10);
  std::string damaged = dir / "damaged.exe";
  int failures = 0;
  // e_lfanew at 0x3C plus 248 locates the real stub's section table. The record's signature bytes
  // are skipped, since flipping them hides the record instead of failing the self-check.
  for (uint32_t at = U32(f, 0x3C) + 248; at < strings; at += 97) {
    if (at >= r && at < r + 8) continue;
    std::string g = f;
    g[at] = (char)(g[at] ^ 0xFF);
    WriteFileBytes(damaged, g);
    v = VerifyInChild(damaged, &status);
    if (v.finding != VERIFY_SELF_CHECK && ++failures <= 5) ADD_FAILURE() << "byte 0x" << std::hex << at;
  }
}

TEST(RealStub, DoctoredStubIsRefused) {
  std::string stubBytes = ReadFileBytes(kRealStub);
  ASSERT_FALSE(stubBytes.empty()) << kRealStub << " has not been built";
  Dir dir;
  std::string zip = dir / "in.zip", out = dir / "out.exe", doctored = dir / "doctored.exe";
  WriteFileBytes(zip, zipfix::Zip(SmallMembers()));
  // An end-record signature written over the bytes just after the record.
  std::string d = stubBytes;
  size_t r = d.find(kRecordSig);
  ASSERT_NE(r, std::string::npos);
  // Offset 60 is two bytes past the 58-byte record, still inside the stub's own image, which the
  // builder scans for signatures.
  d.replace(r + 60, 4, Sig(5, 6));
  WriteFileBytes(doctored, d);
  std::string error;
  EXPECT_FALSE(MakeSelfExtractor(Options(doctored, zip, out), &error));
  EXPECT_NE(error.find("holds a whole ZIP end-of-central-directory signature"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(out));
}

}  // namespace
