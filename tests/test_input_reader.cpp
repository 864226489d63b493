// The input reader: refills bounded by the member's size, decryption in
// place, memory mode, volume labels, disk prompts and whole spanned sets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/read/sfx_file.h"
#include "codec/crc32.h"
#include "codec/decrypt.h"
#include "extract/input_reader.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"

using zipfix::Member;

namespace {

std::string Bytes(size_t n, unsigned seed = 3) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = (char)(x >> 16);  // deflates to more than it was
  }
  return s;
}

// Disks of a spanned set: folder per disk; the drive A shows one at a time.
struct Disk {
  std::string folder;
  const char* label;
};
std::vector<Disk> disks;
size_t diskInDrive;
std::vector<std::string> prompts;

void InsertDisk(size_t index) {
  diskInDrive = index;
  HostMapDrive('A', disks[index].folder, DRIVE_REMOVABLE, disks[index].label);
}

// The user who swaps to the disk asked for and answers OK, or Retry.
int SwappingUser(const char* text, const char*, unsigned style) {
  unsigned type = style & MB_TYPEMASK;
  if (type != MB_OKCANCEL && type != MB_ABORTRETRYIGNORE) return IDOK;  // not a disk prompt
  prompts.push_back(text);
  std::string t = text;
  size_t number = 0;
  for (const char* key : {"disk number ", "insert disk "}) {
    size_t at = t.find(key);
    if (at != std::string::npos && !number) number = std::stoul(t.substr(at + strlen(key)));
  }
  // Asked for a disk the set does not have, the user gives up.
  if (number < 1 || number > disks.size()) return (style & MB_TYPEMASK) == MB_ABORTRETRYIGNORE ? IDABORT : IDCANCEL;
  InsertDisk(number - 1);
  return (style & MB_TYPEMASK) == MB_ABORTRETRYIGNORE ? IDRETRY : IDOK;
}

struct InputReaderTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    ResetHostLayer();
    dir = MakeTempDir();
    disks.clear();
    prompts.clear();
    ASSERT_EQ(StartSfx(dir + "/setup.exe", zipfix::EndRecord(0, 0, 0)), 0u) << LastBoxText();
    HostResetBoxes();
  }
  void TearDown() override {
    ReleaseSfx();
    ResetHostLayer();
    std::filesystem::remove_all(dir);
  }
  // Opens a file holding bytes as the input, at offset 0.
  void OpenInput(const std::string& bytes) {
    if (extractState.inputFile) _lclose(extractState.inputFile);
    WriteFileBytes(dir + "/input.bin", bytes);
    extractState.inputFile = _lopen((dir + "/input.bin").c_str(), OF_READ);
    ASSERT_NE(extractState.inputFile, HFILE_ERROR);
    extractState.inputAvail = 0;
  }
  LONG Position() { return _llseek(extractState.inputFile, 0, FILE_CURRENT); }
  std::string Drain() {
    std::string got;
    uint16_t cell;
    while (NextInputByte(&cell) == 8) got += (char)cell;
    return got;
  }
};

TEST_F(InputReaderTest, RefillsNeverReadPastTheMember) {
  const int member = 2 * INPUT_BLOCK_SIZE + 904;
  OpenInput(Bytes(member + 1000));
  extractState.localHeader.compressedSize = member;
  EXPECT_EQ(RefillInput(), INPUT_BLOCK_SIZE);
  EXPECT_EQ(RefillInput(), INPUT_BLOCK_SIZE);
  EXPECT_EQ(RefillInput(), 904);
  EXPECT_EQ(RefillInput(), 0);
  EXPECT_EQ(Position(), member);

  OpenInput(Bytes(6000));
  extractState.localHeader.compressedSize = 5000;
  EXPECT_EQ(Drain(), Bytes(6000).substr(0, 5000));
  uint16_t cell = 0xBEEF;
  EXPECT_EQ(NextInputByte(&cell), 0);
  EXPECT_EQ(cell, 0xBEEF);
  EXPECT_EQ(Position(), 5000);
}

