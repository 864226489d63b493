// AES members: the key derivation against RFC 6070, members written by 7z
// (AES-128, -192 and -256, stored and deflated) through the whole engine,
// a wrong password, damage to the data and to the authentication code, the
// CRC-32 of AE-1 and its absence in AE-2, and that the provider's keys and
// hashes are all given back whichever way a member ends.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/aes.h"
#include "codec/crc32.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/errors.h"
#include "startup/state.h"
#include "tests/support.h"

using zipfix::Member;
using Tree = std::map<std::string, std::string>;

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST(AesKeys, Pbkdf2Sha1GivesTheRfc6070Vectors) {
  const struct {
    std::string password, salt;
    uint32_t rounds;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " / " + c.salt);
    uint8_t key[32];
    size_t length = strlen(c.key) / 2;
    ASSERT_TRUE(Pbkdf2Sha1((const uint8_t*)c.password.data(), (uint32_t)c.password.size(),
                           (const uint8_t*)c.salt.data(), (uint32_t)c.salt.size(), c.rounds, key, (uint32_t)length));
    EXPECT_EQ(Hex(key, length), c.key);
  }
  EXPECT_EQ(HostLiveCryptObjects(), 0);
}

std::string Text(size_t lines) {
  std::string t;
  for (size_t i = 0; i < lines; i++) t += "line " + std::to_string(i) + " of a text that deflates well\n";
  return t;
}

// The payload of an AES member as the format lays it out, made with the
// same routines make writes with: salt, verifier, data in counter mode,
// the first 10 bytes of the code.
std::string AesPayload(const std::string& password, uint32_t strength, const std::string& data) {
  std::string salt = PseudoRandomBytes(AesSaltSize(strength), 3);
  AesCipher* c = new AesCipher();
  uint8_t verifier[AES_VERIFIER_SIZE], derived[80];
  Pbkdf2Sha1((const uint8_t*)password.data(), (uint32_t)password.size(), (const uint8_t*)salt.data(),
             (uint32_t)salt.size(), AES_ROUNDS, derived, 2 * AesKeySize(strength) + 2);
  memcpy(verifier, derived + 2 * AesKeySize(strength), 2);
  EXPECT_EQ(AesStart(c, password.c_str(), strength, (const uint8_t*)salt.data(), verifier), 1);
  std::string body = data;
  AesEncrypt(c, (uint8_t*)&body[0], (uint32_t)body.size());
  uint8_t code[SHA1_SIZE];
  EXPECT_TRUE(AesFinish(c, code));
  delete c;
  return salt + std::string((char*)verifier, 2) + body + std::string((char*)code, AES_CODE_SIZE);
}

// An AES member: method 99 with the 0x9901 field naming `method` inside.
Member AesMember(const std::string& name, const std::string& data, uint16_t method, uint32_t strength,
                 uint16_t version, const std::string& password = "pass word") {
  Member m{name, data, AES_METHOD};
  m.flags = 1;
  m.extra = std::string("\x01\x99\x07\x00", 4) + (char)version + '\0' + "AE" + (char)strength + (char)method + '\0';
  m.centralExtra = m.extra;
  m.payload = AesPayload(password, strength, method == 8 ? zipfix::Deflate(data) : data);
  // AE-2 stores no CRC-32.
  m.crc = version == 2 ? 0 : zipfix::Crc(data);
  return m;
}

struct AesRunTest : ArchiveRunTest {
  uint32_t Run(const std::string& archive, const char* password) {
    uint32_t code = RunWithPassword(archive, password);
    // Every key and hash is given back, however the run ended.
    EXPECT_EQ(HostLiveCryptObjects(), 0);
    return code;
  }
  // A 7z archive of src/ made with the options given.
  std::string SevenZip(const std::string& options, const std::string& password) {
    std::string zip = dir + "/in.zip";
    std::filesystem::remove(zip);
    EXPECT_EQ(RunShell("cd '" + dir + "/src' && 7z a -bd -tzip " + options + " -p" + ShellQuote(password) + " '" +
                       zip + "' text.txt data.bin >/dev/null"),
              0);
    return ReadFileBytes(zip);
  }
};

const std::string kData = PseudoRandomBytes(200000, 4);  // more than three key streams of 64 KB

