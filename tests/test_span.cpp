// Spanned sets from tarvex-sfx make --span: how the byte stream is cut into
// volumes, whole sets unpacked by the stub's own walk from disk to disk (both
// volume-name forms, encrypted members, data descriptors, skipped members
// that run on into the next volume), what other ZIP tools make of the
// volumes, the program's PE flag and record, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "builder/image/sfx_format.h"
#include "builder/read/sfx_file.h"
#include "builder/span.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"

using zipfix::Member;

namespace {

const std::string kBin = TARVEX_BIN_DIR;
const std::string kRealStub = kBin + "/tarvex-stub.exe";

// Disk sizes near the program's own size are counted from the stub that
// these cases were first written for (32,256 bytes), so that they keep their
// meaning as the stub grows within its budget.
uint64_t NearStub(uint64_t size) {
  std::error_code error;
  uint64_t stub = std::filesystem::file_size(kRealStub, error);
  return error ? size : size - 32256 + stub;
}

// ---- the layout of the stream over the volumes ----

// What every plan must hold, whatever the items: volumes within their room,
// heads whole in one volume, a tail in the volume of its last body byte,
// items in order and back to back.
void CheckPlan(const std::vector<SpanItem>& items, uint64_t firstStart, uint64_t firstRoom,
               uint64_t room, const SpanPlan& plan) {
  ASSERT_EQ(plan.volumeOf.size(), items.size());
  ASSERT_FALSE(plan.volumeLengths.empty());
  EXPECT_LE(plan.volumeLengths[0], std::max(firstRoom, firstStart));
  for (size_t v = 1; v < plan.volumeLengths.size(); v++) EXPECT_LE(plan.volumeLengths[v], room);
  // Walk the stream again, volume by volume.
  uint32_t volume = 0;
  uint64_t at = firstStart;
  // Passes a body; the part of it on its last volume, when it was cut, is
  // a multiple of 4 long unless the volume before held none of it.
  auto advance = [&](uint64_t n) {
    uint64_t before = 0, piece = 0;
    bool cut = false;
    while (n) {
      uint64_t left = plan.volumeLengths[volume] - at;
      if (left == 0) {
        volume++;
        at = 0;
        ASSERT_LT(volume, plan.volumeLengths.size());
        cut = true;
        before = piece;
        piece = 0;
        continue;
      }
      uint64_t step = std::min(left, n);
      at += step;
      piece += step;
      n -= step;
    }
    if (cut && before) EXPECT_EQ(piece % 4, 0u) << "the last part of a cut body is " << piece << " bytes";
  };
  for (size_t i = 0; i < items.size(); i++) {
    SCOPED_TRACE("item " + std::to_string(i));
    uint64_t head = items[i].head + (items[i].body ? 0 : items[i].tail);
    // The head starts where the previous item ended, or at the start of a
    // later volume when the rest of this one was left empty.
    if (plan.volumeOf[i] != volume) {
      EXPECT_EQ(plan.offsetOf[i], 0u);
      EXPECT_EQ(plan.volumeOf[i], volume + 1);
      EXPECT_LT(plan.volumeLengths[volume] - at, head) << "a head moved on although it fitted";
      volume = plan.volumeOf[i];
      at = 0;
    } else {
      EXPECT_EQ(plan.offsetOf[i], at);
    }
    EXPECT_LE(at + head, plan.volumeLengths[volume]) << "a head is cut";
    at += head;
    if (items[i].body) {
      advance(items[i].body);
      ASSERT_GT(at, 0u) << "the body's last byte lies in another volume than its tail";
      EXPECT_LE(at + items[i].tail, plan.volumeLengths[volume]) << "a tail is cut from its body";
      at += items[i].tail;
    }
  }
  EXPECT_EQ(volume + 1, plan.volumeLengths.size());
  EXPECT_EQ(at, plan.volumeLengths.back());
}

TEST(SpanPlanTest, CutsOnlyBodiesAndKeepsTheRestOnTheNextVolumeInWholeWords) {
  struct Case {
    const char* what;
    std::vector<SpanItem> items;
    uint64_t firstStart, firstRoom, room;
    std::vector<uint64_t> lengths;
  };
  const Case cases[] = {
      {"everything fits", {{40, 100, 0}, {22, 0, 0}}, 0, 1000, 1000, {162}},
      {"a head that does not fit starts the next volume", {{40, 50, 0}, {40, 0, 0}}, 0, 100, 100,
       {90, 40}},
      {"a body is cut; 60 of its 100 bytes move on (a multiple of 4)", {{40, 100, 0}}, 0, 80, 100,
       {80, 60}},
      {"the cut leaves the room's last bytes empty to move a multiple of 4", {{41, 100, 0}}, 0, 80, 100,
       {77, 64}},
      {"a descriptor goes with the last body byte", {{40, 40, 16}}, 0, 80, 100, {76, 20}},
      {"a body that ends the volume exactly keeps its descriptor", {{40, 24, 16}}, 0, 80, 100, {80}},
      {"an empty body: descriptor and head are one", {{40, 0, 16}, {40, 0, 16}}, 0, 100, 100,
       {56, 56}},
      {"the program's bytes come first on volume 1", {{40, 100, 0}}, 500, 600, 100, {600, 40}},
      {"the program's bytes, then a cut that moves a multiple of 4", {{40, 101, 0}}, 500, 600, 100,
       {597, 44}},
      {"a head that meets the room's end exactly", {{50, 0, 0}, {50, 0, 0}, {1, 0, 0}}, 0, 100, 100,
       {100, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpanPlan plan;
    size_t bad = 99;
    ASSERT_TRUE(PlanSpan(c.items, c.firstStart, c.firstRoom, c.room, &plan, &bad));
    EXPECT_EQ(plan.volumeLengths, c.lengths);
    CheckPlan(c.items, c.firstStart, c.firstRoom, c.room, plan);
  }
}

TEST(SpanPlanTest, RefusesAHeadLargerThanAVolume) {
  SpanPlan plan;
  size_t bad = 99;
  EXPECT_FALSE(PlanSpan({{40, 5000, 0}, {101, 0, 0}}, 0, 100, 100, &plan, &bad));
  EXPECT_EQ(bad, 1u);
  // The descriptor of an empty member belongs to its head.
  EXPECT_FALSE(PlanSpan({{90, 0, 16}}, 0, 100, 100, &plan, &bad));
  EXPECT_EQ(bad, 0u);
  EXPECT_TRUE(PlanSpan({{90, 1, 16}}, 0, 100, 100, &plan, &bad));
}

TEST(SpanPlanTest, RandomStreamsKeepEveryRule) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    uint64_t room = 64 + rng() % 3000;
    uint64_t firstStart = rng() % 2 ? 0 : rng() % room;
    uint64_t firstRoom = firstStart + rng() % room;
    std::vector<SpanItem> items(1 + rng() % 12);
    for (SpanItem& item : items) {
      item.head = 1 + rng() % (room - 16);
      item.body = rng() % 3 ? rng() % (3 * room) : 0;
      item.tail = rng() % 3 ? 0 : 16;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    SpanPlan plan;
    size_t bad;
    ASSERT_TRUE(PlanSpan(items, firstStart, firstRoom, room, &plan, &bad));
    CheckPlan(items, firstStart, firstRoom, room, plan);
  }
}

TEST(SpanItemsTest, WhatTheWalkReadsInOnePieceIsTheHead) {
  auto with = [](Member m, uint16_t flags, const char* payload = nullptr) {
    m.flags = flags;
    if (payload) m.payload = payload;
    return m;
  };
  Member folderData{"dir/", "", 0};
  folderData.payload = std::string("\x03\x00", 2);
  folderData.compressedSize = 2;
  folderData.uncompressedSize = 0;
  Member extra{"x.bin", "12345"};
  extra.extra = std::string("\x34\x12\x03\x00" "abc", 7);
  struct Case {
    const char* what;
    Member member;
    SpanItem item;
  };
  const Case cases[] = {
      {"stored", {"a.txt", "hello"}, {30 + 5, 5, 0}},
      {"extra field", extra, {30 + 5 + 7, 5, 0}},
      {"descriptor", with({"a.txt", "hello"}, 8), {30 + 5, 5, 16}},
      {"empty with descriptor", with({"a.txt", ""}, 8), {30 + 5 + 16, 0, 0}},
      {"encrypted: its 12-byte header", with({"a.txt", ""}, 1, "0123456789ABdata"), {30 + 5 + 12, 4, 0}},
      {"encrypted with descriptor", with({"a.txt", ""}, 9, "0123456789ABdata"), {30 + 5 + 12, 4, 16}},
      {"encrypted, header only", with({"a.txt", ""}, 9, "0123456789AB"), {30 + 5 + 12 + 16, 0, 0}},
      {"folder", {"dir/", ""}, {30 + 4, 0, 0}},
      {"folder with data", folderData, {30 + 4 + 2, 0, 0}},
      {"folder with data and descriptor", with(folderData, 8), {30 + 4 + 2 + 16, 0, 0}},
      {"backslash folder", {"dir\\", ""}, {30 + 4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = "prefix" + zipfix::Zip({c.member, {"next", "n"}}, 6);
    std::vector<uint8_t> file(zip.begin(), zip.end());
    uint64_t central = zip.find(std::string("PK\x01\x02", 4));
    std::vector<SpanItem> items;
    std::vector<SpanMember> members;
    uint64_t bad = 0;
    ASSERT_TRUE(SpanMemberItems(file, 6, central, &items, &members, &bad)) << bad;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].head, c.item.head);
    EXPECT_EQ(items[0].body, c.item.body);
    EXPECT_EQ(items[0].tail, c.item.tail);
    EXPECT_EQ(members[0].offset, 6u);
    EXPECT_EQ(members[0].name, c.member.name);
    EXPECT_EQ(members[1].offset, 6 + c.item.head + c.item.body + c.item.tail);
    EXPECT_EQ(members[1].name, "next");
  }
  // A walk that does not end where the central directory starts.
  std::string zip = zipfix::Zip({{"a.txt", "hello"}});
  std::vector<uint8_t> file(zip.begin(), zip.end());
  std::vector<SpanItem> items;
  std::vector<SpanMember> members;
  uint64_t bad = 0;
  EXPECT_FALSE(SpanMemberItems(file, 0, 30 + 5 + 5 + 3, &items, &members, &bad));
  EXPECT_EQ(bad, 40u);
  EXPECT_FALSE(SpanMemberItems(file, 0, 30 + 5 + 4, &items, &members, &bad));
  EXPECT_EQ(bad, 0u);
}

TEST(SpanSizeTest, ParsesBytesAndBinarySuffixes) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t size;
  };
  const Case cases[] = {{"1457664", true, 1457664}, {"1440k", true, 1474560}, {"2M", true, 2097152},
                        {"1g", true, 1073741824},   {"0", false, 0},          {"", false, 0},
                        {"12kb", false, 0},         {"-5", false, 0},         {"1.44m", false, 0},
                        {"k", false, 0},            {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t size = 0;
    EXPECT_EQ(ParseSpanSize(c.text, &size), c.ok);
    if (c.ok) EXPECT_EQ(size, c.size);
  }
  EXPECT_EQ(SpanLabel(1), "PKBACK# 001");
  EXPECT_EQ(SpanLabel(12), "PKBACK# 012");
}

// ---- whole sets, made and unpacked ----

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = (char)rng();
  return s;
}

