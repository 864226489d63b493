#!/usr/bin/env bash
# The real self-extractor under Wine, on four archives: one small member
# (what a program costs before any data), one 105 MB member (text runs and
# noise, deflated by Python's zipfile), the 3,000 small files of the next
# one alone, and ~200 MB of many mixed files (text, records, noise,
# thousands of small files; packed by Info-ZIP's zip, so noise is stored
# and the rest deflated). Each is made into a self-extractor and unpacked
# four ways from that same file:
#   - `SETUP.exe -auto FOLDER` under Wine;
#   - `zlib-extract -w` under the same Wine: a plain zlib extractor of ours
#     (bench/zlib_extract_win.cpp, 64 KB reads and writes) that also opens
#     a window and names each member in it, as the self-extractor does;
#   - `zlib-extract`, the same as a console program, without a window;
#   - native `unzip -o`.
# Under Wine a program that opens a window pays a fixed start-up cost of
# its own, so the comparison that counts is with the windowed extractor.
# Prints the times with the self-extractor's ratio to each, and then each
# program's costs apart: fixed (the one-member archive), per MB of output
# (the large member, fixed cost taken off) and per file (the small files,
# fixed cost taken off). The goals: the self-extractor <= 1.2x the windowed
# extractor on the mixed archive, and <= 1.5x its per-file cost. A Wine
# time is the whole run of the program, from start to exit, in a Wine
# session kept open meanwhile.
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
(cd "$work/mixed" && zip -q -r -X ../small.zip small)
small_files=$(find "$work/mixed/small" -type f | wc -l)
for name in tiny large small mixed; do
  "$sfx" make -q --stub "$stub" -o "$work/$name.exe" "$work/$name.zip"
done
echo "large: one member of 105 MB; self-extractor $(($(stat -c %s "$work/large.exe") / 1000000)) MB"
echo "small: $small_files files of up to 4,000 bytes; self-extractor $(($(stat -c %s "$work/small.exe") / 1000000)) MB"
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

# Best of the runs of one archive, the four programs one after the other
# in each run; the times go to $work/times (NAME PROGRAM SECONDS).
programs="sfx zlib-window zlib-console unzip"
run_one() {  # PROGRAM EXE FOLDER
  case $1 in
    sfx) wine "Z:$2" -auto "Z:$3" 9>&- </dev/null >/dev/null 2>&1 ;;
    zlib-window) wine "$zlib_extract" -w "Z:$2" "Z:$3" 9>&- </dev/null >/dev/null 2>&1 ;;
    zlib-console) wine "$zlib_extract" "Z:$2" "Z:$3" 9>&- </dev/null >/dev/null 2>&1 ;;
    unzip) unzip -q -o "$2" -d "$3" ;;
  esac
}
measure() {
  local name=$1 exe="$work/$1.exe" program t0 t1 best
  cat "$exe" >/dev/null
  # One run of each Wine program first, so that Wine has its libraries in
  # memory.
  for program in sfx zlib-window zlib-console; do
    run_one $program "$exe" "$work/warm"
    rm -rf "$work/warm"
  done
  declare -A best=()
  for _ in $(seq "$runs"); do
    for program in $programs; do
      rm -rf "$work/$program-out"
      # Each program starts with no one else's output waiting to be
      # written back: a few hundred MB of it would slow down whoever runs
      # next.
      sync
      t0=$(now)
      run_one $program "$exe" "$work/$program-out"
      t1=$(now)
      best[$program]=$(python3 -c "print(min(${best[$program]:-999999}, $t1 - $t0))")
    done
    for program in zlib-window zlib-console unzip; do
      diff -r -q "$work/sfx-out" "$work/$program-out" >/dev/null ||
        { echo "bench/wine_extract.sh: $name: sfx-out and $program-out differ" >&2; exit 1; }
    done
  done
  for program in $programs; do
    rm -rf "$work/$program-out"
    echo "$name $program ${best[$program]}" >>"$work/times"
  done
}
rm -f "$work/times"
for name in tiny large small mixed; do measure $name; done

python3 - "$work/times" "$runs" "$small_files" <<'PY'
import sys
times = {}
for line in open(sys.argv[1]):
    name, program, seconds = line.split()
    times[(name, program)] = float(seconds)
runs, files = sys.argv[2], int(sys.argv[3])
large_mb = 105 * (1 << 20) / 1e6
labels = {"sfx": "self-extractor under Wine (-auto)", "zlib-window": "zlib-extract -w under Wine",
          "zlib-console": "zlib-extract under Wine", "unzip": "unzip -o"}
goals = {("mixed", "zlib-window"): "1.2x"}
for name in ("tiny", "large", "small", "mixed"):
    print(f"{name} (best of {runs}):")
    sfx = times[(name, "sfx")]
    for program in labels:
        t = times[(name, program)]
        ratio = "" if program == "sfx" else f"   ratio {sfx / t:.2f}x"
        goal = f" (goal <= {goals[(name, program)]})" if (name, program) in goals else ""
        print(f"  {labels[program]:<34} {t:7.3f} s{ratio}{goal}")
print(f"costs apart (fixed: the one-member archive; per MB: the {large_mb:.0f} MB member;"
      f" per file: the {files} small files; the fixed cost taken off both):")
per_file = {}
for program in labels:
    fixed = times[("tiny", program)]
    mb = (times[("large", program)] - fixed) / large_mb * 1000
    per_file[program] = (times[("small", program)] - fixed) / files * 1000
    print(f"  {labels[program]:<34} fixed {fixed:6.3f} s   {mb:6.2f} ms/MB   {per_file[program]:6.3f} ms/file")
print(f"  per file, self-extractor to zlib-extract -w: {per_file['sfx'] / per_file['zlib-window']:.2f}x (goal <= 1.5x)")
PY
[ -n "${KEEP:-}" ] || rm -rf "$work"
