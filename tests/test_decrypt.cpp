// Traditional ZIP decryption: the keys and keystream against an independent
// reference, a known answer taken from an archive made by Info-ZIP's zip,
// the encryption header check, and encrypted archives made by zip and 7z
// extracted through the whole engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/read/sfx_file.h"
#include "codec/crc32.h"
#include "codec/decrypt.h"
#include "extract/walker.h"
#include "platform/host.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "tests/support.h"

using zipfix::Member;
using Tree = std::map<std::string, std::string>;

namespace {

// ---- the reference: the cipher as the format's description gives it ----
// Written from the description alone: a bitwise CRC-32 step instead of a
// table, 64-bit arithmetic, nothing shared with the code under test.

struct RefCipher {
  uint32_t key0, key1, key2;
};

uint32_t RefCrcStep(uint32_t crc, uint8_t b) {
  crc ^= b;
  for (int i = 0; i < 8; i++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  return crc;
}

void RefUpdate(RefCipher& k, uint8_t c) {
  k.key0 = RefCrcStep(k.key0, c);
  k.key1 = (uint32_t)(((uint64_t)k.key1 + (k.key0 & 0xFF)) * 134775813u + 1);
  k.key2 = RefCrcStep(k.key2, (uint8_t)(k.key1 >> 24));
}

RefCipher RefInit(const std::string& password) {
  RefCipher k{305419896u, 591751049u, 878082192u};
  for (char c : password) RefUpdate(k, (uint8_t)c);
  return k;
}

uint8_t RefStreamByte(const RefCipher& k) {
  uint64_t temp = (k.key2 | 2) & 0xFFFF;
  return (uint8_t)((temp * (temp ^ 1)) >> 8);
}

// Encrypts header (12 bytes, the last one the check byte) and data.
std::string RefEncrypt(const std::string& password, const std::string& plain) {
  RefCipher k = RefInit(password);
  std::string out;
  for (char p : plain) {
    out += (char)((uint8_t)p ^ RefStreamByte(k));
    RefUpdate(k, (uint8_t)p);
  }
  return out;
}

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "secret line " + std::to_string(s.size()) + " of the encrypted text\n";
  s.resize(n);
  return s;
}

std::string Hex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += (char)std::stoi(h.substr(i, 2), nullptr, 16);
  return out;
}

// The names and sizes in a tree, for failure messages that stay short.
std::string Listing(const Tree& tree) {
  std::string s;
  for (const auto& e : tree) s += e.first + " (" + std::to_string(e.second.size()) + ") ";
  return s.empty() ? "(nothing)" : s;
}

bool SameKeys(const RefCipher& r) {
  return zipKeys.key0 == r.key0 && zipKeys.key1 == r.key1 && zipKeys.key2 == r.key2;
}

struct ZipKeysTest : ::testing::Test {
  void SetUp() override { BuildCrc32Table(); }
};

TEST_F(ZipKeysTest, KeysAndKeystreamFollowTheReferenceForAnyPasswordAndData) {
  const std::string passwords[] = {
      "", "a", "pw", "Zip-Crypto 2.0", "with  two blanks", "\xFF\x80\x01\x7F high bytes",
      std::string(254, 'x'), PseudoRandomBytes(200, 7).substr(0, 200),
  };
  for (std::string password : passwords) {
    password = password.substr(0, password.find('\0'));  // a password ends at its NUL
    SCOPED_TRACE(testing::PrintToString(password));
    InitKeys(password.c_str());
    RefCipher ref = RefInit(password);
    ASSERT_TRUE(SameKeys(ref));
    // Decrypt a stream the reference encrypted, one byte at a time, and
    // compare the keystream and all three keys after every byte.
    std::string plain = PseudoRandomBytes(3000, (unsigned)password.size());
    std::string cipher = RefEncrypt(password, plain);
    for (size_t i = 0; i < cipher.size(); i++) {
      uint8_t k = DecryptByte();
      ASSERT_EQ(k, RefStreamByte(ref)) << "byte " << i;
      ASSERT_EQ(DecryptByte(), k) << "the keystream byte changes nothing";
      uint8_t p = (uint8_t)cipher[i] ^ k;
      ASSERT_EQ(p, (uint8_t)plain[i]) << "byte " << i;
      UpdateKeys(p);
      RefUpdate(ref, p);
      ASSERT_TRUE(SameKeys(ref)) << "byte " << i;
    }
  }
}