TEST_F(AesRunTest, MembersWrittenBy7zUnpackByteForByte) {
  WriteFileBytes(dir + "/src/text.txt", Text(3000));
  WriteFileBytes(dir + "/src/data.bin", kData);
  const std::string password = "open sesame, with blanks";
  for (const char* strength : {"AES128", "AES192", "AES256"})
    for (const char* level : {"-mx0", "-mx9"}) {
      SCOPED_TRACE(std::string(strength) + " " + level);
      std::string zip = SevenZip(std::string("-mem=") + strength + " " + level, password);
      ASSERT_GE(zip.size(), 30u);
      EXPECT_EQ((uint8_t)zip[8], AES_METHOD);
      EXPECT_EQ(Run(zip, password.c_str()), 0u) << LastBoxText();
      EXPECT_TRUE(TreeOf(out) == (Tree{{"text.txt", Text(3000)}, {"data.bin", kData}}));
      EXPECT_EQ(extractState.filesDone, 2u);
    }
}

TEST_F(AesRunTest, WrongOrNoPasswordStopsBeforeAnythingIsWritten) {
  WriteFileBytes(dir + "/src/text.txt", Text(30));
  WriteFileBytes(dir + "/src/data.bin", kData);
  std::string zip = SevenZip("-mem=AES256", "pw");
  const struct {
    const char* password;
    const char* box;
  } cases[] = {{"px", "Incorrect password specified"},
               {"pw ", "Incorrect password specified"},
               {"PW", "Incorrect password specified"},
               {nullptr, "No password specified"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password ? c.password : "(none)");
    EXPECT_EQ(Run(zip, c.password), (uint32_t)UNWIND_FAILED);
    EXPECT_EQ(LastBoxText(), c.box);
    EXPECT_TRUE(TreeOf(out) == Tree{});
  }
}

