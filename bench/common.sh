# The start shared by the benchmark scripts, which source this file.
#
# bench_start NAME DIR: moves to the repository root and sets build
# (BUILD_DIR, default: build), sfx (the built tarvex-sfx) and work (WORK,
# default: $build/DIR); stops with a message that starts "NAME:" when
# tarvex-sfx is not built; leaves a fresh, empty $work/src for the data.
bench_start() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  build=${BUILD_DIR:-build}
  sfx="$build/bin/tarvex-sfx"
  work=${WORK:-$build/$2}
  [ -x "$sfx" ] || { echo "$1: $sfx not built" >&2; exit 1; }
  rm -rf "$work"
  mkdir -p "$work/src"
}

# The time now, in seconds with a fraction.
now() { date +%s.%N; }
