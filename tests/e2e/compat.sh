# Inputs for the compat-* scenarios, which make self-extractors from
# archives written by other ZIP tools and compare what the stub unpacks
# under Wine with what unzip unpacks from the same archive.
#   compat_tree DIR    a small tree: nested folders, an empty folder, empty
#                      files, text, noise, names with blanks, files of 32768
#                      and 65536 bytes, and distinct times (odd seconds too)
#   compat_reference NAME [unzip options]
#                      unzips NAME.zip into ref/NAME, as the reference
compat_tree() {
  local d=$1
  mkdir -p "$d/docs/deep/er" "$d/empty folder" "$d/with blank"
  echo "read me first" >"$d/readme.txt"
  : >"$d/empty.txt"
  : >"$d/docs/deep/empty"
  seq 1 40000 >"$d/docs/numbers.txt"
  head -c 100000 /dev/urandom >"$d/docs/deep/er/noise.bin"
  head -c 32768 /dev/urandom >"$d/exactly-32768.bin"
  yes 'sixty-four kilobytes of text' | head -c 65536 >"$d/with blank/exactly 65536.txt"
  touch -d '1999-12-31 23:59:59' "$d/readme.txt"
  touch -d '2004-02-29 12:34:57' "$d/docs/numbers.txt"
  touch -d '2021-07-04 08:09:10' "$d/exactly-32768.bin"
  touch -d '1980-01-01 00:00:00' "$d/empty.txt"
}

compat_reference() {
  local name=$1
  shift
  rm -rf "ref/$name"
  mkdir -p ref
  unzip -q "$@" "$name.zip" -d "ref/$name"
}
