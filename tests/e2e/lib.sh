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

# set_run_command FILE OLD NEW: the run command OLD of FILE becomes NEW, of
# the same length, and the self-check is turned off (imageCrc 0). make
# refuses a command whose program is not in the archive; a test of what the
# program does with one at run time makes the file with another and changes
# it afterwards.
set_run_command() {
  python3 -c '
import sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
assert len(old) == len(new), "the commands differ in length"
data = bytearray(open(path, "rb").read())
at = data.index(b"\0" + old + b"\0") + 1
data[at:at + len(old)] = new
open(path, "wb").write(data)' "$1" "$2" "$3"
  record_set "$1" imageCrc 0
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

# late_code_offset FILE: the file offset of a byte of the code section that
# nothing runs before the self-check: the section's padding after the code
# when it has any, else the code's last byte. A flip near the start of the
# code may land in routines that run before the check (the CRC table is
# built first) and crash the program instead of showing the box.
late_code_offset() {
  python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
virtual, _, raw, start = struct.unpack_from("<IIII", data, sections + 8)
print(start + (virtual if raw > virtual else raw - 1))' "$1"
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

# zeros_zip OUT.zip MEMBER...: writes a ZIP whose members are NAME:BYTES,
# that many zero bytes, deflated, or NAME=FILE, that file's bytes, stored.
# A member of zeros costs nothing to make however large it is, so a run can
# be made as long as a scenario needs: one fixed-code block of a literal 0
# and matches of 258 bytes at distance 1, where eight matches take 104 bits
# (13 bytes), so the stream is a head, one piece repeated, and a tail. Its
# CRC-32 comes from the affine map that zlib.crc32 applies over a block of
# zeros, applied by repeated squaring.
zeros_zip() {
  python3 - "$@" <<'PY'
import struct, sys, zlib

def zeros_stream(n):
    bits = []
    code = lambda c, length: bits.extend((c >> (length - 1 - i)) & 1 for i in range(length))
    literal = lambda: code(0b00110000, 8)
    match = lambda: (code(0b11000101, 8), code(0, 5))  # length 258, distance 1
    pack = lambda b: bytes(sum(b[i + j] << j for j in range(8)) for i in range(0, len(b), 8))
    matches, literals = divmod(n - 1, 258)
    bits += [1, 1, 0]  # the last block, fixed codes
    literal()
    head, piece, groups = b"", b"", 0
    if matches >= 9:   # one match brings the pieces onto a byte boundary
        match()
        groups, matches = divmod(matches - 1, 8)
        head = pack(bits)
        bits = []
        for _ in range(8): match()
        piece = pack(bits)
        bits = []
    for _ in range(matches): match()
    for _ in range(literals): literal()
    code(0, 7)  # end of block
    bits += [0] * (-len(bits) % 8)
    return head + piece * groups + pack(bits)

def crc_of_zeros(n):
    block = 1 << 16
    apply = lambda m, v: m[1] ^ (0 if v == 0 else __import__("functools").reduce(
        lambda r, i: r ^ m[0][i], (i for i in range(32) if v >> i & 1), 0))
    f = lambda v: zlib.crc32(bytes(block), v)
    step = ([f(1 << i) ^ f(0) for i in range(32)], f(0))
    crc, count = 0, n // block
    while count:
        if count & 1: crc = apply(step, crc)
        step = ([apply(step, c) ^ step[1] for c in step[0]], apply(step, step[1]))
        count >>= 1
    return zlib.crc32(bytes(n % block), crc)

out, members = sys.argv[1], sys.argv[2:]
local, central = bytearray(), bytearray()
for m in members:
    if "=" in m:
        name, path = m.split("=", 1)
        data = open(path, "rb").read()
        method, size, crc = 0, len(data), zlib.crc32(data)
    else:
        name, count = m.split(":", 1)
        size = int(count)
        data, method, crc = (zeros_stream(size), 8, crc_of_zeros(size)) if size else (b"", 0, 0)
    fields = struct.pack("<HHHHHIIIHH", 20, 0, method, 0, 0x5821, crc, len(data), size, len(name), 0)
    central += b"PK\1\2" + struct.pack("<H", 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, len(local)) + name.encode()
    local += b"PK\3\4" + fields + name.encode() + data
end = struct.pack("<HHHHIIH", 0, 0, len(members), len(members), len(central), len(local), 0)
open(out, "wb").write(bytes(local + central) + b"PK\5\6" + end)
PY
}

# same_tree_as_unzip REF OUT: as same_as_unzip, and also every folder's
# modification time and whether each file and folder is writable by its
# owner (a read-only file comes out without write permission on both sides).
same_tree_as_unzip() {
  same_as_unzip "$1" "$2" || return 1
  python3 - "$1" "$2" <<'PY'
import os, sys
ref, out = sys.argv[1], sys.argv[2]
bad = []
for folder, dirs, files in os.walk(ref):
    for name in dirs + files:
        a = os.path.join(folder, name)
        b = os.path.join(out, os.path.relpath(a, ref))
        rel = os.path.relpath(a, ref)
        if bool(os.stat(a).st_mode & 0o200) != bool(os.stat(b).st_mode & 0o200):
            bad.append("write permission of %s differs from unzip's" % rel)
        if name in dirs and abs(os.path.getmtime(a) - os.path.getmtime(b)) > 2:
            bad.append("time of folder %s: %.0f s from unzip's" % (rel, os.path.getmtime(b) - os.path.getmtime(a)))
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
PY
}

# same_as_unzip REF OUT: OUT holds exactly the files and folders that unzip
# wrote into REF, byte for byte, and every file's modification time is
# within the 2 seconds of a DOS time of unzip's. Prints every difference.
same_as_unzip() {
  python3 - "$1" "$2" <<'PY'
import os, sys
ref, out = sys.argv[1], sys.argv[2]
def tree(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(folder, d), root) + "/"] = None
        for f in files:
            found[os.path.relpath(os.path.join(folder, f), root)] = os.path.join(folder, f)
    return found
a, b = tree(ref), tree(out)
bad = []
for name in sorted(set(a) | set(b)):
    if name not in b:
        bad.append("missing: " + name)
    elif name not in a:
        bad.append("not written by unzip: " + name)
    elif a[name] is not None:
        with open(a[name], "rb") as fa, open(b[name], "rb") as fb:
            if fa.read() != fb.read():
                bad.append("different bytes: " + name)
        ta, tb = os.path.getmtime(a[name]), os.path.getmtime(b[name])
        if abs(ta - tb) > 2:
            bad.append("time of %s: %.0f s from unzip's" % (name, tb - ta))
for line in bad:
    print(line)
if not a:
    print("unzip wrote nothing into " + ref)
sys.exit(1 if bad or not a else 0)
PY
}

# Removable drives under Wine, for spanned sets: the disk in a drive is the
# folder its dosdevices symlink points to, and the disk's label is the
# .windows-label file in that folder. Wine reads a drive's label once, when
# it first sees the drive, and keeps it as long as its wineserver runs (the
# whole e2e run): re-pointing the symlink changes the files at once but
# never the label. So each drive letter keeps one label for good: A: only
# ever shows disks without a label, B: disks labelled "PKBACK# 001", W:
# disks labelled "PKBACK# 002".
#   floppy_drive LETTER FOLDER   makes the drive removable and puts FOLDER
#                                (relative to T:) in it; also writes
#                                insert-LETTER.sh, so that a scenario can
#                                change the disk while a program runs:
#                                shell "sh insert-a.sh FOLDER"
floppy_drive() {
  local letter=$1 folder=$2
  ln -sfn "$WORK/$folder" "$WINEPREFIX/dosdevices/$letter:"
  wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d floppy /f 9>&- </dev/null >/dev/null 2>&1
  printf 'ln -sfn "%s/$1" "%s/dosdevices/%s:"\n' "$WORK" "$WINEPREFIX" "$letter" >"$WORK/insert-$letter.sh"
}

# Traditional ZIP encryption checks a password with one byte of the 12-byte
# encryption header, and zip and 7z fill the rest with random bytes: a given
# wrong password gets past the check for about one archive in 256. A
# scenario that expects a wrong password to be refused makes its archive
# again until it is.
#   header_check_refuses FILE PASSWORD...  exits 0 when the first encrypted
#       member of FILE (an archive or a self-extractor; the local headers
#       are walked from the first, the way a run does) refuses every
#       PASSWORD at its encryption header check, 1 when one gets through,
#       2 when FILE has no encrypted member to check
#   remake_until_refused FILE PASSWORD COMMAND...  runs COMMAND, which
#       writes FILE afresh, until header_check_refuses FILE PASSWORD
#       (at most 30 times)
header_check_refuses() {
  python3 - "$@" <<'PY'
import os, struct, sys
data = open(sys.argv[1], "rb").read()
passwords = [os.fsencode(p) for p in sys.argv[2:]]
SIG = b"PK\x03\x04"
table = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    table.append(c)
def crc_byte(crc, b):
    return table[(crc ^ b) & 0xFF] ^ (crc >> 8)
def passes(at, password):
    flags, = struct.unpack_from("<H", data, at + 6)
    time, = struct.unpack_from("<H", data, at + 10)
    crc, = struct.unpack_from("<I", data, at + 14)
    name, extra = struct.unpack_from("<HH", data, at + 26)
    header = data[at + 30 + name + extra:at + 30 + name + extra + 12]
    if len(header) < 12:
        print("%s: the encryption header at %d is cut short" % (sys.argv[1], at), file=sys.stderr)
        sys.exit(2)
    k0, k1, k2 = 0x12345678, 0x23456789, 0x34567890
    def update(b):
        nonlocal k0, k1, k2
        k0 = crc_byte(k0, b)
        k1 = ((k1 + (k0 & 0xFF)) * 0x08088405 + 1) & 0xFFFFFFFF
        k2 = crc_byte(k2, k1 >> 24)
    for b in password:
        update(b)
    last = 0
    for b in header:
        t = (k2 | 2) & 0xFFFF
        last = b ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(last)
    return last == ((time >> 8) if flags & 8 else (crc >> 24))
at = data.find(SIG)
while at >= 0 and len(data) - at >= 30:
    flags, = struct.unpack_from("<H", data, at + 6)
    if flags & 1:
        sys.exit(1 if any(passes(at, p) for p in passwords) else 0)
    compressed, = struct.unpack_from("<I", data, at + 18)
    name, extra = struct.unpack_from("<HH", data, at + 26)
    following = at + 30 + name + extra + compressed
    if not flags & 8 and compressed != 0xFFFFFFFF and data[following:following + 4] == SIG:
        at = following
    else:
        at = data.find(SIG, at + 4)
print("%s: no encrypted member" % sys.argv[1], file=sys.stderr)
sys.exit(2)
PY
}
remake_until_refused() {
  local file=$1 password=$2 i
  shift 2
  for ((i = 0; i < 30; i++)); do
    "$@" || return 1
    header_check_refuses "$file" "$password" && return 0
    [ $? -eq 1 ] || return 1
  done
  echo "$file: every archive made let \"$password\" through its header check"
  return 1
}