std::string Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; i++) s += "line " + std::to_string(i) + " of some text\n";
  return s.substr(0, n);
}

// The set in the drive: one folder per disk, drive A shows one at a time
// with the disk's label as the builder wrote it.
std::string setDir;
std::vector<std::string> prompts;
size_t diskCount;

void InsertDisk(size_t n) {
  std::string folder = setDir + "/disk" + std::to_string(n);
  std::string label = ReadFileBytes(folder + "/.windows-label");
  HostMapDrive('A', folder, DRIVE_REMOVABLE, label.c_str());
}

// Swaps to the disk asked for; answers an overwrite question with No.
int SwappingUser(const char* text, const char*, unsigned style) {
  unsigned type = style & MB_TYPEMASK;
  if (type == MB_YESNOCANCEL) return IDNO;
  if (type != MB_OKCANCEL && type != MB_ABORTRETRYIGNORE) return IDOK;
  prompts.push_back(text);
  std::string t = text;
  size_t at = t.find("insert disk ");
  if (at == std::string::npos) return type == MB_OKCANCEL ? IDCANCEL : IDABORT;
  size_t n = std::stoul(t.substr(at + strlen("insert disk ")));
  if (n < 1 || n > diskCount) return IDCANCEL;
  InsertDisk(n);
  return IDOK;
}