TEST_F(InputReaderTest, EmptyMemberReadsNothing) {
  OpenInput("abc");
  extractState.localHeader.compressedSize = 0;
  uint16_t cell = 7;
  EXPECT_EQ(NextInputByte(&cell), 0);
  EXPECT_EQ(cell, 7);
  EXPECT_EQ(Position(), 0);
}

TEST_F(InputReaderTest, MemoryModeHandsOutTheRangeOnly) {
  OpenInput("file bytes");
  static const uint8_t range[] = {1, 2, 3, 250};
  extractState.memoryMode = 1;
  extractState.inputCursor = (uint8_t*)range;
  extractState.inputAvail = 4;
  extractState.localHeader.compressedSize = 10;
  std::string got = Drain();
  extractState.memoryMode = 0;
  EXPECT_EQ(got, std::string("\x01\x02\x03\xFA", 4));
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ((uint32_t)extractState.localHeader.compressedSize, 10u);
}

TEST_F(InputReaderTest, ShortRefillOfASingleArchiveIsReadSite2) {
  OpenInput(Bytes(100));
  extractState.localHeader.compressedSize = 300;
  EXPECT_EQ(Unwound([] { RefillInput(); }), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText().substr(LastBoxText().size() - 4), " <2>");
}

TEST_F(InputReaderTest, EncryptedMemberDeliversItsDataAfterTheHeader) {
  std::string plain = Bytes(100, 9);
  static char password[] = "secret";
  LocalFileHeader& h = extractState.localHeader;
  h.flags = 1;
  h.crc32 = zipfix::Crc(plain);
  // Encrypt the way the format does: header of 12, its last byte the check.
  InitKeys(password);
  std::string cipher;
  std::string header = "random head";
  header += (char)(h.crc32 >> 24);
  for (char p : header + plain) {
    cipher += (char)((uint8_t)p ^ DecryptByte());
    UpdateKeys((uint8_t)p);
  }
  OpenInput(cipher + "next record");
  h.compressedSize = 112;
  extractState.password = password;
  extractState.encrypted = 1;
  EXPECT_EQ(ReadEncryptionHeader(), 1);
  EXPECT_EQ((uint32_t)h.compressedSize, 100u);
  EXPECT_EQ(Drain(), plain);
  EXPECT_EQ(Position(), 112);
  extractState.encrypted = 0;
}

TEST_F(InputReaderTest, VolumeLabels) {
  struct Case { const char* label; uint16_t number; };
  const Case cases[] = {
      {"PKBACK# 002", 2},  {"PKBACK#.3", 3},       {"PKBACK# 12 ", 12},  {"PKBACK#002", 0xFFFF},
      {"pkback# 002", 0xFFFF}, {nullptr, 0xFFFF}, {"PKBACK# ", 0xFFFF},  {"PKBACK# x7y", 7},
      {"PKBACK# 4a", 4},   {"PKBACK", 0xFFFF},     {"", 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label ? c.label : "(none)");
    HostMapDrive('A', dir, DRIVE_REMOVABLE, c.label);
    EXPECT_EQ(VolumeNumber("A:"), c.number);
  }
  EXPECT_EQ(VolumeNumber("Q:"), 0xFFFF);  // no drive at all
}

struct DiskPromptTest : InputReaderTest {
  void MakeDisks(int count, const char* volumeName) {
    for (int i = 1; i <= count; i++) {
      std::string folder = dir + "/disk" + std::to_string(i);
      WriteFileBytes(folder + "/" + volumeName, "volume " + std::to_string(i));
      static std::string labels[8];
      labels[i] = "PKBACK# 00" + std::to_string(i);
      disks.push_back({folder, labels[i].c_str()});
    }
    lstrcpyA(modulePath, "A:\\SETUP.EXE");
  }
  std::string OpenVolume() {
    char buffer[64] = {0};
    _lread(extractState.inputFile, buffer, sizeof buffer - 1);
    return buffer;
  }
};

