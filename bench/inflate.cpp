// Decoding speed of our Inflate against zlib and libdeflate on the same raw
// deflate streams (zlib level 6): a text-like set and a binary set of a few
// MB each. Ours runs in memory mode into one large block, which is the
// cheapest output path it has (the flush only resets the fill count). Ours
// is this host build's fast path (see codec/inflate.h); "stub path" is the
// same build decoding as the stub does (the stub itself is built for size,
// for a 32-bit machine, so this is only a rough guide to it).
//
//   bench-inflate [megabytes per set] [rounds]
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codec/inflate.h"
#include "extract/member_output.h"
#include "startup/errors.h"
#include "startup/state.h"

static uint32_t rng = 2463534242u;
static uint32_t Next() {
  rng ^= rng << 13;
  rng ^= rng >> 17;
  rng ^= rng << 5;
  return rng;
}

// Prose-like text: a Zipf-ish vocabulary of made-up words, punctuation and
// line breaks; compresses at level 6 to about a third.
static std::string TextLike(size_t n) {
  std::vector<std::string> words;
  static const char* syllables[] = {"ka", "to", "re", "mi", "son", "al", "ver", "un", "de", "ti",
                                    "ng", "or", "pe", "la", "stra", "qu", "e", "in", "ob", "th"};
  for (int i = 0; i < 3000; i++) {
    std::string w;
    int parts = 1 + (int)(Next() % 4);
    for (int p = 0; p < parts; p++) w += syllables[Next() % 20];
    words.push_back(w);
  }
  std::string s;
  s.reserve(n + 64);
  int column = 0;
  while (s.size() < n) {
    // Small indexes far more often than large ones.
    uint32_t r = Next() % 3000;
    uint32_t index = (r * r / 3000) * r / 3000;
    const std::string& w = words[index];
    s += w;
    column += (int)w.size() + 1;
    uint32_t p = Next() % 20;
    if (p == 0) s += ',';
    if (p == 1) s += ". ";
    if (column > 70) {
      s += '\n';
      column = 0;
    } else {
      s += ' ';
    }
  }
  s.resize(n);
  return s;
}

// Binary-like: records with slowly changing fields, code-like byte runs
// with repeats, tables of small integers, zero padding and some noise.
static std::string BinaryLike(size_t n) {
  std::string s;
  s.reserve(n + 4096);
  std::vector<std::string> snippets;
  for (int i = 0; i < 200; i++) {
    std::string c;
    int len = 4 + (int)(Next() % 40);
    for (int j = 0; j < len; j++) c += (char)(Next() % 7 == 0 ? 0x8B : Next() & 0xFF);
    snippets.push_back(c);
  }
  uint32_t counter = 0x00401000;
  while (s.size() < n) {
    switch (Next() % 5) {
      case 0:  // records
        for (int i = 0; i < 64; i++) {
          counter += 4 + (Next() % 16);
          uint32_t fields[4] = {counter, (uint32_t)i, Next() % 256, 0};
          s.append((const char*)fields, sizeof fields);
        }
        break;
      case 1:  // code-like: reused snippets with a changed byte
        for (int i = 0; i < 60; i++) {
          std::string c = snippets[(Next() % 200) * (Next() % 200) / 200];
          c[Next() % c.size()] = (char)Next();
          s += c;
        }
        break;
      case 2:  // small integers
        for (int i = 0; i < 512; i++) s += (char)(Next() % 16);
        break;
      case 3:  // padding
        s.append(64 + Next() % 1024, '\0');
        break;
      default:  // noise
        for (int i = 0; i < 256; i++) s += (char)Next();
        break;
    }
  }
  s.resize(n);
  return s;
}

static std::string ZlibRaw(const std::string& data, int level) {
  z_stream z;
  memset(&z, 0, sizeof z);
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef*)&out[0];
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