struct SpanSetTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    if (!FileExists(kRealStub)) GTEST_SKIP() << "the stub is not built";
    ResetHostLayer();
    dir = MakeTempDir();
    setDir = dir + "/set";
    prompts.clear();
  }
  void TearDown() override {
    ReleaseSfx();
    ResetHostLayer();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  MakeOptions Options(const std::string& input) {
    MakeOptions o;
    o.stub = kRealStub;
    o.input = input;
    o.output = "SETUP.EXE";
    return o;
  }
  bool Make(const MakeOptions& o, uint64_t size, bool exeNames, std::string* error, MakeReport* report = nullptr) {
    std::filesystem::remove_all(setDir);
    SpanOptions span;
    span.volumeSize = size;
    span.dir = setDir;
    span.exeVolumes = exeNames;
    return MakeSpannedSet(o, span, error, report);
  }
  size_t Disks() {
    size_t n = 0;
    while (std::filesystem::exists(setDir + "/disk" + std::to_string(n + 1))) n++;
    return n;
  }
  // Starts the program from disk 1 in drive A and unpacks into dir/out.
  uint32_t Unpack(const char* password = nullptr) {
    diskCount = Disks();
    InsertDisk(1);
    std::string error;
    EXPECT_TRUE(LoadSfxRecord((setDir + "/disk1/SETUP.EXE").c_str(), &error)) << error;
    lstrcpyA(modulePath, "A:\\SETUP.EXE");
    HostSetBoxHook(SwappingUser);
    uint32_t code = RunSfxStartup();
    EXPECT_EQ(code, 0u) << LastBoxText();
    if (code) return code;
    static char pw[64];
    if (password) lstrcpyA(pw, password);
    extractState.password = password ? pw : nullptr;
    lstrcpyA(unzipFolder, (dir + "/out").c_str());
    extractState.filesDone = extractState.bytesDone = extractState.progressMark = 0;
    return RunExtraction();
  }
};