TEST_F(DiskPromptTest, RightDiskOpensItsVolumeWithoutAsking) {
  struct Case { uint32_t exeName; const char* file; };
  const Case cases[] = {{0, "SETUP.ZIP"}, {1, "SETUP.EXE"}};
  for (const Case& c : cases) {
    disks.clear();
    MakeDisks(2, c.file);
    InsertDisk(1);
    EXPECT_EQ(Unwound([&] { PromptForDisk(2, c.exeName); }), 0u);
    EXPECT_TRUE(HostBoxesShown().empty());
    EXPECT_EQ(extractState.currentDisk, 2);
    EXPECT_EQ(OpenVolume(), "volume 2");
  }
}

TEST_F(DiskPromptTest, SilentRunEndsAtAnyDiskQuestionWithoutAsking) {
  // A wrong disk (OK/Cancel) and an unlabelled one (Abort/Retry/Ignore).
  struct Case { int inserted; bool labelled; const char* logged; };
  const Case cases[] = {
      {2, true, "Please insert disk 2 in drive A:.\r\n"},
      {0, false, "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    disks.clear();
    MakeDisks(3, "SETUP.ZIP");
    if (!c.labelled) disks[0].label = nullptr;
    InsertDisk(c.inserted);
    std::string log = dir + "/run.log";
    std::filesystem::remove(log);
    silentMode = 1;
    lstrcpyA(logPath, log.c_str());
    HostResetBoxes();
    EXPECT_EQ(Unwound([] { PromptForDisk(2, 0); }), (uint32_t)UNWIND_FAILED);
    EXPECT_TRUE(HostBoxesShown().empty()) << LastBoxText();
    EXPECT_EQ(ReadFileBytes(log), c.logged);
  }
  silentMode = 0;
  logPath[0] = 0;
}

TEST_F(DiskPromptTest, WrongDiskAsksOkCancel) {
  MakeDisks(3, "SETUP.ZIP");
  InsertDisk(2);
  HostScriptAnswers({IDCANCEL});
  EXPECT_EQ(Unwound([] { PromptForDisk(2, 0); }), (uint32_t)UNWIND_FAILED);
  ASSERT_EQ(HostBoxesShown().size(), 1u);
  EXPECT_EQ(HostBoxesShown()[0].text, "Please insert disk 2 in drive A:.");
  EXPECT_EQ(HostBoxesShown()[0].style, (unsigned)MB_OKCANCEL);
  EXPECT_EQ(extractState.currentDisk, 3);
  EXPECT_EQ(extractState.inputFile, 0);

  // OK with the disk still wrong asks again; after the swap it goes on.
  HostResetBoxes();
  InsertDisk(2);
  HostSetBoxHook(SwappingUser);
  EXPECT_EQ(Unwound([] { PromptForDisk(2, 0); }), 0u);
  EXPECT_EQ(prompts, std::vector<std::string>{"Please insert disk 2 in drive A:."});
  EXPECT_EQ(extractState.currentDisk, 2);
  EXPECT_EQ(OpenVolume(), "volume 2");
}

TEST_F(DiskPromptTest, LastDiskOfTheSetIsAskedForByName) {
  MakeDisks(2, "SETUP.ZIP");
  InsertDisk(0);
  HostScriptAnswers({IDCANCEL});
  EXPECT_EQ(Unwound([] { PromptForDisk(0, 0); }), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Please insert last disk of set in drive A:.");
}

TEST_F(DiskPromptTest, DiskWithoutALabelOfTheSet) {
  MakeDisks(2, "SETUP.ZIP");
  disks[1].label = nullptr;
  const char* text = "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.";
  struct Case { int answer; uint32_t code; uint16_t disk; };
  const Case cases[] = {{IDABORT, UNWIND_FAILED, 1}, {IDIGNORE, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    HostResetBoxes();
    extractState.currentDisk = 1;
    InsertDisk(1);
    HostScriptAnswers({c.answer});
    EXPECT_EQ(Unwound([] { PromptForDisk(2, 0); }), c.code);
    ASSERT_EQ(HostBoxesShown().size(), 1u);
    EXPECT_EQ(HostBoxesShown()[0].text, text);
    EXPECT_EQ(HostBoxesShown()[0].style, (unsigned)(MB_ABORTRETRYIGNORE | MB_ICONQUESTION));
    EXPECT_EQ(extractState.currentDisk, c.disk);
    if (c.code == 0) {
      EXPECT_EQ(OpenVolume(), "volume 2");
    }
  }
  // Retry reads the label again: the user has put the right disk in.
  HostResetBoxes();
  disks[1].label = "PKBACK# 002";
  HostMapDrive('A', disks[0].folder, DRIVE_REMOVABLE, nullptr);
  HostSetBoxHook(SwappingUser);
  EXPECT_EQ(Unwound([] { PromptForDisk(2, 0); }), 0u);
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_EQ(OpenVolume(), "volume 2");
}

TEST_F(DiskPromptTest, VolumeFileNames) {
  struct Case { const char* module; const char* volume; };
  const Case cases[] = {
      {"A:\\SETUP.EXE", "SETUP.ZIP"},
      {"A:\\my.dir\\setup", "my.dir/setup.ZIP"},
      {"A:\\setup.tar.exe", "setup.tar.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    std::filesystem::remove_all(dir + "/d");
    WriteFileBytes(dir + "/d/" + c.volume, "found");
    HostMapDrive('A', dir + "/d", DRIVE_REMOVABLE, "PKBACK# 001");
    lstrcpyA(modulePath, c.module);
    EXPECT_EQ(Unwound([] { PromptForDisk(1, 0); }), 0u) << LastBoxText();
    EXPECT_EQ(OpenVolume(), "found");
  }
  // A volume file that is not there is a damaged set.
  lstrcpyA(modulePath, "A:\\OTHER.EXE");
  HostResetBoxes();
  EXPECT_EQ(Unwound([] { PromptForDisk(1, 0); }), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(),
            "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
  EXPECT_EQ(extractState.inputFile, 0);
}

// ---- whole spanned sets through RunExtraction ----

const std::string kSpanMarker("PK\x07\x08", 4);

struct SpannedTest : InputReaderTest {
  std::string out;
  // Volumes of SETUP.ZIP (or SETUP.EXE) on disks 1..n; disk 1 also holds
  // the program. Starts the program from disk 1 as the stub would.
  void MakeSet(const std::vector<std::string>& volumes, bool exeNames = false) {
    ReleaseSfx();
    static std::string labels[16];
    disks.clear();
    uint32_t flags = SFX_SPANNED | (exeNames ? (uint32_t)SFX_SPANNED_EXE_VOLUMES : 0u);
    for (size_t i = 0; i < volumes.size(); i++) {
      std::string folder = dir + "/disk" + std::to_string(i + 1);
      labels[i] = "PKBACK# 00" + std::to_string(i + 1);
      disks.push_back({folder, labels[i].c_str()});
      if (exeNames && i == 0)
        WriteFileBytes(folder + "/SETUP.EXE", zipfix::SfxHead(flags) + volumes[0]);
      else
        WriteFileBytes(folder + (exeNames ? "/SETUP.EXE" : "/SETUP.ZIP"), volumes[i]);
    }
    if (!exeNames) WriteFileBytes(disks[0].folder + "/SETUP.EXE", zipfix::SfxHead(flags));
    InsertDisk(0);
    std::string error;
    ASSERT_TRUE(LoadSfxRecord((disks[0].folder + "/SETUP.EXE").c_str(), &error)) << error;
    lstrcpyA(modulePath, "A:\\SETUP.EXE");
    ASSERT_EQ(RunSfxStartup(), 0u) << LastBoxText();
    out = dir + "/out";
    lstrcpyA(unzipFolder, out.c_str());
    HostResetBoxes();
    HostSetBoxHook(SwappingUser);
    prompts.clear();
  }
  uint32_t Run() {
    extractState.filesDone = extractState.bytesDone = extractState.progressMark = 0;
    return RunExtraction();
  }
  std::string ReadFailureText(int site) {
    return "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <" +
           std::to_string(site) + ">";
  }
};

// The central directory of a set lies on its last disk; the walk never
// reads past its first header, so anything may follow it.
std::string CentralTail() { return std::string("PK\x01\x02", 4) + "whatever follows is never read"; }

TEST_F(SpannedTest, MemberSplitAcrossTwoVolumes) {
  Member m{"split.bin", Bytes(3000)};
  std::string local = zipfix::LocalRecord(m);
  size_t headerEnd = local.size() - 3000;
  struct Case { const char* what; size_t dataOnFirst; };
  // 700 bytes left for the first refill; exactly one refill; the header only.
  const Case cases[] = {{"700 bytes, then the next disk", 700}, {"exactly one refill", 2048}, {"header only", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir + "/out");
    size_t cut = headerEnd + c.dataOnFirst;
    MakeSet({kSpanMarker + local.substr(0, cut), local.substr(cut) + CentralTail()});
    EXPECT_EQ(Run(), 0u) << LastBoxText();
    EXPECT_EQ(ReadFileBytes(out + "/split.bin"), m.data);
    EXPECT_EQ(prompts, std::vector<std::string>{"Please insert disk 2 in drive A:."});
    EXPECT_EQ(extractState.currentDisk, 2);
    EXPECT_EQ(extractState.filesDone, 1u);
  }
}

TEST_F(SpannedTest, DeflatedMembersAcrossThreeVolumesWithExeNames) {
  Member a{"a.txt", std::string(20000, 'a') + Bytes(5000), 8};
  Member b{"dir/b.bin", Bytes(9000, 5), 8};
  std::string all = kSpanMarker + zipfix::LocalRecord(a) + zipfix::LocalRecord(b);
  size_t third = all.size() / 3;
  MakeSet({all.substr(0, third), all.substr(third, third), all.substr(2 * third) + CentralTail()}, true);
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(ReadFileBytes(out + "/a.txt"), a.data);
  EXPECT_EQ(ReadFileBytes(out + "/dir/b.bin"), b.data);
  EXPECT_EQ(prompts.size(), 2u);
  EXPECT_EQ(extractState.currentDisk, 3);
}

TEST_F(SpannedTest, RecordHeadersAtAVolumeEndMoveToTheNextDisk) {
  std::string first = zipfix::LocalRecord({"one.txt", "1"});
  std::string second = zipfix::LocalRecord({"two.txt", "2"});
  // Volume 1 ends after a whole record: the next signature comes from disk 2.
  MakeSet({kSpanMarker + first, second + CentralTail()});
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(ReadFileBytes(out + "/one.txt"), "1");
  EXPECT_EQ(ReadFileBytes(out + "/two.txt"), "2");
  // Volume 1 ends inside the 26 header bytes: they are read again whole
  // from the start of disk 2 (the short bytes are dropped).
  std::filesystem::remove_all(out);
  MakeSet({kSpanMarker + first + second.substr(0, 4 + 10), second.substr(4) + CentralTail()});
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(ReadFileBytes(out + "/two.txt"), "2");
}

TEST_F(SpannedTest, MarkersAndUnknownBytesArePassedOver) {
  MakeSet({kSpanMarker + "PK00" + "JUNK" + kSpanMarker + zipfix::LocalRecord({"x.txt", "x"}) + CentralTail()});
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(ReadFileBytes(out + "/x.txt"), "x");
  EXPECT_TRUE(prompts.empty());
}

TEST_F(SpannedTest, ShortAgainAfterTheNextDiskIsReadSite3Or8) {
  std::string first = zipfix::LocalRecord({"one.txt", "1"});
  struct Case { const char* what; std::string v1, v2; int site; };
  const Case cases[] = {
      {"local header", kSpanMarker + first + "PK\x03\x04" + "0123456789", "short", 3},
      {"signature", kSpanMarker + first + "PK", "PK\x03", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir + "/out");
    MakeSet({c.v1, c.v2});
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), ReadFailureText(c.site));
    EXPECT_EQ(ReadFileBytes(out + "/one.txt"), "1");
  }
}

TEST_F(SpannedTest, SkippedMemberRunningPastItsVolume) {
  Member big{"kept.bin", Bytes(3000)};
  std::string local = zipfix::LocalRecord(big);
  size_t cut = local.size() - 8;  // 8 bytes of its data lie on disk 2
  WriteFileBytes(dir + "/out/kept.bin", "old");
  MakeSet({kSpanMarker + local.substr(0, cut),
           local.substr(cut) + zipfix::LocalRecord({"next.txt", "n"}) + CentralTail()});
  lstrcpyA(unzipFolder, (dir + "/out").c_str());
  // The overwrite question is answered No; the seek then runs past the
  // volume's end, the signature read comes up short and disk 2 is asked for.
  HostScriptAnswers({IDNO});
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  EXPECT_EQ(prompts, std::vector<std::string>{"Please insert disk 2 in drive A:."});
  EXPECT_EQ(ReadFileBytes(dir + "/out/kept.bin"), "old");
  EXPECT_EQ(ReadFileBytes(dir + "/out/next.txt"), "n");
}

TEST_F(SpannedTest, CancelAtTheDiskPromptEndsTheRun) {
  std::string local = zipfix::LocalRecord({"split.bin", Bytes(3000)});
  MakeSet({kSpanMarker + local.substr(0, 1000), local.substr(1000) + CentralTail()});
  HostSetBoxHook(nullptr);
  HostScriptAnswers({IDCANCEL});
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Please insert disk 2 in drive A:.");
  EXPECT_EQ(extractState.outputFile, 0);
  // The part written so far does not stay looking complete.
  EXPECT_FALSE(FileExists(out + "/split.bin"));
}

TEST_F(SpannedTest, EmptyNextVolumeEndsTheMemberWithoutAskingAgain) {
  // Volume 1 ends exactly at a refill boundary and volume 2 is empty: the
  // member's input has run out. The decoder may ask for more bytes after
  // that; none of those requests may ask for yet another disk.
  Member m{"cut.bin", Bytes(INPUT_BLOCK_SIZE + 3000), 8};
  std::string local = zipfix::LocalRecord(m);
  size_t dataStart = local.size() - zipfix::Payload(m).size();
  ASSERT_GT(local.size(), dataStart + INPUT_BLOCK_SIZE);
  MakeSet({kSpanMarker + local.substr(0, dataStart + INPUT_BLOCK_SIZE), "", CentralTail()});
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_NE(LastBoxText().find("Bad CRC"), std::string::npos) << LastBoxText();
  EXPECT_EQ(prompts, std::vector<std::string>{"Please insert disk 2 in drive A:."});
}

// An encrypted stored member: the 12-byte header (its last byte the CRC's
// high byte) and the data, encrypted with "pw".
Member EncryptedStored(const std::string& name, const std::string& data) {
  Member m{name, data};
  m.flags = 1;
  std::string plain = "header-byte";
  plain += (char)(zipfix::Crc(data) >> 24);
  plain += data;
  InitKeys("pw");
  std::string cipher;
  for (char p : plain) {
    cipher += (char)((uint8_t)p ^ DecryptByte());
    UpdateKeys((uint8_t)p);
  }
  m.payload = cipher;
  return m;
}

TEST_F(SpannedTest, EncryptedMembersAcrossVolumes) {
  static char pw[] = "pw";
  Member m = EncryptedStored("secret.bin", Bytes(5000, 6));
  std::string local = zipfix::LocalRecord(m);
  size_t headerEnd = local.size() - m.payload->size();
  struct Case { const char* what; size_t onFirst; uint32_t code; int prompts; };
  const Case cases[] = {
      // The data goes on from the next disk with the keys where they were.
      {"data split after 3000 bytes", headerEnd + 12 + 3000, 0, 1},
      {"volume ends right after the encryption header", headerEnd + 12, 0, 1},
      // The encryption header is read in one piece, with no disk change.
      {"volume ends inside the encryption header", headerEnd + 5, UNWIND_FAILED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir + "/out");
    MakeSet({kSpanMarker + local.substr(0, c.onFirst), local.substr(c.onFirst) + CentralTail()});
    extractState.password = pw;
    EXPECT_EQ(Run(), c.code) << LastBoxText();
    extractState.password = nullptr;
    EXPECT_EQ(prompts.size(), (size_t)c.prompts);
    if (c.code == 0) {
      EXPECT_EQ(ReadFileBytes(out + "/secret.bin"), m.data);
    } else {
      EXPECT_EQ(LastBoxText(), ReadFailureText(14));
      EXPECT_FALSE(FileExists(out + "/secret.bin"));
    }
  }
}

}  // namespace
