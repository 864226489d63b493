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
// \xB9, \xB2 and \xB3 are the superscript digits of the ANSI code page.
const char* const kDeviceNames[] = {
    "CON", "con", "Con.txt", "PRN", "aux.txt", "NUL", "nul/", "dir/con/x.txt", "prn .txt", "dir/LPT1.log",
    "COM1", "Com9", "lpt9", "COM1:", "NUL:stream", "CON:", "con:.txt", "LPT1 :x", "CONIN$:", "CONIN$",
    "conout$", "CONOUT$.log", "CLOCK$", "clock$.x", "COM\xB9", "com\xB2", "COM\xB3.txt", "LPT\xB9",
    "lpt\xB2:", "LPT\xB3", "a/b/AUX  .c", "x/NUL:",
};
const char* const kNotDevices[] = {
    "CONFIG.SYS", "com0", "LPT10", "COM1x", "xCON", "CONIN", "CON$", "CLOCK", "COM\xB4", "LPT\xB9x", "CONOUT$x",
    "NULL", "a.con", "COM 1", "conx/aux1.txt",
};

TEST(DeviceNames, TheRuleRefusesEveryDeviceSpellingAndNothingElse) {
  for (const char* name : kDeviceNames) {
    EXPECT_TRUE(NamesDevice(name)) << name;
    EXPECT_TRUE(UnsafeMemberName(name)) << name;
  }
  for (const char* name : kNotDevices) {
    EXPECT_FALSE(NamesDevice(name)) << name;
    EXPECT_FALSE(UnsafeMemberName(name)) << name;
  }
}

TEST_F(HostileTest, ADeviceNameStopsTheRunBeforeAnythingOfItIsWritten) {
  for (const char* bad : kDeviceNames) {
    SCOPED_TRACE(bad);
    std::filesystem::remove_all(out);
    Load(zipfix::Zip({{"good.txt", "g"}, {bad, "to the device"}, {"after.txt", "a"}}));
    EXPECT_EQ(Run(), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), std::string("Unsafe file name in archive: ") + bad + " - unzip operation cancelled.");
    EXPECT_EQ(TreeOf(out), (Tree{{"good.txt", "g"}}));
  }
}

TEST(DeviceNames, MakeRefusesAZipHoldingOneAndNamesTheMember) {
  std::string dir = MakeTempDir();
  for (const char* bad : kDeviceNames) {
    SCOPED_TRACE(bad);
    WriteFileBytes(dir + "/in.zip", zipfix::Zip({{"good.txt", "g"}, {bad, "x"}}));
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
    WriteFileBytes(dir + "/in.zip", zipfix::Zip({{fine, "x"}}));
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