// A folder with a file larger than several volumes (text and noise), an
// empty file, an empty folder and a few small files in nested folders.
std::string MakeTree(const std::string& root) {
  std::filesystem::create_directories(root + "/docs/deep");
  std::filesystem::create_directories(root + "/empty folder");
  WriteFileBytes(root + "/big.bin", Text(60000) + Noise(120000, 1) + Text(30000));
  WriteFileBytes(root + "/noise.bin", Noise(23456, 2));
  WriteFileBytes(root + "/zero", "");
  WriteFileBytes(root + "/docs/readme.txt", "read me\n");
  WriteFileBytes(root + "/docs/deep/numbers.txt", Text(9000));
  return root;
}

TEST_F(SpanSetTest, SetsInBothNameFormsUnpackWholeFromDiskToDisk) {
  std::string tree = MakeTree(dir + "/in");
  struct Case {
    const char* what;
    uint64_t size;
    bool exeNames;
    const char* password;
  };
  // The stub alone takes about 32 KB: .EXE volume sets need larger disks.
  const Case cases[] = {
      {".ZIP volumes of 40000 bytes", NearStub(40000), false, nullptr},
      {".ZIP volumes of 33333 bytes: disk 1 holds little beside the program", NearStub(33333), false, nullptr},
      {".ZIP volumes, encrypted members", NearStub(36001), false, "secret"},
      {".EXE volumes of 48000 bytes", NearStub(48000), true, nullptr},
      {".EXE volumes of 36001 bytes, encrypted members", NearStub(36001), true, "pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir + "/out");
    prompts.clear();
    MakeOptions o = Options(tree);
    if (c.password) o.password = c.password;
    std::string error;
    MakeReport made;
    ASSERT_TRUE(Make(o, c.size, c.exeNames, &error, &made)) << error;
    size_t disks = Disks();
    ASSERT_GE(disks, 3u);
    uint64_t written = 0;
    for (size_t n = 1; n <= disks; n++) {
      std::string folder = setDir + "/disk" + std::to_string(n);
      EXPECT_EQ(ReadFileBytes(folder + "/.windows-label"), SpanLabel((unsigned)n));
      uint64_t used = 0;
      for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != ".windows-label") used += e.file_size();
      EXPECT_LE(used, c.size) << "disk " << n;
      written += used;
      EXPECT_TRUE(FileExists(folder + (c.exeNames ? "/SETUP.EXE" : "/SETUP.ZIP"))) << "disk " << n;
    }
    if (!c.exeNames) EXPECT_TRUE(FileExists(setDir + "/disk1/SETUP.EXE"));
    // What make's summary line says: the members, their bytes, the set's.
    uint64_t bytesIn = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(tree))
      if (e.is_regular_file()) bytesIn += e.file_size();
    EXPECT_EQ(made.files, 5u);
    EXPECT_EQ(made.folders, 3u);
    EXPECT_EQ(made.bytesIn, bytesIn);
    EXPECT_EQ(made.bytesOut, written);
    EXPECT_EQ(made.disks, disks);

    EXPECT_EQ(Unpack(c.password), 0u) << LastBoxText();
    EXPECT_EQ(TreeOf(dir + "/out"), TreeOf(tree));
    // Each later disk was asked for once, in order.
    std::vector<std::string> expected;
    for (size_t n = 2; n <= disks; n++)
      expected.push_back("Please insert disk " + std::to_string(n) + " in drive A:.");
    EXPECT_EQ(prompts, expected);
    EXPECT_EQ(extractState.filesDone, 5u);
    ReleaseSfx();
  }
}