TEST_F(ZipKeysTest, KeystreamByteForEveryLow16BitsOfKey2) {
  // Only the low 16 bits of key2 count, and the product of two values near
  // 0xFFFF does not fit a signed int: every value is tried, with different
  // upper halves that must make no difference.
  for (uint32_t low = 0; low <= 0xFFFF; low++) {
    for (uint32_t high : {0u, 0xFFFFu, 0x5A5Au}) {
      zipKeys.key2 = high << 16 | low;
      RefCipher ref{0, 0, zipKeys.key2};
      ASSERT_EQ(DecryptByte(), RefStreamByte(ref)) << std::hex << zipKeys.key2;
    }
  }
}

// An archive made once with Info-ZIP's zip: `zip -0 -X -P 'Zip-Crypto 2.0'`
// of kat.txt ("Tarvex known answer\n", 2024-05-06 07:08:10). The keys after
// the password and the keystream were computed with Python from zlib's
// CRC-32, and Python's zipfile reads the member with that password.
const char kKatPassword[] = "Zip-Crypto 2.0";
const char kKatCipher[] = "8d5663a44c2ea10442b384c6238e9618cd72093081ec51828ef8cacdbdc0c45a";
const char kKatKeystream[] = "b93275899e28296b821181ff77efe46ea80a295bef8326ecae99a4becaa5b650";
const uint16_t kKatFlags = 0x0009, kKatTime = 0x3905;
const uint32_t kKatCrc = 0x16AF1725;

TEST_F(ZipKeysTest, KnownAnswerFromAnInfoZipArchive) {
  InitKeys(kKatPassword);
  EXPECT_EQ(zipKeys.key0, 0x5189B251u);
  EXPECT_EQ(zipKeys.key1, 0x018187F3u);
  EXPECT_EQ(zipKeys.key2, 0xE7428C55u);

  std::string cipher = Hex(kKatCipher), keystream = Hex(kKatKeystream), plain;
  for (size_t i = 0; i < cipher.size(); i++) {
    uint8_t k = DecryptByte();
    EXPECT_EQ(k, (uint8_t)keystream[i]) << "byte " << i;
    plain += (char)((uint8_t)cipher[i] ^ k);
    UpdateKeys((uint8_t)plain.back());
  }
  EXPECT_EQ(plain.substr(12), "Tarvex known answer\n");
  EXPECT_EQ((uint8_t)plain[11], kKatTime >> 8);  // bit 3 set: the time's high byte
  EXPECT_EQ(zipKeys.key0, 0x43BC6413u);
  EXPECT_EQ(zipKeys.key1, 0xB4F4792Eu);
  EXPECT_EQ(zipKeys.key2, 0xF6704374u);
}

TEST_F(ZipKeysTest, HeaderCheckOfTheKnownAnswer) {
  static char right[] = "Zip-Crypto 2.0", wrong[] = "Zip-Crypto 2.1";
  struct Case { char* password; uint16_t flags; int result; };
  const Case cases[] = {
      {right, kKatFlags, 0},
      {wrong, kKatFlags, -1},
      // Without bit 3 the check byte is the CRC's high byte (0x16), which
      // this header does not carry.
      {right, (uint16_t)(kKatFlags & ~8), -1},
  };
  std::string header = Hex(kKatCipher).substr(0, ENCRYPTION_HEADER_SIZE);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " flags " + std::to_string(c.flags));
    extractState.password = c.password;
    extractState.localHeader.flags = c.flags;
    extractState.localHeader.modTime = kKatTime;
    extractState.localHeader.crc32 = kKatCrc;
    EXPECT_EQ(CheckEncryptionHeader((const uint8_t*)header.data()), c.result);
  }
  // After a match the keys stand at the first data byte.
  extractState.password = right;
  extractState.localHeader.flags = kKatFlags;
  ASSERT_EQ(CheckEncryptionHeader((const uint8_t*)header.data()), 0);
  EXPECT_EQ((uint8_t)(Hex(kKatCipher)[12] ^ DecryptByte()), 'T');
  extractState.password = nullptr;
}