static bool DecodeOurs(const std::string& stream, std::vector<uint8_t>& out) {
  ExtractState& s = extractState;
  s.memoryMode = 1;
  s.inputCursor = (uint8_t*)stream.data();
  s.inputAvail = (int32_t)stream.size();
  s.outputCursor = out.data();
  s.outputCount = 0;
  memoryOutputEnd = out.data() + out.size();
  int result = -1;
  if (Unwound([&] { result = Inflate(); }) != 0) return false;
  return result == INFLATE_OK && s.outputCursor == out.data() + out.size();
}

static bool DecodeStubPath(const std::string& stream, std::vector<uint8_t>& out) {
  inflateFastPath = false;
  bool ok = DecodeOurs(stream, out);
  inflateFastPath = true;
  return ok;
}

static bool DecodeZlib(const std::string& stream, std::vector<uint8_t>& out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  inflateInit2(&z, -15);
  z.next_in = (Bytef*)stream.data();
  z.avail_in = (uInt)stream.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END && z.total_out == out.size();
}

static libdeflate_decompressor* ld;
static bool DecodeLibdeflate(const std::string& stream, std::vector<uint8_t>& out) {
  size_t actual = 0;
  return libdeflate_deflate_decompress(ld, stream.data(), stream.size(), out.data(), out.size(), &actual) ==
             LIBDEFLATE_SUCCESS &&
         actual == out.size();
}

typedef bool (*Decoder)(const std::string&, std::vector<uint8_t>&);

// CPU time of this thread: other processes on the machine disturb it less
// than wall time does.
static double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The decoders take turns, round after round; each keeps its best round,
// in MB/s of output.
static void Measure(const Decoder* decoders, double* best, int count, const std::string& stream,
                    const std::string& data, int rounds) {
  std::vector<uint8_t> out(data.size());
  for (int i = 0; i < count; i++) best[i] = 0;
  for (int r = 0; r < rounds; r++) {
    for (int i = 0; i < count; i++) {
      memset(out.data(), 0, out.size());
      double t0 = CpuSeconds();
      bool ok = decoders[i](stream, out);
      double t1 = CpuSeconds();
      if (!ok || memcmp(out.data(), data.data(), data.size()) != 0) {
        fprintf(stderr, "bench-inflate: a decoder got the data wrong\n");
        exit(1);
      }
      double mbs = data.size() / 1e6 / (t1 - t0);
      if (mbs > best[i]) best[i] = mbs;
    }
  }
}

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? (size_t)atoi(argv[1]) : 4;
  int rounds = argc > 2 ? atoi(argv[2]) : 15;
  static uint8_t window[SLIDE_WINDOW_ALLOC];
  slideWindow = window;
  ld = libdeflate_alloc_decompressor();

  struct Set {
    const char* name;
    std::string data;
  } sets[] = {{"text-like", TextLike(megabytes << 20)}, {"binary", BinaryLike(megabytes << 20)}};
  int missed = 0;
  printf("%-10s %8s %7s %10s %10s %12s %12s %12s\n", "set", "MB", "ratio", "ours MB/s", "zlib MB/s",
         "libdefl MB/s", "stub path", "ours/zlib");
  for (const Set& set : sets) {
    std::string stream = ZlibRaw(set.data, 6);
    const Decoder decoders[4] = {DecodeOurs, DecodeZlib, DecodeLibdeflate, DecodeStubPath};
    double best[4];
    Measure(decoders, best, 4, stream, set.data, rounds);
    double ours = best[0], zlib = best[1], libd = best[2], stub = best[3];
    printf("%-10s %8.1f %7.3f %10.1f %10.1f %12.1f %12.1f %11.2fx\n", set.name, set.data.size() / 1e6,
           (double)stream.size() / set.data.size(), ours, zlib, libd, stub, ours / zlib);
    if (ours < 1.3 * zlib) missed++;
  }
  libdeflate_free_decompressor(ld);
  printf("goal ours >= 1.3x zlib on both sets: %s\n", missed ? "missed" : "met");
  return 0;
}
