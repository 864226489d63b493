// The program a self-extractor says it is: make's --elevation, --look,
// --no-archiver-button and version options, the manifest and version
// resources they write, and info and list reading them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/image/app_identity.h"
#include "builder/image/icons.h"
#include "builder/image/sfx_format.h"
#include "tests/support.h"

namespace {

// Builds self-extractors by running the tarvex-sfx binary with the built stub on a one-member ZIP,
// then reads the program's identity back three ways: from the PE resources with
// ReadResourcesOfType and ReadVersionInfo, from the info command's aligned text, and from list
// --json. IdentityTest gives each test a temporary folder holding in.zip. Its Make helper puts the
// options under test after the stub and before -o, and the output's name (setup.exe unless given)
// is what OriginalFilename must carry. Refusals are checked by their exact stderr line and exit
// status: 2 for usage errors, 1 for values make rejects, with no output file left behind.
const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx";
const std::string kStub = kBin + "/tarvex-stub.exe";

// Outcome of one make run together with the path it was told to write; that file exists only when
// the make succeeded.
struct Made {
  CommandResult result;
  std::string out;
};

struct IdentityTest : ::testing::Test {
  // Each fixture gets its own temporary folder, and commands run with it as their working
  // directory.
  std::string dir = MakeTempDir();
  std::string input;
  void SetUp() override {
    input = dir + "/in.zip";
    // One stored member is enough, since these tests look at the program's identity rather than at
    // the archive.
    WriteFileBytes(input, zipfix::Zip({{"a.txt", "hello\n"}}));
  }
  // Options go before -o and the input, so a value-taking option always gets its value. The output
  // name matters because the version strings record it as OriginalFilename.
  Made Make(const std::string& options, const std::string& name = "setup.exe") {
    Made m;
    m.out = dir + "/" + name;
    m.result = RunCommand(ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " " + options + " -o " +
                              ShellQuote(m.out) + " " + ShellQuote(input),
                          dir);
    return m;
  }
  // The resource readers take bytes, so the file's contents are copied into a byte vector.
  std::vector<uint8_t> Read(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  // Exactly one manifest resource is expected. When none is found, the function returns an empty
  // string, so the comparisons that follow fail instead of indexing an empty vector.
  std::string ManifestOf(const std::string& path) {
    std::vector<NumberedResource> found;
    std::string why;
    EXPECT_TRUE(ReadResourcesOfType(Read(path), RT_MANIFEST_TYPE, &found, &why)) << why;
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? "" : std::string(found[0].data.begin(), found[0].data.end());
  }
};

// Each option's values, and each refusal with the sentence that names the
// option. A refused make leaves no file.
TEST_F(IdentityTest, OptionsTakeTheirValuesAndRefuseOthersNamingTheOption) {
  // 256 characters is one past the 255 the version information holds; 255 is the longest text
  // accepted.
  const std::string longText(256, 'x'), longestText(255, 'x');
  // 255 units of UTF-16 in 3-byte UTF-8: the limit counts characters, not bytes.
  std::string longestWide;
  // The result is 765 bytes but 255 characters, so a byte count would refuse what a character
  // count accepts.
  for (int i = 0; i < 255; i++) longestWide += "\xE2\x82\xAC";
  // Cases with status 0 must produce a file that verify accepts. Status 1 is a rejected value;
  // status 2 is a usage error, such as a value given to a flag or a value missing after an option.
  const struct {
    std::string options;
    int status;
    std::string error;  // the whole stderr line for a refusal
  } kCases[] = {
      {"--elevation asInvoker", 0, ""},
      {"--elevation highestAvailable", 0, ""},
      {"--elevation=requireAdministrator", 0, ""},
      {"--elevation admin", 1,
       "tarvex-sfx make: --elevation takes asInvoker, highestAvailable or requireAdministrator, not \"admin\".\n"},
      {"--elevation requireadministrator", 1,
       "tarvex-sfx make: --elevation takes asInvoker, highestAvailable or requireAdministrator, not "
       "\"requireadministrator\".\n"},
      {"--look classic", 0, ""},
      {"--look modern", 0, ""},
      {"--look fancy", 1, "tarvex-sfx make: --look takes classic or modern, not \"fancy\".\n"},
      {"--no-archiver-button", 0, ""},
      {"--no-archiver-button=1", 2,
       "tarvex-sfx make: takes no value: --no-archiver-button (see tarvex-sfx make --help).\n"},
      {"--file-version 1.2.3.4", 0, ""},
      {"--file-version 65535.0.65535.0", 0, ""},
      {"--product-version 0.0.0.0", 0, ""},
      {"--file-version 1.2.3", 1,
       "tarvex-sfx make: --file-version takes four numbers from 0 to 65535 parted by dots (1.2.0.7), not "
       "\"1.2.3\".\n"},
      {"--file-version 1.2.3.65536", 1,
       "tarvex-sfx make: --file-version takes four numbers from 0 to 65535 parted by dots (1.2.0.7), not "
       "\"1.2.3.65536\".\n"},
      {"--file-version 1.2.3.4.5", 1,
       "tarvex-sfx make: --file-version takes four numbers from 0 to 65535 parted by dots (1.2.0.7), not "
       "\"1.2.3.4.5\".\n"},
      {"--product-version 1.-2.3.4", 1,
       "tarvex-sfx make: --product-version takes four numbers from 0 to 65535 parted by dots (1.2.0.7), not "
       "\"1.-2.3.4\".\n"},
      {"--product-version ' 1.2.3.4'", 1,
       "tarvex-sfx make: --product-version takes four numbers from 0 to 65535 parted by dots (1.2.0.7), not "
       "\" 1.2.3.4\".\n"},
      {"--product-name " + longestText, 0, ""},
      {"--company " + ShellQuote(longestWide), 0, ""},
      {"--product-name " + longText, 1,
       "tarvex-sfx make: the --product-name text is 256 characters long; the version information holds at most "
       "255.\n"},
      {"--company " + longText, 1,
       "tarvex-sfx make: the --company text is 256 characters long; the version information holds at most 255.\n"},
      {"--description " + longText, 1,
       "tarvex-sfx make: the --description text is 256 characters long; the version information holds at most "
       "255.\n"},
      {"--copyright " + ShellQuote(longestWide + "x"), 1,
       "tarvex-sfx make: the --copyright text is 256 characters long; the version information holds at most "
       "255.\n"},
      {"--description " + ShellQuote("caf\xE9"), 1, "tarvex-sfx make: the --description text is not valid UTF-8.\n"},
      {"--company", 2, "tarvex-sfx make: a value is missing after --company (see tarvex-sfx make --help).\n"},
  };
  // Every case writes to the same case.exe and removes it at the end, so the next case's
  // FileExists check starts from nothing.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    std::string out = dir + "/case.exe";
    // The missing value takes the place of the output, so -o comes first.
    CommandResult r = RunCommand(ShellQuote(kSfx) + " make --stub " + ShellQuote(kStub) + " -o " + ShellQuote(out) +
                                     " " + ShellQuote(input) + " " + c.options,
                                 dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.error);
    // The output exists exactly when make succeeded, so a refusal must not leave a partial file.
    EXPECT_EQ(FileExists(out), c.status == 0);
    if (c.status == 0) {
      // A successful make must also pass every start-up check that verify runs.
      EXPECT_EQ(RunShell(ShellQuote(kSfx) + " verify " + ShellQuote(out) + " >/dev/null"), 0);
    }
    RunShell("rm -f " + ShellQuote(out));
  }
}

// The manifest names the level asked for, keeps trustInfo, names the
// supported Windows versions and DPI awareness, and Common Controls 6 only
// with the modern look; without options the file keeps the stub's own,
// which is make's default to the byte.
TEST_F(IdentityTest, ManifestNamesTheLevelAndLookAskedFor) {
  // The stub carries the default manifest, asInvoker with the classic look, byte for byte as
  // BuildManifest writes it.
  std::string stubManifest = ManifestOf(kStub);
  EXPECT_EQ(stubManifest, BuildManifest("asInvoker", false));
  // With no identity options, the output's manifest is compared with the stub's own, proving
  // make's default matches it.
  Made plain = Make("");
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  EXPECT_EQ(ManifestOf(plain.out), stubManifest);
  // Every elevation level is paired with both looks, one make each.
  for (const char* level : kElevationLevels) {
    for (const char* look : {"classic", "modern"}) {
      SCOPED_TRACE(std::string(level) + " " + look);
      Made m = Make(std::string("--elevation ") + level + " --look " + look);
      ASSERT_EQ(m.result.status, 0) << m.result.err;
      std::string manifest = ManifestOf(m.out);
      EXPECT_EQ(ManifestLevel(manifest), level);
      // Common Controls 6 is named only for the modern look; the classic look leaves it out.
      EXPECT_EQ(ManifestNamesCommonControls6(manifest), std::string(look) == "modern");
      // These parts must appear at every level and look. The two braced identifiers are
      // supportedOS entries of the compatibility section.
      for (const char* part : {"<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">", "uiAccess=\"false\"",
                               "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                               ">true/pm</dpiAware>", ">PerMonitorV2,PerMonitor</dpiAwareness>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
      EXPECT_EQ(RunShell(ShellQuote(kSfx) + " verify " + ShellQuote(m.out) + " >/dev/null"), 0);
      CommandResult info = RunCommand(ShellQuote(kSfx) + " info " + ShellQuote(m.out), dir);
      // info aligns its values in a column after the label, so the expected text carries the
      // padding spaces.
      EXPECT_NE(info.out.find(std::string("elevation          ") + level + "\n"), std::string::npos) << info.out;
      EXPECT_NE(info.out.find(std::string(look) == "modern" ? "look               modern (Common Controls 6)\n"
                                                          : "look               classic\n"),
                std::string::npos)
          << info.out;
    }
  }
}

// Every field read back from the file, by info, by list --json and by the
// resource reader; without any version option the file carries none.
TEST_F(IdentityTest, VersionInformationReadsBackWhole) {
  // Only an elevation option is given, and the version resource must be absent: elevation alone
  // does not bring one in.
  Made none = Make("--elevation requireAdministrator");
  ASSERT_EQ(none.result.status, 0) << none.result.err;
  std::vector<NumberedResource> found;
  std::string why;
  ASSERT_TRUE(ReadResourcesOfType(Read(none.out), RT_VERSION_TYPE, &found, &why)) << why;
  EXPECT_TRUE(found.empty());
  CommandResult info = RunCommand(ShellQuote(kSfx) + " info " + ShellQuote(none.out), dir);
  EXPECT_NE(info.out.find("version info       none\n"), std::string::npos) << info.out;

  Made m = Make("--product-name 'Fake App' --product-version 2.0.0.0 --file-version 1.2.3.4 --company Tarvex "
                "--description 'Fake App Setup' --copyright '\xC2\xA9 2026 Tarvex \xE2\x80\x94 all rights'",
                "FakeSetup.exe");
  ASSERT_EQ(m.result.status, 0) << m.result.err;
  ASSERT_TRUE(ReadResourcesOfType(Read(m.out), RT_VERSION_TYPE, &found, &why)) << why;
  ASSERT_EQ(found.size(), 1u);
  // The resource is filed under language 0x0409. Its string table is named 040904B0: that language
  // followed by code page 0x04B0.
  EXPECT_EQ(found[0].language, 0x0409);
  VersionFields v;
  ASSERT_TRUE(ReadVersionInfo(found[0].data, &v));
  EXPECT_EQ(std::vector<uint16_t>(v.fileVersion, v.fileVersion + 4), (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint16_t>(v.productVersion, v.productVersion + 4), (std::vector<uint16_t>{2, 0, 0, 0}));
  EXPECT_EQ(v.table, "040904B0");
  // Order matters, because the vector is compared pair by pair. OriginalFilename comes from the -o
  // name, not from any option.
  const std::vector<std::pair<std::string, std::string>> kStrings = {
      {"CompanyName", "Tarvex"},
      {"FileDescription", "Fake App Setup"},
      {"FileVersion", "1.2.3.4"},
      {"LegalCopyright", "\xC2\xA9 2026 Tarvex \xE2\x80\x94 all rights"},
      {"ProductName", "Fake App"},
      {"ProductVersion", "2.0.0.0"},
      {"OriginalFilename", "FakeSetup.exe"},
  };
  EXPECT_EQ(v.strings, kStrings);

  info = RunCommand(ShellQuote(kSfx) + " info " + ShellQuote(m.out), dir);
  // The version line and the first two strings must be adjacent and in this order.
  EXPECT_NE(info.out.find("version info       file 1.2.3.4, product 2.0.0.0, table 040904B0\n"
                          "  CompanyName      \"Tarvex\"\n"
                          "  FileDescription  \"Fake App Setup\"\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  OriginalFilename \"FakeSetup.exe\"\n"), std::string::npos) << info.out;
  std::string output;
  // Python's json module parses the list --json output, so the check is on structure rather than
  // text layout. Elevation and look show their defaults, asInvoker and classic, because this make
  // gave neither option.
  ASSERT_EQ(RunShellCapture(ShellQuote(kSfx) + " list --json " + ShellQuote(m.out) +
                                " | python3 -c 'import json,sys; d=json.load(sys.stdin); v=d[\"version\"]; "
                                "print(d[\"elevation\"], d[\"look\"], v[\"fileVersion\"], v[\"productVersion\"], "
                                "v[\"strings\"][\"OriginalFilename\"], v[\"strings\"][\"CompanyName\"])'",
                            &output),
            0)
      << output;
  EXPECT_EQ(output, "asInvoker classic 1.2.3.4 2.0.0.0 FakeSetup.exe Tarvex\n");

  // Only a file version: the product version follows it.
  Made file = Make("--file-version 3.1.4.1");
  ASSERT_EQ(file.result.status, 0) << file.result.err;
  ASSERT_TRUE(ReadResourcesOfType(Read(file.out), RT_VERSION_TYPE, &found, &why)) << why;
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(ReadVersionInfo(found[0].data, &v));
  EXPECT_EQ(std::vector<uint16_t>(v.productVersion, v.productVersion + 4), (std::vector<uint16_t>{3, 1, 4, 1}));
  // Only FileVersion and OriginalFilename are written; strings for options not given are left out.
  // The default output name setup.exe is what gets recorded.
  EXPECT_EQ(v.strings, (std::vector<std::pair<std::string, std::string>>{{"FileVersion", "3.1.4.1"},
                                                                         {"OriginalFilename", "setup.exe"}}));
}

// Text or versions that would put a whole ZIP or record signature into the
// image are refused: U+4B50 U+0403 is "PK\3\4" in UTF-16, and so is the
// file version 1027.19280 in the fixed part.
TEST_F(IdentityTest, VersionInformationNeverHoldsAZipSignature) {
  // Each case would put a signature into the version information, and the refusal must name that
  // signature.
  const struct {
    std::string options;
    const char* signature;
  } kCases[] = {
      {"--company " + ShellQuote("\xE4\xAD\x90\xD0\x83"), "local header"},
      {"--file-version 1027.19280.0.0", "local header"},
      {"--description " + ShellQuote("\xE5\x85\x8B\xC5\x96\xE6\x99\xB3\xC9\xB8"), "configuration record"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    Made m = Make(c.options);
    EXPECT_EQ(m.result.status, 1);
    // rfind at position 0 checks that the message starts with this text.
    EXPECT_EQ(m.result.err.rfind("tarvex-sfx make: the version information (--product-name, --company, "
                                 "--description, --copyright and the versions) holds ",
                                 0),
              0u)
        << m.result.err;
    EXPECT_NE(m.result.err.find(c.signature), std::string::npos) << m.result.err;
    EXPECT_FALSE(FileExists(m.out));
  }
}

// A spanned set's program names itself by the name given with -o, not by
// the file it was made as before it was cut.
TEST_F(IdentityTest, SpannedSetNamesItsProgramOriginalFilename) {
  // -o SETUP.EXE is relative to the working directory dir. The spanned set goes under dir/set,
  // with the program on the first disk.
  CommandResult r = RunCommand(ShellQuote(kSfx) + " make -q --stub " + ShellQuote(kStub) +
                                   " --span 1440k --span-dir " + ShellQuote(dir + "/set") +
                                   " --file-version 1.0.0.0 -o SETUP.EXE " + ShellQuote(input),
                               dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<NumberedResource> found;
  std::string why;
  // The version strings are read from the first disk's program, which must carry the -o name.
  ASSERT_TRUE(ReadResourcesOfType(Read(dir + "/set/disk1/SETUP.EXE"), RT_VERSION_TYPE, &found, &why)) << why;
  ASSERT_EQ(found.size(), 1u);
  VersionFields v;
  ASSERT_TRUE(ReadVersionInfo(found[0].data, &v));
  EXPECT_EQ(v.strings, (std::vector<std::pair<std::string, std::string>>{{"FileVersion", "1.0.0.0"},
                                                                         {"OriginalFilename", "SETUP.EXE"}}));
}

// --no-archiver-button sets its flag, which info names.
TEST_F(IdentityTest, NoArchiverButtonIsAFlag) {
  Made m = Make("--no-archiver-button");
  ASSERT_EQ(m.result.status, 0) << m.result.err;
  CommandResult info = RunCommand(ShellQuote(kSfx) + " info " + ShellQuote(m.out), dir);
  // The flags word is make's default 0x00000828 plus 0x01000000. info names the bits it knows and
  // prints the remaining 0x00000028 as a number.
  EXPECT_NE(info.out.find("flags              0x01000828 SFX_CRC_SKIPS_HEADERS SFX_NO_ARCHIVER_BUTTON 0x00000028\n"),
            std::string::npos)
      << info.out;
}

}  // namespace