// ---- whole archives through RunExtraction ----

struct EncryptedRunTest : ArchiveRunTest {
  // Loads the archive as a self-extractor and runs one extraction with the
  // password given (none for nullptr); the run's code.
  uint32_t Run(const std::string& archive, const char* password) {
    return RunWithPassword(archive, password);
  }
};

// A member encrypted by the reference with the check byte given.
Member EncryptedMember(const std::string& name, const std::string& data, uint16_t method, uint16_t flags,
                       uint8_t check, const std::string& password = "pw") {
  Member m{name, data, method};
  m.flags = (uint16_t)(flags | 1);
  m.modTime = 0x7A31;  // 15:17:34; its high byte differs from the CRC's
  std::string header = "twelve-byte";
  header += (char)check;
  m.payload = RefEncrypt(password, header + (method == 8 ? zipfix::Deflate(data) : data));
  return m;
}

TEST_F(EncryptedRunTest, CheckByteComesFromTheTimeWithBit3ElseFromTheCrc) {
  const std::string data = Text(5000);
  const uint8_t timeHigh = 0x7A, crcHigh = (uint8_t)(zipfix::Crc(data) >> 24);
  ASSERT_NE(timeHigh, crcHigh);
  struct Case { uint16_t flags; uint8_t check; bool accepted; };
  const Case cases[] = {
      {8, timeHigh, true},
      {8, crcHigh, false},
      {0, crcHigh, true},
      {0, timeHigh, false},
  };
  for (const Case& c : cases) {
    for (uint16_t method : {0, 8}) {
      SCOPED_TRACE("flags " + std::to_string(c.flags) + " check " + std::to_string(c.check) + " method " +
                   std::to_string(method));
      std::string zip = zipfix::Zip({EncryptedMember("a.txt", data, method, c.flags, c.check)});
      uint32_t code = Run(zip, "pw");
      if (c.accepted) {
        EXPECT_EQ(code, 0u) << LastBoxText();
        EXPECT_EQ(ReadFileBytes(out + "/a.txt"), data);
      } else {
        EXPECT_EQ(code, (uint32_t)UNWIND_FAILED);
        EXPECT_EQ(LastBoxText(), "Incorrect password specified");
        EXPECT_FALSE(FileExists(out + "/a.txt"));
      }
    }
  }
}

TEST_F(EncryptedRunTest, EveryEncryptedMemberStartsFromFreshKeys) {
  // Two encrypted members in a row, a plain one, then another encrypted
  // one: each encrypted member's header is checked against keys made anew
  // from the password, and the plain member is not touched by the cipher.
  const std::string a = Text(7000), b = PseudoRandomBytes(4500, 2), c = "plain member\n", d = Text(100);
  std::string zip = zipfix::Zip({
      EncryptedMember("a.txt", a, 8, 0, (uint8_t)(zipfix::Crc(a) >> 24)),
      EncryptedMember("b.bin", b, 0, 8, 0x7A),
      Member{"c.txt", c},
      EncryptedMember("d.txt", d, 8, 8, 0x7A),
  });
  ASSERT_EQ(Run(zip, "pw"), 0u) << LastBoxText();
  Tree expected{{"a.txt", a}, {"b.bin", b}, {"c.txt", c}, {"d.txt", d}};
  EXPECT_TRUE(TreeOf(out) == expected) << Listing(TreeOf(out));
  EXPECT_EQ(extractState.filesDone, 4u);
}