TEST_F(SpanSetTest, DataDescriptorsAndFolderDataStayWithWhatPassesThem) {
  // Members whose descriptor follows their data, of sizes that put the
  // data's end near the volumes' ends; a folder entry with 2 bytes of data.
  std::vector<Member> members;
  Member folder{"dir/", "", 0};
  folder.payload = std::string("\x03\x00", 2);
  folder.compressedSize = 2;
  folder.uncompressedSize = 0;
  members.push_back(folder);
  for (int i = 0; i < 12; i++) {
    Member m{"dir/m" + std::to_string(i) + ".bin", Noise(700 + 61 * i, 20 + i), (uint16_t)(i % 2 ? 8 : 0)};
    m.flags = 8;
    members.push_back(m);
  }
  Member empty{"dir/empty-with-descriptor", "", 0};
  empty.flags = 8;
  members.push_back(empty);
  WriteFileBytes(dir + "/in.zip", zipfix::Zip(members));
  // Disk 1 holds the program; volumes of a few thousand bytes follow.
  std::string error;
  ASSERT_TRUE(Make(Options(dir + "/in.zip"), NearStub(40000), false, &error)) << error;
  uint64_t program = std::filesystem::file_size(setDir + "/disk1/SETUP.EXE");
  for (uint64_t size : {program + 1500, program + 1601, program + 2222}) {
    SCOPED_TRACE("disks of " + std::to_string(size) + " bytes");
    std::filesystem::remove_all(dir + "/out");
    prompts.clear();
    ASSERT_TRUE(Make(Options(dir + "/in.zip"), size, false, &error)) << error;
    EXPECT_GE(Disks(), 2u);
    EXPECT_EQ(Unpack(), 0u) << LastBoxText();
    std::map<std::string, std::string> want;
    for (const Member& m : members) want[m.name] = m.name.back() == '/' ? "" : m.data;
    EXPECT_EQ(TreeOf(dir + "/out"), want);
    ReleaseSfx();
  }
}

