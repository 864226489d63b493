#!/usr/bin/env bash
# AES-256 against no encryption, under Wine: one member of 100 MB (text
# runs and noise, so deflated in part), made into two self-extractors from
# the same folder, one plain and one with make --password (AES-256, AE-2),
# each unpacked with -auto through the end-to-end driver, which types the
# password into the prompt (a few milliseconds of the run). Prints both
# times and their ratio; the goal is AES <= 1.5x plain. A time is the
# driver's whole run (program start to exit) in a Wine session kept open
# meanwhile.
#
# BUILD_DIR (default: build) names the build folder; WORK (default:
# $BUILD_DIR/bench-aes) is where the data is made and unpacked; RUNS
# (default: 3) runs of each, alternating, the best counts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$root/$BUILD_DIR" ;; esac
sfx="$BUILD_DIR/bin/tarvex-sfx"
stub="$BUILD_DIR/bin/tarvex-stub.exe"
driver="$BUILD_DIR/bin/driver.exe"
work=${WORK:-$BUILD_DIR/bench-aes}
case "$work" in /*) ;; *) work="$root/$work" ;; esac
for f in "$sfx" "$stub" "$driver"; do
  [ -e "$f" ] || { echo "bench/wine_aes.sh: $f not built" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/src"
python3 - "$work/src/large.dat" <<'PY'
import random, sys
rng = random.Random(26)
text = b"".join(b"line %d of the large member\n" % i for i in range(40000))[:1 << 20]
with open(sys.argv[1], "wb") as f:
    for i in range(100):
        f.write(rng.randbytes(1 << 20) if i % 4 == 3 else text)
PY
"$sfx" make --stub "$stub" -o "$work/plain.exe" "$work/src"
"$sfx" make --stub "$stub" --password 'bench pass' -o "$work/aes.exe" "$work/src"
"$sfx" list "$work/aes.exe" | sed -n 3p

# The driver's scenarios: Z: paths, the password typed for the AES one.
w=$(echo "Z:$work" | tr / '\\')
printf 'run %s\\plain.exe -auto %s\\out\nexit 0\n' "$w" "$w" >"$work/plain.scn"
printf 'run %s\\aes.exe -auto %s\\out\nwindow "Tarvex Self-Extractor - Password"\ntype 402 "bench pass"\npress OK\nexit 0\n' \
  "$w" "$w" >"$work/aes.scn"

. "$root/scripts/wine-env"
wine_env_start
# A session that stays (see bench/wine_extract.sh).
wine notepad 9>&- </dev/null >/dev/null 2>&1 &
sleep 3
now() { date +%s.%N; }
runs=${RUNS:-3}
one() {
  rm -rf "$work/out"
  sync
  local t0 t1
  t0=$(now)
  wine "$driver" "Z:$work/$1.scn" "Z:$work/$1.txt" 9>&- </dev/null >/dev/null 2>&1 ||
    { echo "bench/wine_aes.sh: the $1 run failed:" >&2; cat "$work/$1.txt" >&2; exit 1; }
  t1=$(now)
  cmp -s "$work/src/large.dat" "$work/out/large.dat" ||
    { echo "bench/wine_aes.sh: the $1 run unpacked something else" >&2; exit 1; }
  python3 -c "print($t1 - $t0)"
}
one plain >/dev/null
one aes >/dev/null
best_plain=999999 best_aes=999999
for _ in $(seq "$runs"); do
  best_plain=$(python3 -c "print(min($best_plain, $(one plain)))")
  best_aes=$(python3 -c "print(min($best_aes, $(one aes)))")
done
python3 - "$best_plain" "$best_aes" "$runs" <<'PY'
import sys
plain, aes = float(sys.argv[1]), float(sys.argv[2])
print(f"one member of 100 MB (best of {sys.argv[3]}):")
print(f"  plain under Wine (-auto):   {plain:7.3f} s")
print(f"  AES-256 under Wine (-auto): {aes:7.3f} s   ratio {aes / plain:.2f}x (goal <= 1.5x)")
PY
[ -n "${KEEP:-}" ] || rm -rf "$work"
