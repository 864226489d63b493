// Our decoder against zlib's on the same streams: a generated corpus packed
// by zlib at every level and strategy, and the deflate streams that Info-ZIP
// zip and 7-Zip's own encoder write into ZIP files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/inflate.h"
#include "tests/support.h"

namespace {

// Shared state of an xorshift generator with a fixed start, so every run builds the same corpus;
// all generators below draw from it, so the order of calls in Corpus decides each sample's bytes.
uint32_t seed = 0x9E3779B9u;
uint32_t Rand() {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

// Word-salad text of exactly n bytes: words joined by spaces, with ", " or ".\r\n" after one word
// in twelve each.
std::string Text(size_t n) {
  static const char* words[] = {"extract", "folder", "the", "a", "of", "member", "archive", "window",
                                "stream", "and", "to", "is", "deflate", "disk", "volume", "password",
                                "Setup", "file", "byte", "in", "with", "header", "CRC", "table"};
  std::string s;
  while (s.size() < n) {
    // Two draws multiplied and divided by 24 favour the first words: draws 5 and 6 give 30 / 24 =
    // index 1, and any draw of 0 gives index 0.
    s += words[(Rand() % 24) * (Rand() % 24) / 24];
    switch (Rand() % 12) {
      case 0: s += ", "; break;
      case 1: s += ".\r\n"; break;
      default: s += ' ';
    }
  }
  // Cuts the last word or separator so the size is exact.
  s.resize(n);
  return s;
}

// Groups of 64 four-byte words of one kind each, written in host byte order: a slowly rising
// counter, values below 300, zeros, or random words.
std::string Binary(size_t n) {
  std::string s;
  // Kept across groups, so the counter keeps rising through the whole sample.
  uint32_t v = 0x1000;
  while (s.size() < n) {
    uint32_t kind = Rand() % 4;
    for (int i = 0; i < 64; i++) {
      uint32_t word = kind == 0 ? (v += Rand() % 32) : kind == 1 ? Rand() % 300 : kind == 2 ? 0 : Rand();
      s.append((const char*)&word, 4);
    }
  }
  s.resize(n);
  return s;
}

std::string Random(size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = (char)Rand();
  return s;
}

// A unit of 1 to 9 bytes, each 0 to 3, repeated over 1 to 700 bytes, then a new unit; period 3 and
// len 7 give u0 u1 u2 u0 u1 u2 u0.
std::string Runs(size_t n) {
  std::string s;
  while (s.size() < n) {
    size_t len = 1 + Rand() % 700;
    uint32_t period = 1 + Rand() % 9;
    std::string unit;
    for (uint32_t i = 0; i < period; i++) unit += (char)(Rand() % 4);
    for (size_t i = 0; i < len; i++) s += unit[i % period];
  }
  s.resize(n);
  return s;
}

// Far repeats: a block, noise, then the block again near 32 KB later, so
// that distances reach the window's edge.
std::string FarRepeats(size_t n) {
  std::string block = Text(3000);
  std::string s;
  while (s.size() < n) {
    s += block;
    // The block starts again 32768 minus 0 to 63 bytes after its previous start, a distance
    // between 32705 and 32768.
    s += Random(32768 - 3000 - Rand() % 64);
  }
  s.resize(n);
  return s;
}

struct Sample {
  std::string name;
  std::string data;
};

// Built once, on first use, and shared by both tests.
const std::vector<Sample>& Corpus() {
  static std::vector<Sample> corpus = [] {
    std::vector<Sample> c;
    c.push_back({"empty", ""});
    c.push_back({"one byte", "x"});
    c.push_back({"short text", Text(300)});
    c.push_back({"text", Text(150000)});
    c.push_back({"binary", Binary(120000)});
    c.push_back({"random", Random(70000)});
    c.push_back({"runs", Runs(100000)});
    c.push_back({"zeros", std::string(90000, '\0')});
    c.push_back({"far repeats", FarRepeats(140000)});
    c.push_back({"mixed", Text(20000) + Random(5000) + Runs(20000) + Binary(20000) + Text(20000)});
    return c;
  }();
  return corpus;
}

// Raw deflate (negative windowBits: no zlib header or trailer) in one Z_FINISH call; deflateBound
// plus slack lets that call finish, and an empty result marks failure.
std::string ZlibDeflate(const std::string& data, int level, int strategy, int windowBits, int memLevel) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK) return "";
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef*)&out[0];
  z.avail_out = (uInt)out.size();
  int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END ? out : "";
}

