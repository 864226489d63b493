#!/usr/bin/env bash
# Making a self-extractor from a folder: a ~100 MB file of text runs and
# noise plus a few thousand small files, packed with `tarvex-sfx make`
# straight from the folder, against `zip -r` (deflate level 6 as well) on
# the same folder followed by `tarvex-sfx make` from that ZIP. Prints the
# times and sizes; the goal is the folder build <= 1.0x the two-step one.
#
# BUILD_DIR (default: build) names the build folder; WORK (default:
# $BUILD_DIR/bench-make) is where the data is made.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start bench/make_folder.sh bench-make

python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(3)
text = b''.join(b'line %d of the sample text\n' % i for i in range(40000))[:1 << 20]
os.makedirs(f'{root}/big', exist_ok=True)
with open(f'{root}/big/big.dat', 'wb') as f:
    for i in range(100):
        f.write(rng.randbytes(1 << 20) if i % 3 == 2 else text)
for d in range(30):
    os.makedirs(f'{root}/small/d{d:02}', exist_ok=True)
    for n in range(100):
        size = rng.randint(0, 3000)
        data = text[:size] if n % 2 else rng.randbytes(size)
        open(f'{root}/small/d{d:02}/f{n:03}.txt', 'wb').write(data)
PY
cat "$work/src/big/big.dat" >/dev/null  # into the page cache

t0=$(now)
"$sfx" make -q -o "$work/folder.exe" "$work/src" 2>/dev/null
t1=$(now)
(cd "$work/src" && zip -q -r -X ../in.zip .)
"$sfx" make -q -o "$work/zip.exe" "$work/in.zip"
t2=$(now)
"$sfx" make -q -o "$work/again.exe" "$work/src" 2>/dev/null
cmp -s "$work/folder.exe" "$work/again.exe" && same=yes || same=NO

bytes=$(du -sb "$work/src" | cut -f1)
python3 - "$t0" "$t1" "$t2" "$bytes" "$(stat -c %s "$work/folder.exe")" "$(stat -c %s "$work/zip.exe")" "$same" <<'PY'
import sys
t0, t1, t2 = map(float, sys.argv[1:4])
data, ours, theirs = map(int, sys.argv[4:7])
folder, twostep = t1 - t0, t2 - t1
print(f"data: {data / 1e6:.1f} MB")
print(f"tarvex-sfx make FOLDER:        {folder:6.2f} s, {ours / 1e6:.2f} MB")
print(f"zip -r, then tarvex-sfx make:  {twostep:6.2f} s, {theirs / 1e6:.2f} MB")
print(f"ratio (goal <= 1.0): {folder / twostep:.2f}x; a second build is byte-identical: {sys.argv[7]}")
PY
