// Crafted archives: device names (in the stub's walk and in make), a failing
// member never destroying the file it replaces, output bounded by the
// member's declared size, the self-check releasing its copy of the image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/archive/zip_crypt.h"
#include "builder/read/sfx_file.h"
#include "codec/crc32.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"

using zipfix::Member;
using Tree = std::map<std::string, std::string>;

namespace {

const std::string kBin = TARVEX_BIN_DIR;

struct HostileTest : ArchiveRunTest {};

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%08x", v);
  return text;
}

std::string DamagedText(const std::string& path, uint32_t found, uint32_t stored) {
  return "ZIP damaged: file " + path + ": Bad CRC " + Hex(found) + " (should be " + Hex(stored) +
         ").  Possible cause: file transfer error.";
}

// ---- device names ----

// Every spelling Windows takes for a device, and near misses it does not.
// Names are UTF-8 when they are checked: \xC2\xB9, \xC2\xB2 and \xC2\xB3 are
// the superscript digits 1, 2 and 3.
const char* const kDeviceNames[] = {
    "CON", "con", "Con.txt", "PRN", "aux.txt", "NUL", "nul/", "dir/con/x.txt", "prn .txt", "dir/LPT1.log",
    "COM1", "Com9", "lpt9", "COM1:", "NUL:stream", "CON:", "con:.txt", "LPT1 :x", "CONIN$:", "CONIN$",
    "conout$", "CONOUT$.log", "CLOCK$", "clock$.x", "COM\xC2\xB9", "com\xC2\xB2", "COM\xC2\xB3.txt",
    "LPT\xC2\xB9", "lpt\xC2\xB2:", "LPT\xC2\xB3", "a/b/AUX  .c", "x/NUL:",
    // Reserved by Windows' naming rules too, though no port has the number.
    "COM0", "com0", "lpt0", "LPT0.txt", "dir/Com0 .log", "COM0:x",
};
const char* const kNotDevices[] = {
    "CONFIG.SYS", "COM00", "LPT10", "LPT0x", "com-0", "COM1x", "xCON", "CONIN", "CON$", "CLOCK", "COM\xC2\xB4", "COM\xC2\xB0",
    "COM\xE2\x81\xB4", "LPT\xC2\xB9x", "CONOUT$x",
    "NULL", "a.con", "COM 1", "conx/aux1.txt",
};

// A member whose name is flagged as UTF-8.
Member Utf8Member(const std::string& name, const std::string& data) {
  Member m(name, data);
  m.flags = 0x0800;
  return m;
}

TEST(DeviceNames, TheRuleRefusesEveryDeviceSpellingAndNothingElse) {
  for (const char* name : kDeviceNames) {
    EXPECT_TRUE(NamesDevice(name)) << name;
    EXPECT_TRUE(UnsafeMemberName(name)) << name;
  }
  for (const char* name : kNotDevices) {
    EXPECT_FALSE(NamesDevice(name)) << name;
    EXPECT_FALSE(UnsafeMemberName(name)) << name;
  }
  // A component that ends inside the superscript's two bytes is no device.
  const char* cut = "COM\xC2\xB9";
  EXPECT_FALSE(DeviceComponent(cut, cut + 4));
  EXPECT_TRUE(DeviceComponent(cut, cut + 5));
}

TEST_F(HostileTest, ADeviceNameStopsTheRunBeforeAnythingOfItIsWritten) {
  for (const char* bad : kDeviceNames) {
    SCOPED_TRACE(bad);
    std::filesystem::remove_all(out);
    Load(zipfix::Zip({{"good.txt", "g"}, Utf8Member(bad, "to the device"), {"after.txt", "a"}}));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), std::string("Unsafe file name in archive: ") + bad + " - unzip operation cancelled.");
    EXPECT_EQ(TreeOf(out), (Tree{{"good.txt", "g"}}));
  }
}

// An unflagged name is checked after its conversion from the ANSI code page,
// where 0xB9 and 0xB2 are the superscript 1 and 2.
TEST_F(HostileTest, AnAnsiSuperscriptDeviceIsRefusedAfterConversion) {
  for (const char* bad : {"COM\xB9", "lpt\xB2.txt"}) {
    SCOPED_TRACE(bad);
    std::filesystem::remove_all(out);
    Load(zipfix::Zip({{bad, "to the device"}}));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    std::string shown = std::string(bad, 3) + "\xC2" + std::string(bad + 3);
    EXPECT_EQ(LastBoxText(), "Unsafe file name in archive: " + shown + " - unzip operation cancelled.");
    EXPECT_FALSE(std::filesystem::exists(out + "/" + shown));
  }
}