// A flipped byte in the data, in the code, or a CRC-32 that AE-1 checks:
// the damaged-member box, no file of the member's own, and a file it was
// to replace left as it was.
TEST_F(AesRunTest, DamageIsRefusedAndTheOldFileStays) {
  const std::string data = Text(4000);
  struct Case {
    const char* name;
    Member member;
    long flip;  // from the payload's end; 0: none
    bool unpacks;
  };
  Member wrongCrc = AesMember("a.txt", data, 8, 3, 1);
  wrongCrc.crc = zipfix::Crc(data) ^ 1;
  Member wrongCrcAe2 = AesMember("a.txt", data, 8, 3, 2);
  wrongCrcAe2.crc = 0x12345678;
  const Case cases[] = {
      {"AE-2, sound", AesMember("a.txt", data, 8, 3, 2), 0, true},
      {"AE-1, sound", AesMember("a.txt", data, 0, 1, 1), 0, true},
      {"a data byte", AesMember("a.txt", data, 0, 3, 2), 500, false},
      {"the last data byte", AesMember("a.txt", data, 8, 2, 2), 11, false},
      {"a code byte", AesMember("a.txt", data, 8, 3, 2), 3, false},
      {"AE-1 with a wrong CRC-32", wrongCrc, 0, false},
      {"AE-2 does not store the CRC-32", wrongCrcAe2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Member m = c.member;
    if (c.flip) (*m.payload)[m.payload->size() - c.flip] ^= 0x20;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    WriteFileBytes(out + "/a.txt", "the old file");
    Load(zipfix::Zip({m}));
    static char password[] = "pass word";
    extractState.password = password;
    extractState.overwriteAll = 1;
    uint32_t code = ArchiveRunTest::Run();
    EXPECT_EQ(HostLiveCryptObjects(), 0);
    if (c.unpacks) {
      EXPECT_EQ(code, 0u) << LastBoxText();
      EXPECT_TRUE(TreeOf(out) == (Tree{{"a.txt", data}}));
    } else {
      EXPECT_EQ(code, (uint32_t)UNWIND_FAILED);
      EXPECT_EQ(LastBoxText().rfind("ZIP damaged: file " + OutPath("a.txt") + ": Bad CRC ", 0), 0u) << LastBoxText();
      EXPECT_TRUE(TreeOf(out) == (Tree{{"a.txt", "the old file"}}));
    }
  }
}

// A field the program cannot use leaves the member unpacked; a member
// shorter than its salt, verifier and
// code is a read failure, not a count that wraps round.
TEST_F(AesRunTest, BrokenFieldsAndShortMembers) {
  Member noField = AesMember("a.txt", "data", 0, 3, 2);
  noField.extra = noField.centralExtra = "";
  Member badStrength = AesMember("a.txt", "data", 0, 3, 2);
  badStrength.extra[8] = 4;
  Member shortOne = AesMember("a.txt", "data", 0, 3, 2);
  shortOne.payload = shortOne.payload->substr(0, 20);
  shortOne.uncompressedSize = 0;
  struct Case {
    const char* name;
    Member m;
    std::string box;
  };
  const Case cases[] = {
      {"no AES field", noField, ""},
      {"strength 4", badStrength, ""},
      {"shorter than salt, verifier and code", shortOne, ReadFailureText(14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(zipfix::Zip({c.m}), "pass word"), (uint32_t)UNWIND_FAILED);
    if (!c.box.empty()) {
      EXPECT_EQ(LastBoxText(), c.box);
    }
    EXPECT_TRUE(TreeOf(out).count("a.txt") == 0);
  }
}

}  // namespace

// ---- make, list, info, test and extract ----

namespace {

const std::string kBin = TARVEX_BIN_DIR;
const std::string kSfx = kBin + "/tarvex-sfx", kStub = kBin + "/tarvex-stub.exe";

struct AesMakeTest : ::testing::Test {
  std::string dir = MakeTempDir();
  void TearDown() override { std::filesystem::remove_all(dir); }
  CommandResult Sfx(const std::string& args) { return RunCommand(ShellQuote(kSfx) + " " + args, dir); }
  std::string Make(const std::string& input, const std::string& options, int status = 0) {
    std::string exe = dir + "/out.exe";
    CommandResult r = Sfx("make --stub " + ShellQuote(kStub) + " -o " + ShellQuote(exe) + " " + options + " " +
                          ShellQuote(input));
    EXPECT_EQ(r.status, status) << r.err;
    return status == 0 ? exe : r.err;
  }
  Tree Sources() {
    Tree t{{"docs/", ""}, {"docs/text.txt", Text(2000)}, {"data.bin", kData}, {"empty.txt", ""}};
    for (const auto& f : t)
      if (f.first.back() == '/')
        std::filesystem::create_directories(dir + "/src/" + f.first);
      else
        WriteFileBytes(dir + "/src/" + f.first, f.second);
    return t;
  }
};

// The local headers of a made file, walked from the first one.
struct Local {
  std::string name;
  uint16_t flags, method, version;
  uint32_t crc, compressed, size;
  std::string extra;
};
std::vector<Local> Locals(const std::string& file) {
  std::vector<Local> out;
  size_t at = file.find(std::string("PK\3\4", 4));
  auto u16 = [&](size_t p) { return (uint16_t)((uint8_t)file[p] | (uint8_t)file[p + 1] << 8); };
  auto u32 = [&](size_t p) { return (uint32_t)(u16(p) | (uint32_t)u16(p + 2) << 16); };
  while (at != std::string::npos && at + 30 <= file.size() && file.compare(at, 4, "PK\3\4") == 0) {
    Local l{file.substr(at + 30, u16(at + 26)), u16(at + 6), u16(at + 8), u16(at + 4), u32(at + 14), u32(at + 18),
            u32(at + 22), file.substr(at + 30 + u16(at + 26), u16(at + 28))};
    out.push_back(l);
    at += 30 + l.name.size() + l.extra.size() + l.compressed;
  }
  return out;
}

TEST_F(AesMakeTest, PasswordWritesAes256ThatSevenZipAndOurToolsOpen) {
  ASSERT_TRUE(FileExists(kStub));
  Tree tree = Sources();
  const std::string password = "pass word";
  std::string exe = Make(dir + "/src", "--password " + ShellQuote(password));
  std::string bytes = ReadFileBytes(exe);
  for (const Local& l : Locals(bytes)) {
    SCOPED_TRACE(l.name);
    if (l.name.back() == '/') {
      EXPECT_EQ(l.flags & 1, 0);
      continue;
    }
    // AE-2, 256-bit, the method inside; no CRC-32; salt, verifier and code
    // around the data.
    EXPECT_EQ(l.flags & 1, 1);
    EXPECT_EQ(l.method, AES_METHOD);
    EXPECT_EQ(l.version, 51);
    EXPECT_EQ(l.crc, 0u);
    ASSERT_EQ(l.extra.size(), 11u);
    EXPECT_EQ(l.extra.substr(0, 9), std::string("\x01\x99\x07\x00\x02\x00" "AE\x03", 9));
    uint16_t inner = (uint8_t)l.extra[9];
    EXPECT_TRUE(inner == 0 || inner == 8);
    if (inner == 0) {
      EXPECT_EQ(l.compressed, l.size + 28);
    }
  }
  std::string out;
  ASSERT_EQ(RunShellCapture("7z x -y -tzip -p" + ShellQuote(password) + " -o" + ShellQuote(dir + "/7z") + " " +
                                ShellQuote(exe),
                            &out),
            0)
      << out;
  EXPECT_TRUE(TreeOf(dir + "/7z") == tree);
  CommandResult r = Sfx("extract " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/own") + " --password " +
                        ShellQuote(password));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(TreeOf(dir + "/own") == tree);
  r = Sfx("test " + ShellQuote(exe) + " --password " + ShellQuote(password));
  EXPECT_EQ(r.out, exe + ": 3 files, 1 folder tested, no errors.\n") << r.err;
  // Wrong: both tools refuse, and ours writes nothing.
  EXPECT_NE(RunShellCapture("7z t -tzip -pwrong " + ShellQuote(exe), &out), 0);
  r = Sfx("extract " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/wrong") + " --password wrong");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvex-sfx extract: " + exe + ": Incorrect password specified\n");
  EXPECT_FALSE(FileExists(dir + "/wrong/data.bin"));
  // A fresh salt for every member and every make.
  std::string again = ReadFileBytes(Make(dir + "/src", "--password " + ShellQuote(password)));
  EXPECT_NE(again, bytes);
  EXPECT_EQ(again.size(), bytes.size());
}

TEST_F(AesMakeTest, ListJsonAndInfoNameEachMembersEncryption) {
  ASSERT_TRUE(FileExists(kStub));
  Sources();
  const struct {
    const char* options;
    const char* kind;
  } cases[] = {{"", "none"}, {"--password pw", "AES-256"}, {"--password pw --encryption zipcrypto", "traditional"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string exe = Make(dir + "/src", c.options);
    CommandResult json = RunCommand("(" + ShellQuote(kSfx) + " list --json " + ShellQuote(exe) +
                                        " | python3 -c 'import json,sys; print(\" \".join(m[\"name\"] + \"=\" + "
                                        "m[\"encryption\"] for m in json.load(sys.stdin)[\"members\"]))')",
                                    dir);
    std::string kind = c.kind;
    EXPECT_EQ(json.out, "data.bin=" + kind + " docs/=none docs/text.txt=" + kind + " empty.txt=" + kind + "\n")
        << json.err;
    CommandResult info = Sfx("info " + ShellQuote(exe));
    std::string expected = kind == "none" ? "encryption         none (4 members)\n"
                                          : "encryption         " + kind + " (3 members), none (1 member)\n";
    EXPECT_NE(info.out.find(expected), std::string::npos) << info.out;
    CommandResult list = Sfx("list " + ShellQuote(exe));
    // The table: an AES member's method column names its key, with the
    // encrypted mark; its size is the data's alone.
    bool aes = kind == "AES-256";
    EXPECT_EQ(list.out.find("AES-256") != std::string::npos, aes) << list.out;
    if (aes) {
      EXPECT_NE(list.out.find("  200000  AES-256  200000   0%"), std::string::npos) << list.out;
    }
  }
}

// An input ZIP's AES members: taken as they are; their sizes checked
// always, every byte and the code when --password opens them.
TEST_F(AesMakeTest, SevenZipAesInputIsCheckedAndKept) {
  ASSERT_TRUE(FileExists(kStub));
  Tree tree = Sources();
  std::string zip = dir + "/in.zip", out;
  ASSERT_EQ(RunShellCapture("cd " + ShellQuote(dir + "/src") + " && 7z a -bd -tzip -mem=AES192 -ppw " +
                                ShellQuote(zip) + " docs data.bin empty.txt",
                            &out),
            0)
      << out;
  std::string bytes = ReadFileBytes(zip);
  size_t data = bytes.find("data.bin");
  ASSERT_NE(data, std::string::npos);
  std::string damaged = bytes;
  damaged[data + 8 + 11 + 5000] ^= 1;  // past its name and AES field
  WriteFileBytes(dir + "/damaged.zip", damaged);

  for (const char* options : {"", "--password pw"}) {
    SCOPED_TRACE(options);
    std::string exe = Make(zip, options);
    CommandResult r = Sfx("extract " + ShellQuote(exe) + " -d " + ShellQuote(dir + "/x") + " --password pw");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(TreeOf(dir + "/x") == tree);
    std::filesystem::remove_all(dir + "/x");
  }
  std::string why = Make(zip, "--password px", 1);
  EXPECT_NE(why.find("\"data.bin\" that is encrypted already, with another password than --password gives"),
            std::string::npos)
      << why;
  // Without the password only the sizes can be checked: the damage goes
  // through; with it, it is found.
  Make(dir + "/damaged.zip", "");
  why = Make(dir + "/damaged.zip", "--password pw", 1);
  EXPECT_NE(why.find("member \"data.bin\" is damaged: its AES authentication code does not match its data"),
            std::string::npos)
      << why;
}

}  // namespace
