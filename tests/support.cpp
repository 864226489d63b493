/*
 * Builds ZIP archives byte by byte from Member descriptions, whose optional overrides let a test
 * write headers that disagree with the data, and puts the self-extractor head in front of them. It
 * also gives file and shell helpers for tests, and the ArchiveRunTest fixture: it resets the host
 * layer, loads an archive through the program's own start-up, points extraction at its out folder
 * and runs it. Further down it runs Inflate in memory behind guard bytes, comparing the fast path
 * with the stub's where the build has one. It also checks a password against the check byte of an
 * encrypted member's traditional-encryption header.
 */
#include "tests/support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "startup/layout.h"

namespace zipfix {

// Little-endian, low byte first: Put16(s, 0x0304) appends 0x04 then 0x03; Put32 writes the low
// half and then the high one, so 0x12345678 becomes 78 56 34 12.
static void Put16(std::string& s, uint32_t v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
static void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

uint32_t Crc(const std::string& data) {
  return (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size());
}

// Raw deflate (window bits -15, so no zlib header or trailer) at level 9. The buffer is
// deflateBound plus slack, so a single Z_FINISH call has to end the stream; any other result
// throws.
std::string Deflate(const std::string& data) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef*)&out[0];
  z.avail_out = (uInt)out.size();
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An explicit payload wins and may contradict data; otherwise method 8 deflates data and every
// other method stores it as it is.
std::string Payload(const Member& m) {
  if (m.payload) return *m.payload;
  return m.method == 8 ? Deflate(m.data) : m.data;
}

// The fields that local and central headers share, from the needed version (20) to the name
// length. Each set override replaces its derived value (CRC of data, payload size, data size, name
// size).
static void PutHeaderFields(std::string& s, const Member& m, const std::string& payload) {
  Put16(s, 20);
  Put16(s, m.flags);
  Put16(s, m.method);
  Put16(s, m.modTime);
  Put16(s, m.modDate);
  Put32(s, m.crc ? *m.crc : Crc(m.data));
  Put32(s, m.compressedSize ? *m.compressedSize : (uint32_t)payload.size());
  Put32(s, m.uncompressedSize ? *m.uncompressedSize : (uint32_t)m.data.size());
  Put16(s, m.nameLength ? *m.nameLength : (uint16_t)m.name.size());
}

// With flag bit 3 a data descriptor follows the payload, and it always holds the true CRC and
// sizes even when the header's fields were overridden.
std::string LocalRecord(const Member& m) {
  std::string payload = Payload(m);
  std::string s = "PK";
  s += '\3';
  s += '\4';
  PutHeaderFields(s, m, payload);
  Put16(s, (uint16_t)m.extra.size());
  s += m.name + m.extra + payload;
  if (m.flags & 8) {
    s += "PK";
    s += '\7';
    s += '\x08';
    Put32(s, Crc(m.data));
    Put32(s, (uint32_t)payload.size());
    Put32(s, (uint32_t)m.data.size());
  }
  return s;
}

std::string CentralRecord(const Member& m, uint32_t localOffset) {
  std::string payload = Payload(m);
  std::string s = "PK";
  s += '\1';
  s += '\2';
  Put16(s, m.madeBy);
  PutHeaderFields(s, m, payload);
  Put16(s, (uint16_t)m.centralExtra.size());
  Put16(s, 0);  // comment
  Put16(s, 0);  // disk
  Put16(s, 0);  // internal attributes
  // A name ending in a slash or backslash gets the directory attribute bit 0x10 added to whatever
  // externalAttributes holds.
  bool folder = !m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\');
  Put32(s, m.externalAttributes | (folder ? 0x10 : 0));
  Put32(s, localOffset);
  s += m.name + m.centralExtra;
  return s;
}

// Disk numbers are zero and the entry count is written twice, for this disk and in total; the
// comment length is cut to 16 bits.
std::string EndRecord(uint16_t entries, uint32_t size, uint32_t offset, const std::string& comment) {
  std::string s = "PK";
  s += '\5';
  s += '\6';
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, entries);
  Put16(s, entries);
  Put32(s, size);
  Put32(s, offset);
  Put16(s, (uint16_t)comment.size());
  return s + comment;
}