TEST_F(EncryptedRunTest, WrongPasswordThatPassesTheCheckByteIsCaughtByTheCrc) {
  const std::string data = Text(3000);
  Member m = EncryptedMember("a.txt", data, 0, 8, 0x7A);
  // One wrong password in about 256 passes the one-byte check; find one.
  std::string wrong;
  for (int i = 0; i < 100000 && wrong.empty(); i++) {
    std::string candidate = "wrong" + std::to_string(i);
    RefCipher k = RefInit(candidate);
    uint8_t last = 0;
    for (int j = 0; j < ENCRYPTION_HEADER_SIZE; j++) {
      last = (uint8_t)((*m.payload)[j] ^ RefStreamByte(k));
      RefUpdate(k, last);
    }
    if (last == 0x7A) wrong = candidate;
  }
  ASSERT_FALSE(wrong.empty());
  EXPECT_EQ(Run(zipfix::Zip({m}), wrong.c_str()), (uint32_t)UNWIND_FAILED);
  std::string box = LastBoxText();
  std::string path = out + "/a.txt";
  for (char& ch : path)
    if (ch == '/') ch = '\\';  // the program names paths with backslashes
  EXPECT_EQ(box.rfind("ZIP damaged: file " + path + ": Bad CRC ", 0), 0u) << box;
  char expected[16];
  snprintf(expected, sizeof expected, "%08lx)", (unsigned long)zipfix::Crc(data));
  EXPECT_NE(box.find(std::string("(should be ") + expected), std::string::npos) << box;
}

// The header check the tests use to make sure a wrong password is refused
// says what a run does: refused exactly when the run stops with the
// password box. A plain member comes first, and a prefix is skipped.
TEST_F(EncryptedRunTest, SharedHeaderCheckAgreesWithTheRun) {
  const std::string data = Text(200);
  for (uint16_t flags : {0, 8}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    uint8_t check = flags ? 0x7A : (uint8_t)(zipfix::Crc(data) >> 24);
    std::string zip = zipfix::Zip({Member{"plain.txt", "plain"}, EncryptedMember("a.txt", data, 8, flags, check)});
    int refused = 0, passed = 0;
    for (int i = 0; i < 600; i++) {
      std::string password = "w" + std::to_string(i);
      bool refuses = FirstEncryptedMemberRefuses(zip, password.c_str());
      ASSERT_EQ(FirstEncryptedMemberRefuses(zipfix::SfxHead() + zip, password.c_str()), refuses) << password;
      Run(zip, password.c_str());
      ASSERT_EQ(LastBoxText() == "Incorrect password specified", refuses) << password << ": " << LastBoxText();
      (refuses ? refused : passed)++;
    }
    EXPECT_GT(passed, 0);
    EXPECT_GT(refused, 0);
  }
}