TEST_F(SpanSetTest, EveryCutPositionInManySmallMembersUnpacks) {
  // Hundreds of small members and disk sizes one byte apart put the cuts in
  // many places of many kinds of member.
  std::vector<Member> members;
  for (int i = 0; i < 130; i++) {
    Member folder{"d" + std::to_string(i) + "/", "", 0};
    folder.payload = std::string("\x03\x00", 2);
    folder.compressedSize = 2;
    folder.uncompressedSize = 0;
    members.push_back(folder);
    Member m{"d" + std::to_string(i) + "/f", Noise(200 + i % 37, 100 + i), 0};
    m.flags = 8;
    members.push_back(m);
    Member empty{"d" + std::to_string(i) + "/e", "", 0};
    empty.flags = 8;
    members.push_back(empty);
  }
  WriteFileBytes(dir + "/in.zip", zipfix::Zip(members));
  std::map<std::string, std::string> zipTree;
  for (const Member& m : members) zipTree[m.name] = m.data;
  std::string tree = dir + "/tree";
  std::filesystem::create_directories(tree);
  for (int i = 0; i < 160; i++) WriteFileBytes(tree + "/f" + std::to_string(i), Noise(230 + i % 41, 300 + i));
  struct Case {
    const char* what;
    std::string input;
    const char* password;
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"folders with data and descriptors", dir + "/in.zip", nullptr, zipTree},
      {"encrypted members", tree, "pw", TreeOf(tree)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeOptions o = Options(c.input);
    if (c.password) o.password = c.password;
    for (uint64_t size = NearStub(34000); size < NearStub(34008); size++) {
      SCOPED_TRACE("disks of " + std::to_string(size) + " bytes");
      std::string error;
      ASSERT_TRUE(Make(o, size, false, &error)) << error;
      ASSERT_GE(Disks(), 3u);
      std::filesystem::remove_all(dir + "/out");
      ASSERT_EQ(Unpack(c.password), 0u) << LastBoxText();
      ASSERT_EQ(TreeOf(dir + "/out"), c.want);
      ReleaseSfx();
    }
  }
}

TEST_F(SpanSetTest, MembersSkippedAtTheOverwriteQuestionLeaveTheWalkInStep) {
  // Every member exists already and is not replaced: each skip is a seek,
  // which may run past its volume's end; the walk must find the next record
  // at the start of the next volume and reach the end without a stop.
  std::string tree = dir + "/in";
  std::filesystem::create_directories(tree);
  for (int i = 0; i < 8; i++) WriteFileBytes(tree + "/f" + std::to_string(i), Noise(9001 + 397 * i, 40 + i));
  for (uint64_t size : {NearStub(35003u), NearStub(36007u), NearStub(39011u)}) {
    SCOPED_TRACE("volumes of " + std::to_string(size));
    std::string error;
    ASSERT_TRUE(Make(Options(tree), size, false, &error)) << error;
    std::filesystem::remove_all(dir + "/out");
    std::filesystem::create_directories(dir + "/out");
    for (int i = 0; i < 8; i++) WriteFileBytes(dir + "/out/f" + std::to_string(i), "old");
    EXPECT_EQ(Unpack(), 0u) << LastBoxText();
    for (int i = 0; i < 8; i++) EXPECT_EQ(ReadFileBytes(dir + "/out/f" + std::to_string(i)), "old");
    EXPECT_EQ(extractState.filesDone, 0u);
    // The walk went through to the disk where the central directory starts
    // (the end record names it, counted from 0): the last disk, unless the
    // directory begins on the one before.
    std::string last = ReadFileBytes(setDir + "/disk" + std::to_string(Disks()) + "/SETUP.ZIP");
    ASSERT_GE(last.size(), 22u);
    const char* end = last.data() + last.size() - 22;
    ASSERT_EQ(std::string(end, 4), std::string("PK\5\6", 4));
    uint32_t directoryDisk = (uint8_t)end[6] | (uint8_t)end[7] << 8;
    EXPECT_GE(directoryDisk + 2, Disks());
    EXPECT_EQ(extractState.currentDisk, directoryDisk + 1);
    ReleaseSfx();
  }
}

// The PE checksum in the header of `path` and the one pefile's
// generate_checksum() computes for the file, as "stored computed". Debian's
// python3-pefile is a module of Debian's own Python.
std::string PefileChecksums(const std::string& path) {
  std::string output;
  int status = RunShellCapture(
      "/usr/bin/python3 -c 'import sys, pefile; p = pefile.PE(sys.argv[1], fast_load=True); "
      "print(p.OPTIONAL_HEADER.CheckSum, p.generate_checksum())' " + ShellQuote(path), &output);
  EXPECT_EQ(status, 0) << output << "(pefile: Debian's python3-pefile; scripts/setup installs it)";
  return output;
}