// base is where the archive will begin in the final file, so every offset is absolute. With base
// 4096 the first local record sits at 4096 and the central directory at 4096 plus the locals'
// total size. Each central record is made before its local record is appended, so its offset
// points at that record's start.
std::string Zip(const std::vector<Member>& members, uint32_t base) {
  std::string locals, central;
  for (const Member& m : members) {
    central += CentralRecord(m, base + (uint32_t)locals.size());
    locals += LocalRecord(m);
  }
  return locals + central +
         EndRecord((uint16_t)members.size(), (uint32_t)central.size(), base + (uint32_t)locals.size());
}

// Central entries carry their own member and point at an explicit offset or at local number
// e.local, so the directory can disagree with the records. offsets.at throws on a local index that
// is out of range, and the end record counts the central entries, not the locals.
std::string ZipWithCentral(const std::vector<Member>& locals, const std::vector<CentralEntry>& central,
                           uint32_t base) {
  std::string records, directory;
  std::vector<uint32_t> offsets;
  for (const Member& m : locals) {
    offsets.push_back(base + (uint32_t)records.size());
    records += LocalRecord(m);
  }
  for (const CentralEntry& e : central)
    directory += CentralRecord(e.member, e.offset ? *e.offset : offsets.at(e.local));
  return records + directory +
         EndRecord((uint16_t)central.size(), (uint32_t)directory.size(), base + (uint32_t)records.size());
}

// The head is SFX_HEAD_SIZE zero bytes with the config record copied in at offset 64, and
// firstLocalHeader says the archive begins right after the head.
std::string SfxHead(uint32_t flags) {
  SfxConfigRecord r;
  std::memset(&r, 0, sizeof r);
  const uint8_t sig[8] = {0x4B, 0x51, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02};
  std::memcpy(r.signature, sig, 8);
  r.firstLocalHeader = SFX_HEAD_SIZE;
  r.flags = flags;
  r.completeMark = 1;
  r.reserved2 = 8;
  std::string head(SFX_HEAD_SIZE, '\0');
  std::memcpy(&head[64], &r, sizeof r);
  return head;
}

}  // namespace zipfix

// Uses TEST_TMPDIR when it is set and not empty, else /tmp; mkdtemp fills in the XXXXXX of a
// writable copy.
std::string MakeTempDir() {
  const char* base = getenv("TEST_TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarvex-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
  return std::string(buf.data());
}

// Makes the parent folders first and truncates a file that is already there.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), (std::streamsize)bytes.size());
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Keys are relative to dir. Folders get a trailing "/" and empty contents, so an empty folder and
// an empty file still differ. A dir that does not exist gives an empty map.
std::map<std::string, std::string> TreeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  if (!std::filesystem::exists(dir)) return tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    if (e.is_directory())
      tree[rel + "/"] = "";
    else
      tree[rel] = ReadFileBytes(e.path().string());
  }
  return tree;
}

