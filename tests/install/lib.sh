# Checks shared by the install and package tests: source it, then call
# check_installed_tool. Needs SRC (the source tree) and BIN (the build
# tree's bin folder, with the tarvex-sfx and stub the installed set must
# match).

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The project's version, from its one place.
project_version() {
  sed -n 's/^project(Tarvex VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt"
}

# expect_status WANT COMMAND...: runs it, output in $out (stdout and
# stderr together); fails unless it exits with WANT.
expect_status() {
  local want=$1 status=0
  shift
  out=$("$@" 2>&1) || status=$?
  [ "$status" = "$want" ] || fail "$* exited $status, not $want: $out"
}

# check_copyright FILE: the installed licence is Debian's machine-readable
# copyright form (a header paragraph naming the format, one Files paragraph
# for everything), naming the holders of LICENSE's first line and holding
# the rest of LICENSE as the licence's text.
check_copyright() {
  local file=$1 holders text
  [ -f "$file" ] || fail "no copyright file at $file"
  [ "$(sed -n 1p "$file")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright: the first line is $(sed -n 1p "$file")"
  holders=$(sed -n '1s/^Copyright (C) //p' "$SRC/LICENSE")
  [ "$holders" = "2026 Tarvex developers" ] || fail "LICENSE names $(sed -n 1p "$SRC/LICENSE")"
  grep -qx "Files: \\*" "$file" || fail "copyright: no Files: * paragraph"
  grep -qxF "Copyright: $holders" "$file" || fail "copyright: the holders are not $holders"
  grep -qx "License: Zlib" "$file" || fail "copyright: the licence is not named Zlib"
  # The licence's text: the continuation lines after "License:", unindented,
  # " ." back to an empty line.
  text=$(sed -n '/^License:/,$p' "$file" | tail -n +2 | sed 's/^ //; s/^\.$//')
  [ "$text" = "$(tail -n +3 "$SRC/LICENSE")" ] || fail "copyright: the licence's text differs from LICENSE"
}

# check_installed_tool PREFIX WORK: the tool installed under PREFIX (in
# PREFIX/bin, its stub in PREFIX/share/tarvex) works without --stub, gives
# the build tree's bytes, still works after PREFIX moves, and says so
# plainly when its stub is missing. WORK is an empty scratch folder.
check_installed_tool() {
  local prefix=$1 work=$2 version
  version=$(project_version)
  [ -n "$version" ] || fail "no version in CMakeLists.txt"
  prefix=$(cd "$prefix" && pwd -P)

  expect_status 0 "$prefix/bin/tarvex-sfx" --version
  [ "$out" = "tarvex-sfx $version
stub: $prefix/share/tarvex/tarvex-stub.exe" ] || fail "installed --version says: $out"
  cmp "$prefix/share/tarvex/tarvex-stub.exe" "$BIN/tarvex-stub.exe" || fail "the installed stub differs from the build tree's"

  # The same folder, options and time give the build tree's bytes.
  local -a options=(--folder . --info "made by the install test" --overwrite)
  export SOURCE_DATE_EPOCH=1700000000
  "$BIN/tarvex-sfx" make -q --stub "$BIN/tarvex-stub.exe" "${options[@]}" -o "$work/want.exe" "$SRC/samples/demo" \
    || fail "the build tree's make failed"
  expect_status 0 "$prefix/bin/tarvex-sfx" make "${options[@]}" -o "$work/got.exe" "$SRC/samples/demo"
  cmp "$work/want.exe" "$work/got.exe" || fail "the installed make gives other bytes than the build tree's"
  expect_status 0 "$prefix/bin/tarvex-sfx" verify "$work/got.exe"
  expect_status 0 "$prefix/bin/tarvex-sfx" extract "$work/got.exe" -d "$work/out"
  diff -r "$SRC/samples/demo" "$work/out" || fail "extract did not give back the folder"

  # A moved prefix finds its stub where it now is.
  local moved="$work/moved"
  mv "$prefix" "$moved"
  expect_status 0 "$moved/bin/tarvex-sfx" --version
  [ "$(sed -n 2p <<<"$out")" = "stub: $moved/share/tarvex/tarvex-stub.exe" ] || fail "moved --version says: $out"
  expect_status 0 "$moved/bin/tarvex-sfx" make "${options[@]}" -o "$work/moved.exe" "$SRC/samples/demo"
  cmp "$work/want.exe" "$work/moved.exe" || fail "the moved make gives other bytes"

  # Without its stub, make refuses with the places it looked and leaves
  # nothing behind; --version says that none was found.
  rm "$moved/share/tarvex/tarvex-stub.exe"
  expect_status 1 "$moved/bin/tarvex-sfx" make -o "$work/none.exe" "$SRC/samples/demo"
  [ "$out" = "tarvex-sfx make: no stub found (looked for $moved/bin/tarvex-stub.exe, $moved/bin/../share/tarvex/tarvex-stub.exe); give one with --stub." ] \
    || fail "make without a stub says: $out"
  [ ! -e "$work/none.exe" ] || fail "make without a stub left its output"
  expect_status 0 "$moved/bin/tarvex-sfx" --version
  [ "$(sed -n 2p <<<"$out")" = "stub: none found (looked for $moved/bin/tarvex-stub.exe, $moved/bin/../share/tarvex/tarvex-stub.exe); make needs --stub" ] \
    || fail "--version without a stub says: $out"
  mv "$moved" "$prefix"
  unset SOURCE_DATE_EPOCH
}
