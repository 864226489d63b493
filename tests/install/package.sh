#!/usr/bin/env bash
# The Debian package: scripts/package builds it; its name, control fields
# and contents are checked; its declared dependencies cover every library
# the binary loads; and, unpacked into a throwaway root (dpkg -x), its
# tarvex-sfx works with no --stub and gives the build tree's bytes (see
# lib.sh).
# usage: package.sh  (BUILD_DIR as for scripts/build; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
SRC=$(pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$SRC/$build" ;; esac
BIN="$build/bin"
source tests/install/lib.sh

version=$(project_version)
arch=$(dpkg --print-architecture)
deb=$(bash scripts/package 2>"$build/package.log") || fail "scripts/package failed: $(tail -20 "$build/package.log")"
[ "$deb" = "$build/tarvex-sfx_${version}_${arch}.deb" ] || fail "the package is $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarvex-sfx ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# The package names alone, one a line (versions and alternatives dropped).
depends_names=$(sed 's/([^)]*)//g; s/[,|]/\n/g' <<<"$depends" | tr -d ' ')
depends_on() { grep -qxF "$1" <<<"$depends_names"; }
for p in libc6 zlib1g libssl3; do
  depends_on $p || fail "Depends does not name $p: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)
[ "$contents" = "-rwxr-xr-x root/root ./usr/bin/tarvex-sfx
-rw-r--r-- root/root ./usr/share/doc/tarvex-sfx/README.md
-rw-r--r-- root/root ./usr/share/doc/tarvex-sfx/copyright
-rw-r--r-- root/root ./usr/share/man/man1/tarvex-sfx.1.gz
-rw-r--r-- root/root ./usr/share/tarvex/tarvex-stub.exe" ] || fail "contents: $contents"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg -x "$deb" "$work/root"

# Every library the packaged binary loads belongs to a package it depends
# on, so dpkg -i on a machine without the build tools brings what it needs.
libs=$(ldd "$work/root/usr/bin/tarvex-sfx" | awk '$3 ~ /^\// {print $3}')
[ -n "$libs" ] || fail "ldd found no libraries"
for lib in $libs; do
  owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -1 | cut -d: -f1) || true
  [ -n "$owner" ] || owner=$(dpkg -S "$lib" | head -1 | cut -d: -f1)
  depends_on "$owner" || fail "$lib (from $owner) is not covered by Depends: $depends"
done

check_copyright "$work/root/usr/share/doc/tarvex-sfx/copyright"
check_installed_tool "$work/root/usr" "$work"
echo "package $(basename "$deb"): ok"