// Gives -1 when the shell did not exit normally, for instance when a signal killed it.
int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard error is merged into the output, and the pipe is read to its end before pclose.
int RunShellCapture(const std::string& command, std::string* output) {
  output->clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard input comes from /dev/null so that a command cannot wait for input. Standard error goes
// to scratch/stderr.txt and is read back only after the pipe is closed.
CommandResult RunCommand(const std::string& command, const std::string& scratch) {
  std::string errFile = scratch + "/stderr.txt";
  CommandResult r;
  FILE* p = popen((command + " </dev/null 2>" + ShellQuote(errFile)).c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = p ? pclose(p) : -1;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFileBytes(errFile);
  return r;
}

// Single quotes around the text; each embedded quote closes the string, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

#include "builder/read/sfx_file.h"
#include "platform/host.h"

// Puts every host-layer setting back to its idle value: -1 turns off the failure and abort
// counters, and an empty path holds nothing open. SetUp and TearDown both call it, so no test's
// settings reach the next one.
void ResetHostLayer() {
  HostResetBoxes();
  HostSetBoxHook(nullptr);
  HostUnmapAllDrives();
  HostClearEnv();
  HostSetWindowsDirectory(nullptr);
  HostFailWritesAfter(-1);
  HostRecordWriteSizes(false);
  HostFailAllocationsAfter(-1);
  HostSetAbortAfterWrites(-1);
  HostSetCodePage(0);
  HostRecordCreatedPaths(false);
  HostHoldOpenForWriting("");
}

// Throws with the loader's message when the record cannot be loaded; otherwise returns
// RunSfxStartup's result, which Load expects to be 0.
uint32_t StartSfx(const std::string& path, const std::string& archive, uint32_t flags) {
  WriteFileBytes(path, zipfix::SfxHead(flags) + archive);
  std::string error;
  if (!LoadSfxRecord(path.c_str(), &error)) throw std::runtime_error(error);
  return RunSfxStartup();
}

std::string LastBoxText() { return HostBoxesShown().empty() ? "" : HostBoxesShown().back().text; }

#include "extract/walker.h"
#include "startup/state.h"

void ArchiveRunTest::SetUp() {
  ResetHostLayer();
  dir = MakeTempDir();
  out = dir + "/out";
  sfx = dir + "/setup.exe";
}

// Goes back to startFolder before dir is removed, since a test may have entered it. The password
// is cleared because it may point at RunWithPassword's static block.
void ArchiveRunTest::TearDown() {
  std::filesystem::current_path(startFolder);
  ReleaseSfx();
  ResetHostLayer();
  extractState.password = nullptr;
  std::filesystem::remove_all(dir);
}

// Releases the previous run first, so that a second Load in one test starts clean. Boxes shown by
// start-up are cleared afterwards, so a test sees only extraction's; on failure the assertion
// prints the last box.
void ArchiveRunTest::Load(const std::string& archive, uint32_t flags) {
  ReleaseSfx();
  ASSERT_EQ(StartSfx(sfx, archive, flags), 0u) << LastBoxText();
  lstrcpyA(unzipFolder, out.c_str());
  HostResetBoxes();
}

uint32_t ArchiveRunTest::RunWithPassword(const std::string& archive, const char* password) {
  std::filesystem::remove_all(out);
  Load(archive);
  // Static, so the password outlives this call; it is cut to 511 characters.
  static char block[512];
  if (password) lstrcpynA(block, password, sizeof block);
  extractState.password = password ? block : nullptr;
  return Run();
}

uint32_t ArchiveRunTest::Run() {
  // Counters are zeroed so that progress is counted per run.
  extractState.filesDone = extractState.bytesDone = extractState.progressMark = 0;
  return RunExtraction();
}

// A Windows path below out: OutPath("docs/a.txt") gives out\docs\a.txt.
std::string ArchiveRunTest::OutPath(const std::string& rel) {
  std::string p = out + "\\" + rel;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Expected text of a read failure on sfx; site 3 ends in "<3>".
std::string ArchiveRunTest::ReadFailureText(int site) {
  return "Error reading " + sfx + ".  Possible cause: bad disk or file transfer error. <" + std::to_string(site) +
         ">";
}

// ---- the stub's process state, without a file ----

#include "codec/inflate.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/startup.h"
#include "startup/state.h"

// Start-up state without a file: process state reset, text blocks taken, and the window, input
// block and output block zeroed. Gives false when the text blocks cannot be taken.
bool StartFreshProcess() {
  ResetProcessState();
  HostResetBoxes();
  if (!TakeTextBlocks()) return false;
  slideWindow = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, SLIDE_WINDOW_ALLOC);
  extractState.inputBuffer = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, INPUT_BLOCK_ALLOC);
  extractState.outputBuffer = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, OUTPUT_BLOCK_ALLOC);
  return true;
}

