#!/usr/bin/env bash
# The real self-extractor under Wine against native unzip: a 105 MB member
# (text runs and noise, deflated by Python's zipfile) made into a
# self-extractor, unpacked with `large.exe -auto FOLDER` under Wine and with
# `unzip -o` from the same file. Prints both times and the ratio; the goal
# is Wine <= 1.5x unzip. The Wine time is the whole run of the program, from
# start to exit (a warm wineserver is kept for the runs).
#
# BUILD_DIR (default: build) names the build folder; WORK (default:
# $BUILD_DIR/bench-wine) is where the data is made and unpacked; RUNS
# (default: 3) runs of each, alternating, the best counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$root/$BUILD_DIR" ;; esac
sfx="$BUILD_DIR/bin/tarvex-sfx"
stub="$BUILD_DIR/bin/tarvex-stub.exe"
work=${WORK:-$BUILD_DIR/bench-wine}
case "$work" in /*) ;; *) work="$root/$work" ;; esac
for f in "$sfx" "$stub"; do
  [ -e "$f" ] || { echo "bench/wine_extract.sh: $f not built" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"

python3 - "$work/large.zip" <<'PY'
import random, sys, zipfile
rng = random.Random(7)
text = b"".join(b"line %d of the large member\n" % i for i in range(40000))[:1 << 20]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("big/large.dat", "w") as f:
        for i in range(105):
            f.write(rng.randbytes(1 << 20) if i % 4 == 3 else text)
PY
"$sfx" make --stub "$stub" -o "$work/large.exe" "$work/large.zip"
echo "member: 105 MB; self-extractor: $(($(stat -c %s "$work/large.exe") / 1000000)) MB"

. "$root/scripts/wine-env"
wine_env_start
cat "$work/large.exe" >/dev/null

now() { date +%s.%N; }
# One run of each first, so that Wine has its libraries in memory.
wine "Z:$work/large.exe" -auto "Z:$work/warm" 9>&- </dev/null >/dev/null 2>&1
runs=${RUNS:-3}
best_wine=999999 best_unzip=999999
for _ in $(seq "$runs"); do
  rm -rf "$work/wine-out" "$work/unzip-out"
  t0=$(now)
  wine "Z:$work/large.exe" -auto "Z:$work/wine-out" 9>&- </dev/null >/dev/null 2>&1
  t1=$(now)
  unzip -q -o "$work/large.exe" -d "$work/unzip-out"
  t2=$(now)
  cmp -s "$work/wine-out/big/large.dat" "$work/unzip-out/big/large.dat" ||
    { echo "bench/wine_extract.sh: the two runs unpacked different bytes" >&2; exit 1; }
  best_wine=$(python3 -c "print(min($best_wine, $t1 - $t0))")
  best_unzip=$(python3 -c "print(min($best_unzip, $t2 - $t1))")
done
python3 - "$best_wine" "$best_unzip" <<'PY'
import sys
wine, unzip = float(sys.argv[1]), float(sys.argv[2])
print("self-extractor under Wine (-auto): %.2f s" % wine)
print("unzip -o:                          %.2f s" % unzip)
print("ratio: %.2fx (goal <= 1.5x)" % (wine / unzip))
PY