TEST(DeviceNames, MakeRefusesAZipHoldingOneAndNamesTheMember) {
  std::string dir = MakeTempDir();
  for (const char* bad : kDeviceNames) {
    SCOPED_TRACE(bad);
    WriteFileBytes(dir + "/in.zip", zipfix::Zip({{"good.txt", "g"}, Utf8Member(bad, "x")}));
    std::string output;
    int status = RunShellCapture(ShellQuote(kBin + "/tarvex-sfx") + " make --stub " +
                                     ShellQuote(kBin + "/tarvex-stub.exe") + " -o " + ShellQuote(dir + "/out.exe") +
                                     " " + ShellQuote(dir + "/in.zip"),
                                 &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("holds member \"" + std::string(bad) + "\" whose name is unsafe: Windows takes its part "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" for a device"), std::string::npos) << output;
    EXPECT_FALSE(FileExists(dir + "/out.exe"));
  }
  for (const char* fine : kNotDevices) {
    SCOPED_TRACE(fine);
    WriteFileBytes(dir + "/in.zip", zipfix::Zip({Utf8Member(fine, "x")}));
    std::string output;
    EXPECT_EQ(RunShellCapture(ShellQuote(kBin + "/tarvex-sfx") + " make --stub " +
                                  ShellQuote(kBin + "/tarvex-stub.exe") + " -o " + ShellQuote(dir + "/out.exe") +
                                  " " + ShellQuote(dir + "/in.zip"),
                              &output),
              0)
        << output;
  }
  std::filesystem::remove_all(dir);
}

// ---- a failing member leaves the file it replaces as it was ----

// An encrypted stored member made with our own cipher, so that a wrong
// password passing the one-byte header check can be picked.
Member EncryptedMember(const std::string& name, const std::string& data, const std::string& password) {
  Member m{name, data};
  uint32_t crc = zipfix::Crc(data);
  ZipCipher cipher;
  uint8_t header[CRYPT_HEADER_SIZE];
  CipherStartMember(&cipher, password, name, (uint8_t)(crc >> 24), header);
  std::string body = data;
  CipherEncrypt(&cipher, (uint8_t*)&body[0], body.size());
  m.flags = 1;
  m.crc = crc;
  m.payload = std::string((const char*)header, CRYPT_HEADER_SIZE) + body;
  return m;
}

