// Test helpers shared between test files.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// ---- ZIP fixtures, written byte by byte ----
namespace zipfix {

// One member. The fields left unset are computed from name and data; the
// set ones override what goes into the local header, so that a fixture can
// lie about sizes, CRC or method.
struct Member {
  Member(std::string n = "", std::string d = "", uint16_t m = 0) : name(n), data(d), method(m) {}
  std::string name;
  std::string data;
  uint16_t method = 0;  // 8: data is deflated; anything else stores data as is
  uint16_t flags = 0;   // bit 3 appends a 16-byte data descriptor
  uint16_t modTime = 0x6000;  // 12:00:00
  uint16_t modDate = 0x5A21;  // 2025-01-01
  std::string extra;
  std::string centralExtra;  // the central header's extra field
  uint16_t madeBy = 20;      // host 0 (DOS), version 2.0
  uint32_t externalAttributes = 0;  // with the folder bit added for a folder's name
  std::optional<uint32_t> crc, compressedSize, uncompressedSize;
  std::optional<uint16_t> nameLength;
  std::optional<std::string> payload;  // the stored bytes, as they are
};

uint32_t Crc(const std::string& data);
std::string Deflate(const std::string& data);  // raw RFC 1951 stream
std::string Payload(const Member& m);
std::string LocalRecord(const Member& m);  // signature to descriptor
std::string CentralRecord(const Member& m, uint32_t localOffset);
std::string EndRecord(uint16_t entries, uint32_t size, uint32_t offset, const std::string& comment = "");
// Local records, central directory, end record. With base the offsets in the
// central directory and end record count from base (an archive placed
// after a prefix of that size).
std::string Zip(const std::vector<Member>& members, uint32_t base = 0);
// The same with a central directory of its own: each entry is written from
// its member (name, attributes, times) and names the local record of
// locals[local] by its offset (from base), or `offset` itself when set.
struct CentralEntry {
  Member member;
  size_t local = 0;
  std::optional<uint32_t> offset;
};
std::string ZipWithCentral(const std::vector<Member>& locals, const std::vector<CentralEntry>& central,
                           uint32_t base = 0);

// A 512-byte head that carries a configuration record pointing at an
// archive appended right after it, complete and without self-check.
enum { SFX_HEAD_SIZE = 512 };
std::string SfxHead(uint32_t flags = 0);

}  // namespace zipfix

// ---- files ----
std::string MakeTempDir();  // a fresh folder under the test temp folder
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Every entry under dir: relative path -> contents; folders end in "/" and
// map to "".
std::map<std::string, std::string> TreeOf(const std::string& dir);
// Runs a shell command; its exit status.
int RunShell(const std::string& command);
// Runs a shell command; its exit status, with stdout and stderr together
// in `output`.
int RunShellCapture(const std::string& command, std::string* output);
// A word for the shell: s in single quotes.
std::string ShellQuote(const std::string& s);
// Runs a shell command with no input: its exit status, and its standard
// output and standard error apart (the latter through a file in folder
// `scratch`).
struct CommandResult {
  int status;
  std::string out, err;
};
CommandResult RunCommand(const std::string& command, const std::string& scratch);

// ---- self-extractor runs on the host ----
// Clears every host-layer control a test may have set: boxes and hook,
// drives and shares, environment, Windows folder, failing writes, aborts,
// code page.
void ResetHostLayer();
// Writes SfxHead(flags) + archive to path, loads it and runs the start-up
// sequence the way the program does; the start-up's unwind code (0: done).
uint32_t StartSfx(const std::string& path, const std::string& archive, uint32_t flags = 0);
// The text of the last box shown, "" when none.
std::string LastBoxText();