// Does nothing once the catalogue is unpacked. Otherwise it supplies the window and output buffer
// only where they are missing, and unpacks under Unwound.
void EnsureCatalogue() {
  if (catalogueBlock) return;
  if (!slideWindow) slideWindow = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, SLIDE_WINDOW_ALLOC);
  if (!extractState.outputBuffer)
    extractState.outputBuffer = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, OUTPUT_BLOCK_ALLOC);
  Unwound(UnpackCatalogue);
}

// ---- the deflate decoder in memory mode ----

#include "codec/inflate.h"
#include "extract/member_output.h"
#include "startup/errors.h"
#include "startup/state.h"

static InflateRun InflateInMemoryOnce(const std::string& stream, size_t capacity) {
  // The window outlives every stream, as it does in the program; it is taken
  // as the program takes it, so that whoever releases the run's resources
  // later can free it.
  if (!slideWindow) slideWindow = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, SLIDE_WINDOW_ALLOC);
  // GUARD bytes of 0xA5 after the capacity show any write past memoryOutputEnd.
  enum { GUARD = 64 };
  // Exact-size copies, so that a sanitizer sees any access past either.
  std::vector<uint8_t> input(stream.begin(), stream.end());
  std::vector<uint8_t> dest(capacity + GUARD, 0xA5);

  ExtractState& s = extractState;
  s.memoryMode = 1;
  s.inputCursor = input.data();
  s.inputAvail = (int32_t)input.size();
  s.outputCursor = dest.data();
  s.outputCount = 0;
  memoryOutputEnd = dest.data() + capacity;

  InflateRun run;
  // An unwind out of Inflate is recorded as result -1.
  if (Unwound([&] { run.result = Inflate(); }) != 0) run.result = -1;

  size_t written = (size_t)(s.outputCursor - dest.data());
  // The output is cut to the capacity even when the cursor went further; guardIntact is false
  // then.
  run.output.assign((const char*)dest.data(), written < capacity ? written : capacity);
  // A negative count of input left is taken as 0.
  run.inputLeft = s.inputAvail > 0 ? (size_t)s.inputAvail : 0;
  run.guardIntact = written <= capacity;
  for (size_t i = capacity; i < dest.size(); i++)
    if (dest[i] != 0xA5) run.guardIntact = false;
  // Memory mode is turned off so that later runs write files again.
  s.memoryMode = 0;
  memoryOutputEnd = 0;
  return run;
}

InflateRun InflateInMemory(const std::string& stream, size_t capacity) {
#if INFLATE_FAST_PATH
  // The window is saved before the stub's run and restored before the fast one, so both decode
  // from the same history. The fast run is returned after the two are compared.
  if (inflateFastPath) {
    if (!slideWindow) slideWindow = (uint8_t*)LocalAlloc(LMEM_ZEROINIT, SLIDE_WINDOW_ALLOC);
    std::vector<uint8_t> window(slideWindow, slideWindow + SLIDE_WINDOW_ALLOC);
    inflateFastPath = false;
    InflateRun stub = InflateInMemoryOnce(stream, capacity);
    inflateFastPath = true;
    std::copy(window.begin(), window.end(), slideWindow);
    InflateRun fast = InflateInMemoryOnce(stream, capacity);
    EXPECT_EQ(fast.result, stub.result) << "the fast path and the stub's differ";
    // Where a stream goes bad, how far each read ahead before finding out
    // is its own business: the run stops either way.
    // Where it decoded, the fast path has read no further than the stub's.
    if (stub.result == INFLATE_OK) EXPECT_GE(fast.inputLeft, stub.inputLeft) << "the fast path read further";
    EXPECT_EQ(fast.guardIntact, stub.guardIntact) << "the fast path and the stub's differ";
    EXPECT_TRUE(fast.output == stub.output) << "the fast path and the stub's differ in output ("
                                             << fast.output.size() << " and " << stub.output.size() << " bytes)";
    return fast;
  }
#endif
  return InflateInMemoryOnce(stream, capacity);
}

