#!/usr/bin/env bash
# Unpacking speed: a ~100 MB mixed archive (text, binary, incompressible
# data, many small files) made into a self-extractor, unpacked once with
# `tarvex-sfx extract` and once with `unzip -o`. Prints both times and the
# ratio; the goal is ours <= 1.0x unzip.
#
# BUILD_DIR (default: build) names the build folder; WORK (default:
# $BUILD_DIR/bench-extract) is where the data is made and unpacked.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start bench/extract.sh bench-extract

python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
        out.append(line); size += len(line)
    return ''.join(out)[:n].encode()
def binary(n):  # structured records: compresses to roughly a half
    out = bytearray()
    i = 0
    while len(out) < n:
        out += i.to_bytes(4, 'little') + rng.randbytes(4) + bytes(8)
        i += 1
    return bytes(out[:n])
os.makedirs(f'{root}/text', exist_ok=True)
os.makedirs(f'{root}/bin', exist_ok=True)
os.makedirs(f'{root}/random', exist_ok=True)
for i in range(6):
    open(f'{root}/text/book{i}.txt', 'wb').write(text(5_000_000))
for i in range(3):
    open(f'{root}/bin/table{i}.dat', 'wb').write(binary(10_000_000))
for i in range(3):
    open(f'{root}/random/noise{i}.bin', 'wb').write(os.urandom(10_000_000))
for d in range(50):
    os.makedirs(f'{root}/small/d{d:02}', exist_ok=True)
    for f in range(100):
        n = rng.randint(0, 4000)
        open(f'{root}/small/d{d:02}/f{f:03}.txt', 'wb').write(text(n) if f % 2 else rng.randbytes(n))
PY
(cd "$work/src" && zip -q -r ../in.zip .)
"$sfx" make -q -o "$work/setup.exe" "$work/in.zip"
bytes=$(du -sb "$work/src" | cut -f1)
echo "data: $((bytes / 1000000)) MB in $(find "$work/src" -type f | wc -l) files;" \
  "archive: $(( $(stat -c %s "$work/setup.exe") / 1000000 )) MB"

# One warm-up read so that both runs find the file in the page cache.
cat "$work/setup.exe" >/dev/null

# Best of RUNS (default 3) runs each, alternating, so that neither side gets
# a warmer cache or a quieter machine.
runs=${RUNS:-3}
best_ours=999999 best_theirs=999999
for _ in $(seq "$runs"); do
  rm -rf "$work/ours" "$work/theirs"
  t0=$(now)
  "$sfx" extract "$work/setup.exe" -d "$work/ours" --overwrite >/dev/null </dev/null
  t1=$(now)
  unzip -o -q "$work/setup.exe" -d "$work/theirs" 2>/dev/null || [ $? -eq 1 ]
  t2=$(now)
  best_ours=$(python3 -c "print(min($best_ours, $t1 - $t0))")
  best_theirs=$(python3 -c "print(min($best_theirs, $t2 - $t1))")
done

diff -r "$work/ours" "$work/theirs" >/dev/null || { echo "bench/extract.sh: the two trees differ" >&2; exit 1; }
python3 - "$best_ours" "$best_theirs" "$runs" <<'PY'
import sys
ours, theirs, runs = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
print(f"tarvex-sfx extract: {ours:.3f} s (best of {runs})")
print(f"unzip -o:           {theirs:.3f} s (best of {runs})")
print(f"ratio:              {ours / theirs:.2f}x (goal <= 1.0x)")
PY
[ -n "${KEEP:-}" ] || rm -rf "$work"