// zlib's reading of a raw stream; false when zlib refuses it.
bool ZlibInflate(const std::string& stream, size_t size, std::string* out) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // -15 reads raw streams with the largest window, which covers every smaller window an encoder
  // used.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  // One byte beyond the expected size keeps the buffer non-empty for the empty sample, and a
  // stream decoding to more than size bytes ends as a failure or as longer output, never as a
  // match.
  out->assign(size + 1, '\0');
  z.next_in = (Bytef*)stream.data();
  z.avail_in = (uInt)stream.size();
  z.next_out = (Bytef*)&(*out)[0];
  z.avail_out = (uInt)out->size();
  int r = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

// Decodes with both and compares; `what` names the stream in failures.
void ExpectSameAsZlib(const std::string& stream, const std::string& original, const std::string& what) {
  std::string reference;
  // zlib is checked first, so a mismatch below is charged to our decoder only when zlib gives back
  // the original; an ASSERT here returns from this helper only, and the caller goes on.
  ASSERT_TRUE(ZlibInflate(stream, original.size(), &reference)) << what << ": zlib refuses the stream";
  ASSERT_TRUE(reference == original) << what << ": zlib does not give back the original";
  InflateRun run = InflateInMemory(stream, original.size());
  EXPECT_EQ(run.result, INFLATE_OK) << what;
  EXPECT_TRUE(run.guardIntact) << what;
  EXPECT_EQ(run.output.size(), reference.size()) << what;
  if (run.output != reference) {
    // Finds the first differing byte: "abcX" against "abcY" stops at 3, and when one output is a
    // prefix of the other, i is the shorter length.
    size_t i = 0;
    while (i < run.output.size() && i < reference.size() && run.output[i] == reference[i]) i++;
    ADD_FAILURE() << what << ": output differs from zlib's at byte " << i;
  }
}

uint32_t Le32(const std::string& s, size_t at) {
  // The top byte is widened before the shift by 24, since uint8_t promotes to int and a byte of
  // 0x80 or more shifted by 24 does not fit a signed int.
  return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}
uint16_t Le16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

struct ZipMember {
  std::string name;
  uint16_t method;
  std::string stream;
  uint32_t size;
};

// The members of a ZIP file, found through its central directory.
std::vector<ZipMember> ZipMembers(const std::string& zip) {
  std::vector<ZipMember> members;
  // Scans back from the last place a 22-byte end record can start; position 0 is checked after the
  // loop, and a file with no match yields no members.
  size_t end = zip.size() >= 22 ? zip.size() - 22 : 0;
  while (end > 0 && Le32(zip, end) != 0x06054b50u) end--;
  if (Le32(zip, end) != 0x06054b50u) return members;
  uint16_t entries = Le16(zip, end + 10);
  size_t at = Le32(zip, end + 16);
  // Stops at the end record's count, at a header that would run past the file, or at the first
  // entry without the central header signature.
  for (uint16_t i = 0; i < entries && at + 46 <= zip.size(); i++) {
    if (Le32(zip, at) != 0x02014b50u) break;
    ZipMember m;
    m.method = Le16(zip, at + 10);
    uint32_t compressed = Le32(zip, at + 20);
    m.size = Le32(zip, at + 24);
    uint16_t nameLength = Le16(zip, at + 28), extraLength = Le16(zip, at + 30), commentLength = Le16(zip, at + 32);
    uint32_t local = Le32(zip, at + 42);
    m.name = zip.substr(at + 46, nameLength);
    // Data follows the local header's 30 fixed bytes and its own name and extra fields, whose
    // lengths are read from the local header because they may differ from the central one's.
    size_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
    m.stream = zip.substr(data, compressed);
    members.push_back(m);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return members;
}

}  // namespace

