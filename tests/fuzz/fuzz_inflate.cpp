// libFuzzer target: arbitrary bytes through Inflate in memory mode, into a
// destination block of a size the input chooses. Checks that the decoder
// stops, stays inside its input and its destination (the sanitizers see
// both blocks at their exact sizes), and that wherever zlib decodes the
// stream, ours gives the same bytes. Where the build has a fast path for
// the codes, the stream also goes through the stub's path, from the same
// window, and the two must agree in result and output, and in the input
// left where the stream decoded.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "codec/inflate.h"
#include "extract/member_output.h"
#include "startup/errors.h"
#include "startup/state.h"

static void Check(bool ok) {
  if (!ok) abort();
}

struct Run {
  int result;
  size_t produced;
  int32_t inputLeft;
};

static Run Decode(const std::vector<uint8_t>& input, uint8_t* dest, size_t capacity) {
  // A fresh window each time, so that a finding reproduces on its own.
  static uint8_t window[SLIDE_WINDOW_ALLOC];
  memset(window, 0, sizeof window);
  slideWindow = window;
  ExtractState& s = extractState;
  s.memoryMode = 1;
  s.inputCursor = (uint8_t*)input.data();
  s.inputAvail = (int32_t)input.size();
  s.outputCursor = dest;
  s.outputCount = 0;
  memoryOutputEnd = dest + capacity;
  UnwindBuffer buffer;
  unwindPoint = &buffer;
  volatile int result = -1;
  if (ARM_UNWIND(buffer) == 0) result = Inflate();
  Check(result >= INFLATE_OK && result <= INFLATE_BAD_BLOCK_TYPE);  // no unwind, no other value
  size_t produced = (size_t)(s.outputCursor - dest);
  Check(produced <= capacity);
  Check(s.inputAvail >= 0 && s.inputCursor >= input.data() && s.inputCursor <= input.data() + input.size());
  ReleaseInflateTables();
  return Run{result, produced, s.inputAvail};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the destination size, up to 64 KB: room to
  // fill the window twice.
  size_t capacity = (size_t)data[0] | (size_t)data[1] << 8;
  std::vector<uint8_t> input(data + 2, data + size);
  uint8_t* dest = (uint8_t*)malloc(capacity ? capacity : 1);
  Run run = Decode(input, dest, capacity);
  int result = run.result;
  size_t produced = run.produced;
#if INFLATE_FAST_PATH
  uint8_t* stubDest = (uint8_t*)malloc(capacity ? capacity : 1);
  inflateFastPath = false;
  Run stub = Decode(input, stubDest, capacity);
  inflateFastPath = true;
  Check(stub.result == run.result && stub.produced == run.produced);
  // How far each read ahead before finding a stream bad is its own business.
  // Where it decoded, the fast path has read no further than the stub's.
  if (run.result == INFLATE_OK) Check(run.inputLeft >= stub.inputLeft);
  Check(memcmp(stubDest, dest, produced) == 0);
  free(stubDest);
#endif

  // zlib as the oracle: a stream it decodes whole must come out the same;
  // one it decodes up to a full destination must give a prefix of that.
  uint8_t* reference = (uint8_t*)malloc(capacity ? capacity : 1);
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) == Z_OK) {
    z.next_in = input.data();
    z.avail_in = (uInt)input.size();
    z.next_out = reference;
    z.avail_out = (uInt)capacity;
    int r = inflate(&z, Z_FINISH);
    size_t got = capacity - z.avail_out;
    if (r == Z_STREAM_END) {
      Check(result == INFLATE_OK);
      Check(produced == got && memcmp(dest, reference, got) == 0);
    } else if (r == Z_BUF_ERROR && z.avail_out == 0) {
      Check(produced <= got && memcmp(dest, reference, produced) == 0);
      if (result == INFLATE_OK) Check(produced == got);
    }
    inflateEnd(&z);
  }

  extractState.memoryMode = 0;
  memoryOutputEnd = 0;
  free(reference);
  free(dest);
  return 0;
}
