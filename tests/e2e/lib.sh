# Helpers for scenario setup and check scripts: source "$E2E_LIB".
# scripts/e2e runs those scripts in the scenario's folder (drive T: for the
# Windows programs) with SRC, BIN, SFX (tarvex-sfx), STUB (tarvex-stub.exe)
# and WORK (that folder) set.

# Skips the scenario (exit 77) when a file it needs has not been built.
need() {
  local f
  for f in "$@"; do
    if [ ! -e "$f" ]; then
      echo "needs $f, which is not built"
      exit 77
    fi
  done
}

# Skips the scenario when the builder cannot make self-extractors yet;
# a builder that has the command but fails is a failure, not a skip.
need_make() {
  need "$SFX" "$STUB"
  if ! "$SFX" make --help >/dev/null 2>&1; then
    echo "needs 'tarvex-sfx make', which is not built yet"
    exit 77
  fi
}

# make_sfx OUT.exe INPUT [options...]: a self-extractor from the stub.
make_sfx() {
  local out=$1 input=$2
  shift 2
  "$SFX" make --stub "$STUB" "$@" -o "$out" "$input"
}

# The configuration record: its fields' offsets inside it and their sizes.
_record_py='
import struct, sys
FIELDS = {"imageCrc": (8, 4), "firstLocalHeader": (12, 4), "stringBlockOffset": (16, 4),
          "endRecordOffset": (20, 4), "totalSize": (24, 4), "flags": (28, 4),
          "completeMark": (42, 2), "entryPoint": (54, 4)}
SIGNATURE = bytes([0x4B, 0x51, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02])
def record(data):
    at = data.find(SIGNATURE)
    if at < 0:
        sys.exit("no configuration record in the file")
    return at
'

# record_offset FILE: where the configuration record starts.
record_offset() {
  python3 -c "$_record_py"'
print(record(open(sys.argv[1], "rb").read()))' "$1"
}

# record_get FILE FIELD: a field's value, in decimal.
record_get() {
  python3 -c "$_record_py"'
data = open(sys.argv[1], "rb").read()
off, size = FIELDS[sys.argv[2]]
print(int.from_bytes(data[record(data) + off:record(data) + off + size], "little"))' "$1" "$2"
}

# record_set FILE FIELD VALUE: writes a field (VALUE decimal or 0x hex).
record_set() {
  python3 -c "$_record_py"'
path, name, value = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
data = bytearray(open(path, "rb").read())
off, size = FIELDS[name]
at = record(data) + off
data[at:at + size] = value.to_bytes(size, "little")
open(path, "wb").write(data)' "$1" "$2" "$3"
}

# flip_byte FILE OFFSET: inverts one byte (OFFSET decimal or 0x hex).
flip_byte() {
  python3 -c '
import sys
path, at = sys.argv[1], int(sys.argv[2], 0)
data = bytearray(open(path, "rb").read())
data[at] ^= 0xFF
open(path, "wb").write(data)' "$1" "$2"
}

# code_offset FILE: the file offset of the first section'"'"'s raw data
# (the code), a place whose damage the self-check must notice.
code_offset() {
  python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
print(struct.unpack_from("<I", data, sections + 20)[0])' "$1"
}

# archiver_register VALUE: makes VALUE the archiver's open command under
# HKEY_CLASSES_ROOT in the scenario's Wine prefix. archiver_unregister
# removes the key again; scenarios that expect no archiver call it first,
# since the prefix is kept from run to run.
archiver_register() {
  wine reg add 'HKCR\tarvex\shell\open\command' /ve /d "$1" /f 9>&- </dev/null >/dev/null 2>&1
}
archiver_unregister() {
  wine reg delete 'HKCR\tarvex' /f 9>&- </dev/null >/dev/null 2>&1 || true
}

# wait_for_file FILE [SECONDS]: waits until FILE exists and is not empty
# (a program started by the one under test may still be writing it).
wait_for_file() {
  local i
  for ((i = 0; i < ${2:-10} * 10; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "$1 did not appear"
  return 1
}