TEST_F(SpanSetTest, TheProgramRunsFromSwapHasNoEndRecordToProbeAndChecksItself) {
  WriteFileBytes(dir + "/in.zip", zipfix::Zip({{"a.txt", Text(50000), 8}, {"b.txt", Noise(30000, 3)}}));
  for (bool exeNames : {false, true}) {
    SCOPED_TRACE(exeNames ? ".EXE volumes" : ".ZIP volumes");
    for (bool checkHeaders : {false, true}) {
      MakeOptions o = Options(dir + "/in.zip");
      o.checkHeaders = checkHeaders;
      std::string error;
      // An odd volume size gives the .EXE set's first volume an odd length.
      ASSERT_TRUE(Make(o, NearStub(checkHeaders ? 40001 : 40000), exeNames, &error)) << error;
      std::string program = ReadFileBytes(setDir + "/disk1/SETUP.EXE");
      // Its PE checksum is the one Windows computes for the file, as for a
      // single self-extractor.
      uint32_t stored = GetU32((const uint8_t*)program.data() + GetU32((const uint8_t*)program.data() + 0x3C) + 88);
      EXPECT_NE(stored, 0u);
      EXPECT_EQ(PefileChecksums(setDir + "/disk1/SETUP.EXE"),
                std::to_string(stored) + " " + std::to_string(stored) + "\n");
      uint32_t lfanew = GetU32((const uint8_t*)program.data() + 0x3C);
      EXPECT_TRUE(GetU16((const uint8_t*)program.data() + lfanew + 22) & 0x0400);
      uint32_t recordAt = 0;
      SfxConfigRecord record;
      std::string why;
      ASSERT_TRUE(LocateRecord((setDir + "/disk1/SETUP.EXE").c_str(), &recordAt, &record, &why)) << why;
      uint32_t want = SFX_SPANNED | (exeNames ? (uint32_t)SFX_SPANNED_EXE_VOLUMES : 0u);
      EXPECT_EQ(record.flags & (SFX_SPANNED | SFX_SPANNED_EXE_VOLUMES), want);
      EXPECT_EQ(record.endRecordOffset, 0u);
      EXPECT_EQ(record.totalSize, 80000u);
      EXPECT_NE(record.imageCrc, 0u);
      EXPECT_EQ(record.imageCrc,
                ComputeImageCrc((const uint8_t*)program.data(), record.firstLocalHeader,
                                recordAt + RECORD_IMAGE_CRC, record.flags));
      // The payload section lies inside the program's file.
      PeImage pe;
      std::vector<uint8_t> bytes(program.begin(), program.end());
      ASSERT_TRUE(ParsePe(bytes, &pe, &why)) << why;
      const PeSection& last = pe.sections.back();
      EXPECT_EQ(memcmp(last.name, "_tarvex_", 8), 0);
      EXPECT_LE((uint64_t)last.rawOffset + last.rawSize, program.size());
      EXPECT_GE(last.virtualSize, record.firstLocalHeader - record.stringBlockOffset);
      EXPECT_EQ(pe.sizeOfImage % pe.sectionAlignment, 0u);
      EXPECT_GE(pe.sizeOfImage, last.virtualAddress + last.virtualSize);
      // The self-check the program runs at start accepts it.
      EXPECT_EQ(Unpack(), 0u) << LastBoxText();
      ReleaseSfx();
    }
  }
}

// verify checks disk 1's program and says that it read no other disk;
// list and test, which would need every disk, say why they refuse.
TEST_F(SpanSetTest, VerifyChecksDiskOneAndSaysSoListAndTestRefuse) {
  WriteFileBytes(dir + "/in.zip", zipfix::Zip({{"a.txt", Text(50000), 8}, {"b.txt", Noise(30000, 3)}}));
  std::string error;
  ASSERT_TRUE(Make(Options(dir + "/in.zip"), NearStub(40000), false, &error)) << error;
  ASSERT_GE(Disks(), 2u);
  std::string sfx = ShellQuote(std::string(TARVEX_BIN_DIR) + "/tarvex-sfx");
  std::string program = ShellQuote(setDir + "/disk1/SETUP.EXE"), output;
  EXPECT_EQ(RunShellCapture(sfx + " verify " + program, &output), 0) << output;
  EXPECT_EQ(output, setDir + "/disk1/SETUP.EXE: every start-up check passed on disk 1 of this spanned set (the other "
                             "disks are not read); tarvex-sfx test decodes the members.\n");
  for (const char* command : {" list ", " test "}) {
    EXPECT_EQ(RunShellCapture(sfx + command + program, &output), 1) << output;
    EXPECT_NE(output.find("SETUP.EXE: is disk 1 of a set spanned over several disks; list and test read whole "
                          "self-extractors only"),
              std::string::npos)
        << output;
  }
}