TEST_F(EncryptedRunTest, NoPasswordReadsNothing) {
  // Without a password the header is not read: the file position and the
  // member's count stay as they were.
  WriteFileBytes(dir + "/data.bin", PseudoRandomBytes(100, 4));
  static char empty[] = "";
  for (char* password : {(char*)nullptr, empty}) {
    HFILE f = _lopen((dir + "/data.bin").c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    _llseek(f, 30, 0);
    extractState.inputFile = f;
    extractState.password = password;
    extractState.localHeader.compressedSize = 70;
    EXPECT_EQ(ReadEncryptionHeader(), 0);
    EXPECT_EQ(_llseek(f, 0, 1), 30);
    EXPECT_EQ((uint32_t)extractState.localHeader.compressedSize, 70u);  // a packed field, by value
    _lclose(f);
    extractState.inputFile = 0;
  }
}

// Archives made by the common tools, each with a text that deflates well
// and a binary that spans several refills, both encrypted.
struct Producer {
  const char* name;
  const char* command;  // run in the source folder; %Z is the archive
  bool bit3;            // whether the tool writes sizes after the data
};

const Producer kProducers[] = {
    {"zip -P, stored", "zip -q -0 -P pw %Z secret.txt data.bin", true},
    {"zip -P, deflated", "zip -q -9 -P pw %Z secret.txt data.bin", true},
    {"zip -P from a pipe", "cat data.bin | zip -q -fz- -P pw %Z -", true},
    {"7z ZipCrypto, stored", "7z a -bd -tzip -mem=ZipCrypto -mx0 -ppw %Z secret.txt data.bin >/dev/null", false},
    {"7z ZipCrypto, deflated", "7z a -bd -tzip -mem=ZipCrypto -mx9 -ppw %Z secret.txt data.bin >/dev/null", false},
};

struct ProducedTest : EncryptedRunTest {
  std::string Produce(const Producer& p) {
    std::string src = dir + "/src", zip = dir + "/in.zip";
    WriteFileBytes(src + "/secret.txt", Text(20000));
    WriteFileBytes(src + "/data.bin", PseudoRandomBytes(9000, 5));
    std::filesystem::remove(zip);
    std::string command = p.command;
    command.replace(command.find("%Z"), 2, "'" + zip + "'");
    EXPECT_EQ(RunShell("cd '" + src + "' && " + command), 0) << command;
    std::string bytes = ReadFileBytes(zip);
    // The case tests what it claims: encrypted, with or without bit 3.
    EXPECT_GE(bytes.size(), 30u);
    uint16_t flags = bytes.size() >= 30 ? (uint16_t)((uint8_t)bytes[6] | (uint8_t)bytes[7] << 8) : 0;
    EXPECT_EQ(flags & 1, 1);
    EXPECT_EQ((flags & 8) != 0, p.bit3);
    return bytes;
  }
  Tree Expected(const Producer& p) {
    if (std::string(p.command).find("cat data.bin") == 0) return {{"-", PseudoRandomBytes(9000, 5)}};
    return {{"secret.txt", Text(20000)}, {"data.bin", PseudoRandomBytes(9000, 5)}};
  }
};

TEST_F(ProducedTest, RightPasswordExtracts) {
  for (const Producer& p : kProducers) {
    SCOPED_TRACE(p.name);
    std::string zip = Produce(p);
    EXPECT_EQ(Run(zip, "pw"), 0u) << LastBoxText();
    EXPECT_TRUE(TreeOf(out) == Expected(p)) << Listing(TreeOf(out));
    EXPECT_EQ(extractState.filesDone, (uint32_t)Expected(p).size());
  }
}

TEST_F(ProducedTest, WrongOrNoPasswordStopsBeforeAnythingIsWritten) {
  struct Case { const char* password; const char* box; };
  const Case cases[] = {
      {"px", "Incorrect password specified"},
      {"pw ", "Incorrect password specified"},
      {nullptr, "No password specified"},
      {"", "No password specified"},
  };
  // The tools fill the encryption header with random bytes; each archive
  // is one whose check refuses the wrong passwords.
  std::vector<std::string> wrong;
  for (const Case& c : cases)
    if (std::string(c.box) == "Incorrect password specified") wrong.push_back(c.password);
  for (const Producer& p : kProducers) {
    std::string zip;
    ASSERT_TRUE(MakeUntilRefused([&] { return zip = Produce(p); }, wrong)) << p.name;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " / " + (c.password ? c.password : "(none)"));
      EXPECT_EQ(Run(zip, c.password), (uint32_t)UNWIND_FAILED);
      EXPECT_EQ(LastBoxText(), c.box);
      EXPECT_TRUE(TreeOf(out) == Tree{}) << Listing(TreeOf(out));
    }
  }
}

// ---- tarvex-sfx extract --password ----