bool ReadOnly(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

TEST_F(HostileTest, AnExistingFileSurvivesEveryWayItsReplacementFails) {
  const std::string old = PseudoRandomBytes(3000, 7);
  const std::string text = PseudoRandomBytes(9000, 3);
  static char password[32];
  struct Case {
    const char* what;
    std::function<std::string()> archive;  // good.txt, then x.txt failing, then after.txt
    std::string box;                        // empty: the damaged-member box with any CRC found
  };
  auto around = [](Member m) { return zipfix::Zip({{"good.txt", "g"}, m, {"after.txt", "a"}}); };
  const std::vector<Case> cases = {
      {"unsupported method", [&] { return around({"x.txt", "bzip2 data", 12}); }, "Unsupported compression method"},
      {"bad deflate data",
       [&] {
         Member m{"x.txt", text, 8};
         std::string payload = zipfix::Deflate(text);
         payload.resize(payload.size() / 2);
         m.payload = payload;
         return around(m);
       },
       ""},
      {"CRC mismatch",
       [&] {
         Member m{"x.txt", text};
         m.crc = 0x0000abcdu;
         return around(m);
       },
       DamagedText(OutPath("x.txt"), zipfix::Crc(text), 0x0000abcdu)},
      {"short read",
       [&] {
         std::string z = around({"x.txt", text});
         return z.substr(0, 30 + 8 + 1 + 30 + 5 + 5000);  // cut inside x.txt's data
       },
       "Error reading " + sfx + ".  Possible cause: bad disk or file transfer error."},
      {"wrong password past the header check",
       [&] {
         std::string z = around(EncryptedMember("x.txt", text, "right"));
         for (int i = 0; i < 5000; i++) {
           snprintf(password, sizeof password, "wrong%d", i);
           if (PasswordPassesHeaderCheck(z, 39, password)) break;
         }
         return z;
       },
       ""},
  };
  enum Way { OVERWRITE_ALL, ASKED, READ_ONLY };
  for (Way way : {OVERWRITE_ALL, ASKED, READ_ONLY}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (way == ASKED ? ", asked" : way == READ_ONLY ? ", read-only" : ""));
      std::filesystem::remove_all(out);
      WriteFileBytes(out + "/x.txt", old);
      if (way == READ_ONLY) chmod((out + "/x.txt").c_str(), 0444);
      password[0] = 0;
      Load(c.archive());
      extractState.password = password[0] ? password : nullptr;
      extractState.overwriteAll = way != ASKED;
      if (way == ASKED) HostScriptAnswers({IDYES});
      EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
      if (!c.box.empty())
        EXPECT_EQ(LastBoxText().substr(0, c.box.size()), c.box);
      else
        EXPECT_EQ(LastBoxText().rfind("ZIP damaged: file " + OutPath("x.txt") + ": Bad CRC ", 0), 0u)
            << LastBoxText();
      // The old file byte for byte, no temporary file beside it.
      EXPECT_EQ(TreeOf(out), (Tree{{"good.txt", "g"}, {"x.txt", old}}));
      EXPECT_EQ(ReadOnly(out + "/x.txt"), way == READ_ONLY);
      EXPECT_EQ(extractState.outputFile, 0);
    }
  }
}

// The overwrite question's finding that a member's place is free serves
// that member's file only. A run that ends between the two (a password the
// header check refuses) leaves nothing behind for the next run, whose
// member must not write straight over a file that has appeared meanwhile.
TEST_F(HostileTest, AFreePlaceFoundByAnEndedRunIsLookedAtAgain) {
  static char wrong[] = "wrong";
  Load(zipfix::Zip({EncryptedMember("x.txt", "new", "right")}));
  std::filesystem::create_directories(out);
  extractState.password = wrong;
  extractState.overwriteAll = 0;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_NE(LastBoxText().find("password"), std::string::npos) << LastBoxText();
  EXPECT_EQ(TreeOf(out), Tree{});

  WriteFileBytes(out + "/x.txt", "old");
  Member damaged{"x.txt", "replacement"};
  damaged.crc = 0x0000abcdu;
  Load(zipfix::Zip({damaged}));
  extractState.password = nullptr;
  extractState.overwriteAll = 1;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(TreeOf(out), (Tree{{"x.txt", "old"}}));
}

TEST_F(HostileTest, AnAbortMidMemberLeavesTheFileItWasReplacing) {
  WriteFileBytes(out + "/big.bin", "old contents");
  Load(zipfix::Zip({{"done.txt", "complete"}, {"big.bin", PseudoRandomBytes(200000)}, {"never.txt", "n"}}));
  extractState.overwriteAll = 1;
  // The pump runs at the end of done.txt and after each block of big.bin;
  // the abort is confirmed after big.bin's second block.
  HostSetAbortAfterWrites(2);
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(extractState.bytesDone, 2u * OUTPUT_BLOCK_SIZE) << "the abort came elsewhere than mid-member";
  EXPECT_EQ(TreeOf(out), (Tree{{"done.txt", "complete"}, {"big.bin", "old contents"}}));
}

TEST_F(HostileTest, AReplacementTakesATemporaryNameNothingHasAndMovesOverTheOldFile) {
  // Earlier members named like the first temporary names stay untouched;
  // a read-only file replaced takes the member's attributes.
  WriteFileBytes(out + "/x.txt", "old");
  chmod((out + "/x.txt").c_str(), 0444);
  Load(zipfix::Zip({{"x.txt.~0", "zero"}, {"x.txt.~1", "one"}, {"x.txt", "new contents"}}));
  extractState.overwriteAll = 1;
  HostRecordCreatedPaths(true);
  EXPECT_EQ(Run(), 0u) << LastBoxText();
  std::vector<std::string> created;
  for (const std::string& path : HostCreatedPaths()) created.push_back(path.substr(out.size() + 1));
  HostRecordCreatedPaths(false);
  EXPECT_EQ(created, (std::vector<std::string>{"x.txt.~0", "x.txt.~1", "x.txt.~2", "x.txt"}));
  EXPECT_EQ(TreeOf(out), (Tree{{"x.txt.~0", "zero"}, {"x.txt.~1", "one"}, {"x.txt", "new contents"}}));
  EXPECT_FALSE(ReadOnly(out + "/x.txt"));
}

