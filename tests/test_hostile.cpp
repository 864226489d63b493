// Crafted archives: device names (in the stub's walk and in make), the
// self-check releasing its copy of the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "builder/sfx_file.h"
#include "tests/support.h"

using zipfix::Member;
using Tree = std::map<std::string, std::string>;

namespace {

const std::string kBin = TARVEX_BIN_DIR;

struct HostileTest : ::testing::Test {
  std::string dir, out, sfx;
  void SetUp() override {
    ResetHostLayer();
    dir = MakeTempDir();
    out = dir + "/out";
    sfx = dir + "/setup.exe";
  }
  void TearDown() override {
    ReleaseSfx();
    ResetHostLayer();
    std::filesystem::remove_all(dir);
  }
  void Load(const std::string& archive) {
    ReleaseSfx();
    ASSERT_EQ(StartSfx(sfx, archive), 0u) << LastBoxText();
    lstrcpyA(unzipFolder, out.c_str());
    HostResetBoxes();
  }
  uint32_t Run() {
    extractState.filesDone = extractState.bytesDone = extractState.progressMark = 0;
    return RunExtraction();
  }
};

// ---- device names ----

// Every spelling Windows takes for a device, and near misses it does not.
// Names are UTF-8 when they are checked: \xC2\xB9, \xC2\xB2 and \xC2\xB3 are
// the superscript digits 1, 2 and 3.
const char* const kDeviceNames[] = {
    "CON", "con", "Con.txt", "PRN", "aux.txt", "NUL", "nul/", "dir/con/x.txt", "prn .txt", "dir/LPT1.log",
    "COM1", "Com9", "lpt9", "COM1:", "NUL:stream", "CON:", "con:.txt", "LPT1 :x", "CONIN$:", "CONIN$",
    "conout$", "CONOUT$.log", "CLOCK$", "clock$.x", "COM\xC2\xB9", "com\xC2\xB2", "COM\xC2\xB3.txt",
    "LPT\xC2\xB9", "lpt\xC2\xB2:", "LPT\xC2\xB3", "a/b/AUX  .c", "x/NUL:",
};
const char* const kNotDevices[] = {
    "CONFIG.SYS", "com0", "LPT10", "COM1x", "xCON", "CONIN", "CON$", "CLOCK", "COM\xC2\xB4", "COM\xC2\xB0",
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

// ---- the self-check's copy of the image ----

TEST_F(HostileTest, AFailedSelfCheckReleasesItsCopyOfTheImage) {
  Load(zipfix::Zip({{"a.txt", "a"}}));
  struct Case { const char* what; uint32_t length; uint32_t expected; const char* signature; };
  const Case cases[] = {
      {"wrong checksum", zipfix::SFX_HEAD_SIZE, 0x12345678u, (const char*)sfxConfig.signature},
      {"no signature in the range", zipfix::SFX_HEAD_SIZE, 0, "notfound"},
      {"range beyond the file", 1u << 20, 0, (const char*)sfxConfig.signature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long blocks = HostLiveGlobalBlocks(), handles = HostOpenHandles();
    EXPECT_EQ(Unwound([&] { CheckImage(c.length, c.expected, (const uint8_t*)c.signature); }), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText().rfind("Tarvex Self-Extractor header corrupt.", 0), 0u);
    EXPECT_EQ(HostLiveGlobalBlocks(), blocks);
    EXPECT_EQ(HostOpenHandles(), handles);
  }
}

}  // namespace