TEST_F(SpanSetTest, OtherZipToolsJoinTheVolumes) {
  if (RunShell("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
    GTEST_SKIP() << "zip and unzip are not installed";
  std::string tree = MakeTree(dir + "/in");
  for (bool exeNames : {false, true}) {
    SCOPED_TRACE(exeNames ? ".EXE volumes" : ".ZIP volumes");
    std::string error;
    ASSERT_TRUE(Make(Options(tree), NearStub(40000), exeNames, &error)) << error;
    size_t disks = Disks();
    ASSERT_GE(disks, 3u);
    // Info-ZIP's names for a split archive: x.z01, x.z02, ..., x.zip last.
    std::string split = dir + "/split";
    std::filesystem::remove_all(split);
    std::filesystem::create_directories(split);
    for (size_t n = 1; n <= disks; n++) {
      char name[16];
      snprintf(name, sizeof name, n == disks ? "x.zip" : "x.z%02zu", n);
      std::filesystem::copy_file(setDir + "/disk" + std::to_string(n) + (exeNames ? "/SETUP.EXE" : "/SETUP.ZIP"),
                                 split + "/" + name);
    }
    ASSERT_EQ(RunShell("cd '" + split + "' && zip -q -s 0 x.zip --out joined.zip && unzip -q joined.zip -d un"), 0);
    EXPECT_EQ(TreeOf(split + "/un"), TreeOf(tree));
  }
}

TEST_F(SpanSetTest, Refusals) {
  std::string tree = MakeTree(dir + "/in");
  std::string longExtra = dir + "/extra.zip";
  Member wide{"wide.txt", "x"};
  // Headers longer than a disk that still holds the program whole, at any
  // stub size within its 40 KiB budget.
  wide.extra = std::string(60000, '\0');
  wide.extra[0] = 0x34;  // an unknown extra block of 59996 bytes
  wide.extra[1] = 0x12;
  wide.extra[2] = (char)(59996 & 0xFF);
  wide.extra[3] = (char)(59996 >> 8);
  WriteFileBytes(longExtra, zipfix::Zip({wide}));
  struct Case {
    const char* what;
    std::string input, output;
    uint64_t size;
    bool exeNames;
    const char* message;
  };
  const Case cases[] = {
      {"no extension", tree, "SETUP", 20000, false, "needs a three-letter extension"},
      {"a four-letter extension", tree, "SETUP.EXEC", 20000, false, "needs a three-letter extension"},
      {"disks smaller than the program", tree, "SETUP.EXE", 30000, false,
       "is too small: the self-extractor alone takes"},
      {"the program and its first volume", tree, "SETUP.EXE", 30000, true,
       "is too small: the self-extractor alone takes"},
      {"headers larger than a disk", longExtra, "SETUP.EXE", 50000, false,
       "is too small: the headers of member \"wide.txt\" take 60038 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeOptions o = Options(c.input);
    o.output = c.output;
    std::string error;
    EXPECT_FALSE(Make(o, c.size, c.exeNames, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Nothing is left behind: no set, no half-made folder beside it.
    EXPECT_FALSE(std::filesystem::exists(setDir));
    for (auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find("set"), std::string::npos) << e.path();
  }
  // A folder that holds something already is not written into.
  std::filesystem::create_directories(setDir);
  WriteFileBytes(setDir + "/keep", "mine");
  SpanOptions span;
  span.volumeSize = 20000;
  span.dir = setDir;
  std::string error;
  EXPECT_FALSE(MakeSpannedSet(Options(tree), span, &error));
  EXPECT_NE(error.find("already exists and is not an empty folder"), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(setDir + "/keep"), "mine");
  EXPECT_FALSE(std::filesystem::exists(setDir + "/disk1"));
}

}  // namespace
