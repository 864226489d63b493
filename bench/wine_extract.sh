#!/usr/bin/env bash
# The real self-extractor under Wine, on two archives: one 105 MB member
# (text runs and noise, deflated by Python's zipfile), and ~200 MB of many
# mixed files (text, records, noise, thousands of small files; packed by
# Info-ZIP's zip, so noise is stored and the rest deflated). Each is made
# into a self-extractor and unpacked three ways from that same file:
#   - `SETUP.exe -auto FOLDER` under Wine;
#   - zlib-extract under the same Wine: a plain zlib extractor of ours
#     (bench/zlib_extract_win.cpp, 64 KB reads and writes);
#   - native `unzip -o`.
# Prints the times and both ratios; the goals are the self-extractor
# <= 1.2x zlib-extract and <= 1.5x unzip. A third archive, of one small
# member, shows what each program costs before any data (no goal): under
# Wine a program with a dialog starts its window system, a console program
# does not. A Wine time is the whole run of the program, from start to
# exit, in a Wine session kept open meanwhile.
#
# BUILD_DIR (default: build) names the build folder; WORK (default:
# $BUILD_DIR/bench-wine) is where the data is made and unpacked; RUNS
# (default: 3) runs of each, alternating, the best counts. On a shared
# machine take more runs: the best of them is the figure least disturbed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$root/$BUILD_DIR" ;; esac
sfx="$BUILD_DIR/bin/tarvex-sfx"
stub="$BUILD_DIR/bin/tarvex-stub.exe"
zlib_extract="$BUILD_DIR/bin/zlib-extract.exe"
work=${WORK:-$BUILD_DIR/bench-wine}
case "$work" in /*) ;; *) work="$root/$work" ;; esac
for f in "$sfx" "$stub" "$zlib_extract"; do
  [ -e "$f" ] || { echo "bench/wine_extract.sh: $f not built" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/mixed"

python3 - "$work/large.zip" "$work/mixed" <<'PY'
import os, random, sys, zipfile
rng = random.Random(7)
text = b"".join(b"line %d of the large member\n" % i for i in range(40000))[:1 << 20]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("big/large.dat", "w") as f:
        for i in range(105):
            f.write(rng.randbytes(1 << 20) if i % 4 == 3 else text)

# The mixed folder: words in lines (compresses to about a third), records
# (about a half), noise (stored), and files of every size.
root = sys.argv[2]
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
pool = b"".join(b" ".join(rng.choice(words) for _ in range(12)) + b"\n" for _ in range(60000))
def prose(n):
    out = bytearray()
    while len(out) < n:
        start = rng.randrange(len(pool) - 65536)
        out += pool[start:start + 65536]
    return bytes(out[:n])
def records(n):
    out = bytearray()
    i = 0
    while len(out) < n:
        out += i.to_bytes(4, "little") + rng.randbytes(4) + bytes(8)
        i += 1
    return bytes(out[:n])
kinds = [prose, records, rng.randbytes]
def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data)
for i in range(6):
    put(f"{root}/books/book{i}.txt", prose(6_000_000))
for i in range(4):
    put(f"{root}/tables/table{i}.dat", records(10_000_000))
for i in range(8):
    put(f"{root}/noise/noise{i}.bin", rng.randbytes(10_000_000))
for i in range(240):
    put(f"{root}/medium/m{i // 40}/file{i:03}.dat", kinds[i % 3](rng.randint(20_000, 1_000_000)))
for d in range(30):
    for n in range(100):
        put(f"{root}/small/d{d:02}/f{n:03}.txt", kinds[n % 3](rng.randint(0, 4000)))
PY
(cd "$work/mixed" && zip -q -r -X ../mixed.zip .)
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("one.txt", "one\n")' "$work/tiny.zip"
for name in tiny large mixed; do
  "$sfx" make -q --stub "$stub" -o "$work/$name.exe" "$work/$name.zip"
done
echo "large: one member of 105 MB; self-extractor $(($(stat -c %s "$work/large.exe") / 1000000)) MB"
echo "mixed: $(($(du -sb "$work/mixed" | cut -f1) / 1000000)) MB in $(find "$work/mixed" -type f | wc -l) files;" \
  "self-extractor $(($(stat -c %s "$work/mixed.exe") / 1000000)) MB"
rm -rf "$work/mixed"

. "$root/scripts/wine-env"
wine_env_start
# A session that stays, as on a desktop: without a program that keeps it,
# Wine starts its desktop window and services with every program and ends
# them after it, and the self-extractor, which shows a dialog, would pay
# for a desktop start in every run. Notepad keeps them; the server's end
# ends it.
wine notepad 9>&- </dev/null >/dev/null 2>&1 &
sleep 3
now() { date +%s.%N; }
runs=${RUNS:-3}

# Best of the runs of one archive, each of the three after the other.
measure() {
  local name=$1 exe="$work/$1.exe" t0 t1 t1b t2 t2b t3
  cat "$exe" >/dev/null
  # One run of each first, so that Wine has its libraries in memory.
  wine "Z:$exe" -auto "Z:$work/warm" 9>&- </dev/null >/dev/null 2>&1
  wine "$zlib_extract" "Z:$exe" "Z:$work/warm" 9>&- </dev/null >/dev/null 2>&1
  rm -rf "$work/warm"
  best_sfx=999999 best_zlib=999999 best_unzip=999999
  for _ in $(seq "$runs"); do
    rm -rf "$work/sfx-out" "$work/zlib-out" "$work/unzip-out"
    # Each program starts with no one else's output waiting to be written
    # back: a few hundred MB of it would slow down whoever runs next.
    sync
    t0=$(now)
    wine "Z:$exe" -auto "Z:$work/sfx-out" 9>&- </dev/null >/dev/null 2>&1
    t1=$(now)
    sync
    t1b=$(now)
    wine "$zlib_extract" "Z:$exe" "Z:$work/zlib-out" 9>&- </dev/null >/dev/null 2>&1
    t2=$(now)
    sync
    t2b=$(now)
    unzip -q -o "$exe" -d "$work/unzip-out"
    t3=$(now)
    for other in zlib-out unzip-out; do
      diff -r -q "$work/sfx-out" "$work/$other" >/dev/null ||
        { echo "bench/wine_extract.sh: $name: sfx-out and $other differ" >&2; exit 1; }
    done
    best_sfx=$(python3 -c "print(min($best_sfx, $t1 - $t0))")
    best_zlib=$(python3 -c "print(min($best_zlib, $t2 - $t1b))")
    best_unzip=$(python3 -c "print(min($best_unzip, $t3 - $t2b))")
  done
  rm -rf "$work/sfx-out" "$work/zlib-out" "$work/unzip-out"
  python3 - "$name" "$best_sfx" "$best_zlib" "$best_unzip" "$runs" <<'PY'
import sys
name, runs = sys.argv[1], sys.argv[5]
sfx, zlib, unzip = (float(a) for a in sys.argv[2:5])
print(f"{name} (best of {runs}):")
goal = lambda text: "" if name == "tiny" else f" (goal <= {text})"
print(f"  self-extractor under Wine (-auto): {sfx:7.3f} s")
print(f"  zlib-extract under Wine:           {zlib:7.3f} s   ratio {sfx / zlib:.2f}x{goal('1.2x')}")
print(f"  unzip -o:                          {unzip:7.3f} s   ratio {sfx / unzip:.2f}x{goal('1.5x')}")
PY
}
measure tiny
measure large
measure mixed
[ -n "${KEEP:-}" ] || rm -rf "$work"