// ---- traditional ZIP encryption ----

#include "codec/crc32.h"
#include "codec/decrypt.h"

static const char kLocalSignature[] = "PK\3\4";

// Reads bytes from at, lowest first; callers keep at + bytes inside s.
static uint32_t LittleEndianAt(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | (uint8_t)s[at + i];
  return v;
}

// Gives true, meaning not refused, when at holds no local header, the record is cut short, or the
// member is not encrypted. The check byte is the high byte of the modification time with flag bit
// 3 (offset 11), else the high byte of the CRC (offset 17). The encryption header after name and
// extra is decrypted, and only its last byte is compared.
bool PasswordPassesHeaderCheck(const std::string& zip, size_t at, const char* password) {
  if (at > zip.size() || zip.size() - at < 30 || zip.compare(at, 4, kLocalSignature) != 0) return true;
  uint16_t flags = (uint16_t)LittleEndianAt(zip, at + 6, 2);
  size_t header = at + 30 + LittleEndianAt(zip, at + 26, 2) + LittleEndianAt(zip, at + 28, 2);
  if (!(flags & 1) || header + ENCRYPTION_HEADER_SIZE > zip.size()) return true;
  uint8_t check = (flags & 8) ? (uint8_t)zip[at + 11] : (uint8_t)zip[at + 17];
  BuildCrc32Table();
  InitKeys(password);
  uint8_t last = 0;
  for (int i = 0; i < ENCRYPTION_HEADER_SIZE; i++) {
    last = (uint8_t)((uint8_t)zip[header + i] ^ DecryptByte());
    UpdateKeys(last);
  }
  return last == check;
}

// Steps from one local header to the next and gives the offset of the first one with flag bit 0
// set, or npos.
size_t FirstEncryptedMember(const std::string& zip) {
  size_t at = zip.find(kLocalSignature);
  while (at != std::string::npos && zip.size() - at >= 30) {
    uint16_t flags = (uint16_t)LittleEndianAt(zip, at + 6, 2);
    if (flags & 1) return at;
    size_t next = at + 30 + LittleEndianAt(zip, at + 26, 2) + LittleEndianAt(zip, at + 28, 2);
    uint32_t compressed = LittleEndianAt(zip, at + 18, 4);
    // Sizes that are there are followed exactly; sizes that come after the
    // data or in a ZIP64 field are not, and the next signature is searched.
    if (!(flags & 8) && compressed != 0xFFFFFFFFu) {
      next += compressed;
      if (next <= zip.size() && zip.compare(next, 4, kLocalSignature) == 0) {
        at = next;
        continue;
      }
    }
    at = zip.find(kLocalSignature, at + 4);
  }
  return std::string::npos;
}

bool FirstEncryptedMemberRefuses(const std::string& zip, const char* password) {
  size_t at = FirstEncryptedMember(zip);
  return at != std::string::npos && !PasswordPassesHeaderCheck(zip, at, password);
}

// A one-byte check lets some wrong passwords through, so make is called up to 30 times until every
// wrong password is refused; false if no try succeeds. Retries help only when make gives different
// bytes on each call.
bool MakeUntilRefused(const std::function<std::string()>& make, const std::vector<std::string>& wrong) {
  for (int tries = 0; tries < 30; tries++) {
    std::string bytes = make();
    bool refused = true;
    for (const std::string& password : wrong) refused = refused && FirstEncryptedMemberRefuses(bytes, password.c_str());
    if (refused) return true;
  }
  return false;
}

// ---- test data and times ----

std::string PseudoRandomBytes(size_t n, unsigned seed) {
  // The same n and seed always give the same bytes; each byte is bits 16 to 23 of the state after
  // a linear congruential step.
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = (char)(x >> 16);
  }
  return s;
}

time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies; the result is local-time seconds, or -1
  // when the time cannot be represented.
  t.tm_isdst = -1;
  return mktime(&t);
}