TEST_F(HostileTest, WhenEveryTemporaryNameIsTakenTheMemberIsRefusedAndNothingChanges) {
  Tree before = {{"x.txt", "old"}};
  for (char d = '0'; d <= '9'; d++) before[std::string("x.txt.~") + d] = std::string("taken ") + d;
  for (const auto& [name, data] : before) WriteFileBytes(out + "/" + name, data);
  Load(zipfix::Zip({{"x.txt", "new"}}));
  extractState.overwriteAll = 1;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Can't create output file: " + OutPath("x.txt"));
  EXPECT_EQ(TreeOf(out), before);
}

TEST_F(HostileTest, AFolderInTheMembersPlaceIsNotReplaced) {
  std::filesystem::create_directories(out + "/x.txt/inside");
  Load(zipfix::Zip({{"x.txt", "new"}}));
  extractState.overwriteAll = 1;
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), "Can't create output file: " + OutPath("x.txt"));
  EXPECT_EQ(TreeOf(out), (Tree{{"x.txt/", ""}, {"x.txt/inside/", ""}}));
}

TEST_F(HostileTest, ANewFileWhoseMemberFailsIsRemoved) {
  Member wrongCrc{"bad.txt", "contents"};
  wrongCrc.crc = 0x0000abcdu;
  Load(zipfix::Zip({{"good.txt", "g"}, wrongCrc}));
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), DamagedText(OutPath("bad.txt"), zipfix::Crc("contents"), 0x0000abcdu));
  EXPECT_EQ(TreeOf(out), (Tree{{"good.txt", "g"}}));
}

// ---- output bounded by the declared size ----

TEST_F(HostileTest, OutputPastTheDeclaredSizeStopsAtTheFirstBlockOverIt) {
  const std::string zeros(50u << 20, '\0');  // 50 MB that deflate to 50 KB
  struct Case { const char* what; uint16_t method; size_t size; uint32_t declared; };
  const Case cases[] = {
      {"deflated, 50 MB declared as 10 bytes", 8, zeros.size(), 10},
      {"stored, one byte more than declared", 0, 4097, 4096},
      {"stored, over in its second block", 0, 200000, OUTPUT_BLOCK_SIZE + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out);
    Member m{"bomb.bin", zeros.substr(0, c.size), c.method};
    m.uncompressedSize = c.declared;
    Load(zipfix::Zip({m}));
    HostRecordWriteSizes(true);
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    // Nothing past the declared size was written: only whole blocks before
    // the one that passes it. The CRC-32 named is that of the output up to
    // the end of that block.
    size_t overAt = std::min<size_t>(c.size, (c.declared / OUTPUT_BLOCK_SIZE + 1) * OUTPUT_BLOCK_SIZE);
    std::vector<unsigned> written(c.declared / OUTPUT_BLOCK_SIZE, OUTPUT_BLOCK_SIZE);
    EXPECT_EQ(HostTakeWriteSizes(), written);
    EXPECT_EQ(LastBoxText(), DamagedText(OutPath("bomb.bin"), zipfix::Crc(zeros.substr(0, overAt)), zipfix::Crc(m.data)));
    EXPECT_FALSE(FileExists(out + "/bomb.bin"));
  }
}

TEST_F(HostileTest, OutputShortOfTheDeclaredSizeIsDamagedEvenWithTheRightCrc) {
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    std::filesystem::remove_all(out);
    Member m{"short.txt", "just these bytes", method};
    m.uncompressedSize = 17;
    Load(zipfix::Zip({m}));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), DamagedText(OutPath("short.txt"), zipfix::Crc(m.data), zipfix::Crc(m.data)));
    EXPECT_FALSE(FileExists(out + "/short.txt"));
  }
}