// The fixture of the tests that run whole archives: a self-extractor in a
// fresh folder, unpacked into its out/ folder by the program's own run.
// Everything a test sets in the host layer, the current folder and the
// password are put back afterwards.
struct ArchiveRunTest : ::testing::Test {
  std::string dir, out, sfx;
  std::filesystem::path startFolder = std::filesystem::current_path();
  void SetUp() override;
  void TearDown() override;
  // Makes the archive a self-extractor (SfxHead(flags) in front), runs its
  // start-up and points the destination at out.
  void Load(const std::string& archive, uint32_t flags = 0);
  // One extraction run from the start of the counts; its unwind code.
  uint32_t Run();
  // Loads the archive afresh into an empty out and runs one extraction with
  // the password given (none for nullptr); the run's code.
  uint32_t RunWithPassword(const std::string& archive, const char* password);
  // A path in out as the program names it in its messages.
  std::string OutPath(const std::string& rel);
  // The read-failure message for the self-extractor at the given site.
  std::string ReadFailureText(int site);
};

// ---- the stub's process state, without a file ----
// A fresh process as the run driver starts one: state reset, no boxes
// shown, the text blocks taken, and new zeroed window and I/O buffers for
// the decoder (FreeRunResources releases them). False when the text blocks
// cannot be had.
bool StartFreshProcess();
// Unpacks the message catalogue unless it is there already, first giving
// the decoder a window and an output buffer where it has none.
void EnsureCatalogue();

// ---- deflate streams by hand ----
// Canonical codes for the given code lengths, as RFC 1951 3.2.2 assigns
// them, most significant bit first; 0 for unused symbols.
template <typename Length>
std::vector<unsigned> CanonicalCodes(const std::vector<Length>& lengths) {
  unsigned count[17] = {0};
  for (Length l : lengths) count[l]++;
  count[0] = 0;
  unsigned next[17] = {0};
  unsigned code = 0;
  for (int bits = 1; bits <= 16; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<unsigned> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

// ---- the deflate decoder in memory mode ----
struct InflateRun {
  int result;           // Inflate's result; -1 when an unwind left it
  std::string output;   // what reached the destination block
  size_t inputLeft;     // stream bytes never fetched
  bool guardIntact;     // nothing was written past the destination block
};
// Decodes a raw deflate stream with Inflate in memory mode into a block of
// `capacity` bytes, with an unwind point armed around the call. Where the
// build has a fast path for the codes (and no test has switched it off), the
// stream is decoded both ways, from the same window, and the two runs must
// agree in result and output, and where the stream decoded the fast path
// must have read no further; the fast path's run is returned.
InflateRun InflateInMemory(const std::string& stream, size_t capacity);

// ---- traditional ZIP encryption ----
// The 12-byte encryption header checks a password with one byte only, and
// tools fill the rest of it with random bytes: a given wrong password gets
// past the check for about one archive in 256. A test that expects a wrong
// password to be refused makes sure the archive it made refuses it.
//
// Whether password gets past the encryption header check of the member
// whose local header starts at localHeaderOffset: the header's last byte,
// decrypted, against the high byte of the local header's time when flag
// bit 3 is set, else of its CRC-32. True also when the bytes there are not
// an encrypted member, so that a caller expecting a refusal fails.
bool PasswordPassesHeaderCheck(const std::string& zipBytes, size_t localHeaderOffset, const char* password);
// The local header offset of the first encrypted member, walking the local
// headers from the first one the way a run does (a prefix such as the
// stub is skipped); std::string::npos when there is none.
size_t FirstEncryptedMember(const std::string& zipBytes);
// Whether a run with password stops at the first encrypted member's check
// (the run ends there, so the members after it never see the password).
bool FirstEncryptedMemberRefuses(const std::string& zipBytes, const char* password);
// For a wrong password the test's meaning fixes: calls make, which writes
// an archive afresh and returns the bytes a run reads, until the first
// encrypted member refuses every password in wrong (at most 30 times; one
// archive in about 128 lets one of two passwords through). Whether it came
// to that.
bool MakeUntilRefused(const std::function<std::string()>& make, const std::vector<std::string>& wrong);

// ---- test data and times ----
// Bytes that deflate poorly and are easy to compare, from a fixed seed.
std::string PseudoRandomBytes(size_t n, unsigned seed = 1);
// A local wall-clock time as seconds since 1970, as mktime reads it.
time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second);