// Levels 0 to 9, the four other strategies at level 6, and three window and memory settings: 17
// streams per sample, 170 in all.
TEST(InflateDiff, ZlibLevelsAndStrategies) {
  struct Setting {
    int level, strategy, windowBits, memLevel;
  };
  std::vector<Setting> settings;
  for (int level = 0; level <= 9; level++) settings.push_back({level, Z_DEFAULT_STRATEGY, 15, 8});
  for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) settings.push_back({6, strategy, 15, 8});
  settings.push_back({9, Z_FIXED, 15, 9});
  settings.push_back({9, Z_DEFAULT_STRATEGY, 9, 1});  // small window, many short blocks
  settings.push_back({5, Z_DEFAULT_STRATEGY, 12, 9});
  for (const Sample& sample : Corpus()) {
    for (const Setting& s : settings) {
      std::string what = sample.name + " level " + std::to_string(s.level) + " strategy " +
                         std::to_string(s.strategy) + " window " + std::to_string(s.windowBits) + " mem " +
                         std::to_string(s.memLevel);
      std::string stream = ZlibDeflate(sample.data, s.level, s.strategy, s.windowBits, s.memLevel);
      // Even the empty sample packs to a non-empty final block, so empty means ZlibDeflate failed.
      ASSERT_FALSE(stream.empty()) << what;
      ExpectSameAsZlib(stream, sample.data, what);
    }
  }
}

// Writes the corpus as files, lets each external tool zip them, then compares our decoding of each
// deflated member with zlib's.
TEST(InflateDiff, StreamsFromZipFilesOfOtherEncoders) {
  std::string dir = MakeTempDir();
  std::string files = dir + "/in";
  ASSERT_EQ(RunShell("mkdir -p '" + files + "'"), 0);
  for (const Sample& sample : Corpus()) {
    // Spaces become underscores; the name stored in the ZIP then equals the file name, which is
    // used to read the original back.
    std::string name = sample.name;
    for (char& c : name)
      if (c == ' ') c = '_';
    WriteFileBytes(files + "/" + name + ".bin", sample.data);
  }
  struct Tool {
    const char* name;
    std::string command;  // run in the input folder, writes ../<name>.zip
  } tools[] = {
      {"zip-9", "zip -q -X -9 ../zip-9.zip *"},
      {"zip-1", "zip -q -X -1 ../zip-1.zip *"},
      {"7z-deflate-9", "7z a -bd -bso0 -tzip -mm=Deflate -mx=9 ../7z-deflate-9.zip *"},
      {"7z-deflate-5", "7z a -bd -bso0 -tzip -mm=Deflate -mx=5 ../7z-deflate-5.zip *"},
      {"7z-deflate-1", "7z a -bd -bso0 -tzip -mm=Deflate -mx=1 ../7z-deflate-1.zip *"},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    ASSERT_EQ(RunShell("cd '" + files + "' && " + tool.command + " >/dev/null 2>&1"), 0)
        << "could not run: " << tool.command;
    std::vector<ZipMember> members = ZipMembers(ReadFileBytes(dir + "/" + tool.name + ".zip"));
    ASSERT_EQ(members.size(), Corpus().size());
    int deflated = 0;
    for (const ZipMember& m : members) {
      std::string original = ReadFileBytes(files + "/" + m.name);
      // The central directory's size must match the file before its stream is compared.
      ASSERT_EQ(m.size, original.size()) << m.name;
      if (m.method != 8) continue;  // stored by the tool: nothing to decode
      deflated++;
      ExpectSameAsZlib(m.stream, original, std::string(tool.name) + " " + m.name);
    }
    // Tools may store members rather than deflate them, so only 6 of the 10 are required.
    EXPECT_GE(deflated, 6) << "too few members were deflated to compare";
  }
}