TEST_F(HostileTest, ADeflateStreamThatFailsToDecodeIsNeverASuccess) {
  // A block of the reserved type 3 right away: nothing decoded, and the
  // stored CRC-32 and size of an empty file.
  Member m{"invalid.bin", "", 8};
  m.payload = std::string("\x07", 1);
  m.crc = 0;
  m.uncompressedSize = 0;
  Load(zipfix::Zip({{"good.txt", "g"}, m}));
  EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
  EXPECT_EQ(LastBoxText(), DamagedText(OutPath("invalid.bin"), 0, 0));
  EXPECT_EQ(TreeOf(out), (Tree{{"good.txt", "g"}}));
}

// ---- the self-check's copy of the image ----

TEST_F(HostileTest, AFailedSelfCheckReleasesItsCopyOfTheImage) {
  Load(zipfix::Zip({{"a.txt", "a"}}));
  struct Case { const char* what; uint32_t length; uint32_t expected; const char* signature; };
  const Case cases[] = {
      {"wrong checksum", zipfix::SFX_HEAD_SIZE, 0x12345678u, (const char*)sfxConfig.signature},
      {"no signature in the range", zipfix::SFX_HEAD_SIZE, 0, "notfound"},
      {"range beyond the file", 1u << 20, 0, (const char*)sfxConfig.signature},
      {"range of 4 GiB", 0xFFFFFF00u, 0, (const char*)sfxConfig.signature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long blocks = HostLiveGlobalBlocks(), handles = HostOpenHandles();
    EXPECT_EQ(Unwound([&] { CheckImage(c.length, c.expected, (const uint8_t*)c.signature); }), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText().rfind("Tarvex Self-Extractor header corrupt.", 0), 0u);
    EXPECT_EQ(HostLiveGlobalBlocks(), blocks);
    EXPECT_EQ(HostOpenHandles(), handles);
  }
  // A range the file cannot hold is refused before a block of its size is
  // asked for.
  HostTakeLargestGlobalBlock();
  EXPECT_EQ(Unwound([&] { CheckImage(0xFFFFFF00u, 0, sfxConfig.signature); }), (uint32_t)UNWIND_FAILED);
  EXPECT_LT(HostTakeLargestGlobalBlock(), 1u << 20);
}

// ---- the central directory against the walk ----

bool Writable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

time_t ModifiedAt(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// A central entry, read-only, hidden and system, dated 1990, naming the
// local record of locals[local].
zipfix::CentralEntry Marking(const std::string& name, size_t local) {
  Member m{name, ""};
  m.externalAttributes = 0x07;
  m.modDate = (1990 - 1980) << 9 | 1 << 5 | 1;
  return {m, local, std::nullopt};
}

// The central directory gives attributes and times only to a member this
// run wrote or made, in the entry's own place in the walk, whose local
// record the entry names by offset and by name. Everything else in the
// destination, the destination itself above all, stays as it was; and a
// name there is not checked again after the run.
TEST_F(HostileTest, CentralEntriesActOnlyOnWhatTheRunMadeAndTheyName) {
  const Member newTxt{"new.txt", "new"}, a{"a.txt", "theirs a"}, b{"b.txt", "theirs b"};
  Member dot{"./"};
  struct Case {
    const char* what;
    std::vector<Member> locals;
    std::vector<zipfix::CentralEntry> central;
    std::vector<int> answers;  // to the overwrite questions (a.txt exists)
    std::vector<std::string> readOnly;  // what ends read-only; anything else stays writable
    uint32_t code;
  };
  const Case cases[] = {
      {"another name than its local record's", {newTxt}, {Marking("old.txt", 0)}, {}, {}, 0},
      {"entries swapped: the kept file is not marked", {a, b}, {Marking("b.txt", 1), Marking("a.txt", 0)}, {IDNO},
       {}, 0},
      {"its own name, another member's offset", {newTxt, b}, {Marking("new.txt", 0), Marking("b.txt", 0)}, {},
       {"new.txt"}, 0},
      {"an entry past the last local record", {newTxt}, {Marking("new.txt", 0), Marking("old.txt", 0)}, {},
       {"new.txt"}, 0},
      {"the destination as ./", {newTxt}, {Marking("./", 0)}, {}, {}, 0},
      {"the destination as /", {newTxt}, {Marking("/", 0)}, {}, {}, 0},
      {"the destination as /.", {newTxt}, {Marking("/.", 0)}, {}, {}, 0},
      {"a name the walk would refuse", {newTxt}, {Marking("../old.txt", 0)}, {}, {}, 0},
      {"a device name", {newTxt}, {Marking("CON", 0)}, {}, {}, 0},
      {"a local ./ that the run did not make", {dot, newTxt}, {Marking("./", 0), Marking("new.txt", 1)}, {},
       {"new.txt"}, 0},
      {"a kept file whose entry agrees", {a}, {Marking("a.txt", 0)}, {IDNO}, {}, 0},
      {"a replaced file whose entry agrees", {a}, {Marking("a.txt", 0)}, {IDYES}, {"a.txt"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out);
    WriteFileBytes(out + "/old.txt", "mine");
    WriteFileBytes(out + "/a.txt", "mine a");
    Load(zipfix::ZipWithCentral(c.locals, c.central, zipfix::SFX_HEAD_SIZE));
    HostScriptAnswers(c.answers);
    time_t before = time(nullptr);
    EXPECT_EQ(Run(), c.code) << LastBoxText();
    EXPECT_TRUE(Writable(out));
    EXPECT_GE(ModifiedAt(out), before - 1);
    for (const auto& entry : TreeOf(out)) {
      bool readOnly = std::find(c.readOnly.begin(), c.readOnly.end(), entry.first) != c.readOnly.end();
      EXPECT_EQ(Writable(out + "/" + entry.first), !readOnly) << entry.first;
    }
    EXPECT_EQ(ReadFileBytes(out + "/old.txt"), "mine");
    for (const std::string& name : c.readOnly) chmod((out + "/" + name).c_str(), 0644);
    ReleaseSfx();
  }
}

// ---- the program started when done ----

// The run-when-done program counts as the archive's only when this run
// wrote it, or kept a file there that has the member's size and CRC-32;
// a file planted in its place with other bytes never does.
TEST_F(HostileTest, TheProgramStartedWhenDoneMustHoldTheMembersBytes) {
  struct Case {
    const char* what;
    const char* command;
    std::vector<Member> members;
    std::map<std::string, std::string> existing;
    int answer;
    bool sound;
  };
  const std::vector<Member> tool{{"tool.exe", "genuine"}, {"readme.txt", "r"}};
  const Case cases[] = {
      {"written by the run", "tool.exe", tool, {}, IDNO, true},
      {"replaced by the run", "tool.exe", tool, {{"tool.exe", "planted"}}, IDYES, true},
      {"kept, the member's bytes (an earlier run)", "tool.exe /q", tool, {{"tool.exe", "genuine"}}, IDNO, true},
      {"kept, other bytes of the same size", "tool.exe", tool, {{"tool.exe", "planted"}}, IDNO, false},
      {"kept, the member's bytes and more", "tool.exe", tool, {{"tool.exe", "genuine!"}}, IDNO, false},
      {"kept, shorter", "tool.exe", tool, {{"tool.exe", "genuin"}}, IDNO, false},
      {"kept, empty", "tool.exe", tool, {{"tool.exe", ""}}, IDNO, false},
      {"not in the archive", "setup.exe", tool, {{"setup.exe", "planted"}}, IDNO, false},
      {"in a folder, another letter case", "\"Bin\\Tool.exe\" /x", {{"bin/tool.exe", "genuine"}}, {}, IDNO, true},
      {"a folder of that name", "tool.exe", {{"tool.exe/"}}, {}, IDNO, false},
      {"no command", "", tool, {}, IDNO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out);
    for (const auto& f : c.existing) WriteFileBytes(out + "/" + f.first, f.second);
    Load(zipfix::Zip(c.members, zipfix::SFX_HEAD_SIZE));
    lstrcpyA(doneCommand, c.command);
    HostScriptAnswers({c.answer});
    EXPECT_EQ(Run(), 0u) << LastBoxText();
    EXPECT_EQ(extractState.doneProgramSound != 0, c.sound);
    if (c.answer == IDNO) {
      for (const auto& f : c.existing) EXPECT_EQ(ReadFileBytes(out + "/" + f.first), f.second);
    }
    ReleaseSfx();
  }
}

}  // namespace