struct ExtractCommandTest : ::testing::Test {
  std::string dir = MakeTempDir();
  const std::string bin = TARVEX_BIN_DIR;
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A self-extractor made from src/ by the shell command (run in src/, %Z
  // the archive).
  std::string Made(std::string command) {
    std::string zip = dir + "/in.zip", exe = dir + "/setup.exe";
    std::filesystem::remove(zip);
    command.replace(command.find("%Z"), 2, "'" + zip + "'");
    EXPECT_EQ(RunShell("cd '" + dir + "/src' && " + command), 0) << command;
    EXPECT_EQ(RunShell("'" + bin + "/tarvex-sfx' make --stub '" + bin + "/tarvex-stub.exe' -o '" + exe + "' '" +
                       zip + "' >/dev/null"),
              0);
    return exe;
  }
  // Runs extract into dir/out with the extra arguments; exit status and
  // standard error.
  std::pair<int, std::string> Extract(const std::string& exe, const std::string& args) {
    std::filesystem::remove_all(dir + "/out");
    std::string err = dir + "/err.txt";
    int status = RunShell("'" + bin + "/tarvex-sfx' extract '" + exe + "' -d '" + dir + "/out' " + args +
                          " </dev/null >/dev/null 2>'" + err + "'");
    return {status, ReadFileBytes(err)};
  }
};

TEST_F(ExtractCommandTest, PasswordCases) {
  ASSERT_TRUE(FileExists(bin + "/tarvex-stub.exe"));
  WriteFileBytes(dir + "/src/secret.txt", Text(30000));
  WriteFileBytes(dir + "/src/data.bin", PseudoRandomBytes(5000, 8));
  const std::string src = "secret.txt data.bin";
  const std::string longPassword = PseudoRandomBytes(300, 11), typeable = [&] {
    std::string p;
    for (size_t i = 0; i < 300; i++) p += (char)('a' + (uint8_t)longPassword[i] % 26);
    return p;
  }();
  // Archives written while streaming carry their sizes only after the
  // data (7z to standard output: zeros in the local header; zip reading
  // standard input: ZIP64 stand-ins and 24-byte descriptors); make puts
  // them into the walkable form, and the check byte follows the time.
  const std::string fromStdin = "cat data.bin | zip -q -P pw %Z -";
  // zip writing to a pipe: zeros for the sizes, the time in the CRC field.
  const std::string toPipe = "cat data.bin | zip -q -P pw - - | cat >%Z";
  struct Case { std::string made, args; int status; const char* message; };
  const Case cases[] = {
      {"7z a -bd -tzip -mem=ZipCrypto -ppw -so x.zip " + src + " >%Z", "--password pw", 0, ""},
      {"7z a -bd -tzip -mem=ZipCrypto -ppw -so x.zip " + src + " >%Z", "--password px", 1,
       "Incorrect password specified"},
      {fromStdin, "--password pw", 0, ""},
      {fromStdin, "--password px", 1, "Incorrect password specified"},
      {toPipe, "--password pw", 0, ""},
      {toPipe, "", 1, "No password specified"},
      {"zip -q -P pw %Z " + src, "--password pw", 0, ""},
      {"zip -q -P pw %Z " + src, "--password ''", 1, "No password specified"},
      {"zip -q -P pw %Z " + src, "--password PW", 1, "Incorrect password specified"},
      // The whole of a long password counts; a part of it is wrong.
      {"zip -q -P " + typeable + " %Z " + src, "--password " + typeable, 0, ""},
      {"zip -q -P " + typeable + " %Z " + src, "--password " + typeable.substr(0, 254), 1,
       "Incorrect password specified"},
      {"7z a -bd -tzip -mem=ZipCrypto -mx5 -ppw %Z " + src + " >/dev/null", "--password pw", 0, ""},
      {"7z a -bd -tzip -mem=ZipCrypto -mx5 -ppw %Z " + src + " >/dev/null", "", 1, "No password specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made.substr(0, 40) + " / " + c.args.substr(0, 40));
    std::string exe = Made(c.made);
    // The wrong password must be one this archive's check refuses, and
    // the tools fill the encryption header with random bytes.
    const std::string option = "--password ";
    if (std::string(c.message) == "Incorrect password specified") {
      ASSERT_EQ(c.args.rfind(option, 0), 0u);
      ASSERT_TRUE(MakeUntilRefused([&] { return ReadFileBytes(exe = Made(c.made)); }, {c.args.substr(option.size())}));
    }
    std::pair<int, std::string> r = Extract(exe, c.args);
    EXPECT_EQ(r.first, c.status) << r.second;
    if (c.status == 0) {
      Tree expected{{"secret.txt", Text(30000)}, {"data.bin", PseudoRandomBytes(5000, 8)}};
      if (c.made == fromStdin || c.made == toPipe) expected = {{"-", PseudoRandomBytes(5000, 8)}};
      EXPECT_TRUE(TreeOf(dir + "/out") == expected) << Listing(TreeOf(dir + "/out"));
    } else {
      EXPECT_EQ(r.second, "tarvex-sfx extract: " + exe + ": " + c.message + "\n");
      EXPECT_TRUE(TreeOf(dir + "/out") == Tree{}) << Listing(TreeOf(dir + "/out"));
    }
  }
}

}  // namespace
