#!/usr/bin/env python3
"""The stub's linker script: the linker's own default script, with the import
tables placed at the end of the read-only data instead of in a section of
their own.

The image is stored in 512-byte file blocks per section, so every section
ends in padding; one section fewer saves that padding (about half a block
on average). The loader writes the import address table whatever section
holds it, as it does for programs whose tables sit in read-only data.

The linker fills in the header's import directory only for a section named
for the tables, so the second form writes it into the linked program from
the two symbols the script places around the import descriptors, as the
link map gives them.

usage: stub_ld_script.py LINKER SCRIPT
       stub_ld_script.py --patch PROGRAM MAP
"""
import re
import struct
import subprocess
import sys



def patch(program, link_map):
    found = {}
    for line in open(link_map):
        m = re.match(r"\s+0x([0-9a-f]+)\s+(__tarvex_imports_(?:start|end)__) = \.", line)
        if m:
            found[m.group(2)] = int(m.group(1), 16)
    if len(found) != 2:
        sys.exit("stub_ld_script.py: the link map does not place the import descriptors")
    data = bytearray(open(program, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    base = struct.unpack_from("<I", data, pe + 24 + 28)[0]
    start = found["__tarvex_imports_start__"] - base
    size = found["__tarvex_imports_end__"] - found["__tarvex_imports_start__"]
    # Data directory 1, the import table, in the 32-bit optional header.
    struct.pack_into("<II", data, pe + 24 + 96 + 8, start, size)
    open(program, "wb").write(data)


if sys.argv[1] == "--patch":
    patch(sys.argv[2], sys.argv[3])
    sys.exit(0)

linker, output = sys.argv[1], sys.argv[2]
text = subprocess.run([linker, "--verbose"], check=True, capture_output=True, text=True).stdout
script = text.split("=" * 50)[1]
script = script[script.index("\n") + 1:]
script = script[:script.rindex("\n")]

# The import tables' output section, whole.
match = re.search(r"\n  \.idata BLOCK\(__section_alignment__\) :\n  \{\n(.*?)\n  \}\n", script, re.S)
if not match:
    sys.exit("stub_ld_script.py: no .idata section in the default script")
imports = match.group(1)
imports = imports.replace("    KEEP (SORT(*)(.idata$2))", "    __tarvex_imports_start__ = .;\n    KEEP (SORT(*)(.idata$2))")
imports = imports.replace("LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);",
                          "LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);\n    __tarvex_imports_end__ = .;")
if imports.count("__tarvex_imports_") != 2:
    sys.exit("stub_ld_script.py: the import tables are not laid out as expected")
script = script[:match.start()] + "\n" + script[match.end():]

# Into the read-only data, after everything else there, 4-byte aligned.
rdata = re.search(r"(\n  \.rdata BLOCK\(__section_alignment__\) :\n  \{\n.*?)(\n  \}\n)", script, re.S)
if not rdata:
    sys.exit("stub_ld_script.py: no .rdata section in the default script")
script = (script[:rdata.end(1)] + "\n    . = ALIGN(4);\n" + imports + script[rdata.start(2):])
with open(output, "w") as f:
    f.write(script + "\n")
