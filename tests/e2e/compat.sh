# Inputs for the compat-* scenarios, which make self-extractors from
# archives written by other ZIP tools and compare what the stub unpacks
# under Wine with what unzip unpacks from the same archive.
#   compat_tree DIR    a small tree: nested folders, an empty folder, empty
#                      files, text, noise, names with blanks, files of 32768
#                      and 65536 bytes, and distinct times (odd seconds too)
#   compat_reference NAME [unzip options]
#                      unzips NAME.zip into ref/NAME, as the reference
#   compat_list_test NAME [-P PASSWORD]
#                      tarvex-sfx list and test on NAME.exe agree with unzip
#                      -lv and unzip -t: the same rows (length, method, size,
#                      ratio, date, time, CRC-32, name, in the same order;
#                      times as the DOS times Python's zipfile reads),
#                      both pass; and with one byte of the largest member's
#                      data flipped, both fail, test naming that member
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

compat_list_test() {
  local name=$1 password=
  [ "${2-}" = -P ] && password=$3
  python3 - "$SFX" "$name.exe" "$password" <<'PY'
import json, re, subprocess, sys, zipfile
sfx, exe, password = sys.argv[1:4]
unzip_pw = ['-P', password] if password else []
our_pw = ['--password', password] if password else []
def run(args):
    return subprocess.run(args, capture_output=True, text=True, errors='replace')
common = r'^ *(\d+) +(\S+) +(\d+) +(-?\d+%) +(\S+) +(\S+) +([0-9a-f]{8})'
theirs = [m.groups() for m in re.finditer(common + r'  (.*)$', run(['unzip', '-lv', exe]).stdout, re.M)]
ours = [m.groups()[:7] + m.groups()[9:] for m in
        re.finditer(common + r'   (.)  (\S+) +(.*)$', run([sfx, 'list', exe]).stdout, re.M)]
# The times are the DOS times the program gives the files; unzip shows a
# member's Unix timestamp instead where the archive holds one (they differ
# where odd seconds were rounded up into the next minute).
dos = {i.filename: ('%04d-%02d-%02d' % i.date_time[:3], '%02d:%02d' % i.date_time[3:5])
       for i in zipfile.ZipFile(exe).infolist()}
theirs = [t[:4] + dos[t[7]] + t[6:] for t in theirs]
if not theirs or ours != theirs:
    sys.exit('list and unzip -lv differ:\n%s\n%s' % (ours, theirs))
for args in (['unzip', '-t'] + unzip_pw + [exe], [sfx, 'test', exe] + our_pw):
    r = run(args)
    if r.returncode != 0:
        sys.exit('%s failed on the sound file:\n%s%s' % (args[0], r.stdout, r.stderr))
members = json.loads(run([sfx, 'list', '--json', exe]).stdout)['members']
m = max(members, key=lambda m: m['compressedSize'])
data = bytearray(open(exe, 'rb').read())
at = m['offset'] + 30 + int.from_bytes(data[m['offset'] + 26:m['offset'] + 28], 'little') + \
    int.from_bytes(data[m['offset'] + 28:m['offset'] + 30], 'little')
data[at + (12 if m['encrypted'] else 0) + m['compressedSize'] // 2] ^= 0x40
damaged = exe[:-4] + '-damaged.exe'
open(damaged, 'wb').write(data)
if run(['unzip', '-t'] + unzip_pw + [damaged]).returncode == 0:
    sys.exit('unzip -t passed the damaged copy')
r = run([sfx, 'test', damaged] + our_pw)
if r.returncode != 1 or not r.stderr.startswith('tarvex-sfx test: %s: member "%s": ' % (damaged, m['name'])):
    sys.exit('test on the damaged copy:\n%s%s' % (r.stdout, r.stderr))
PY
}
