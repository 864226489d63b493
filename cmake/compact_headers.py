"""Moves the stub's PE headers up against its DOS header.

The linker puts a 64-byte DOS program between the DOS header and the PE
headers, which pushes the section table past the first 512-byte block of
the file: the headers then take two blocks. Without that DOS program they
fit in one, with room left for the section header make adds, and the file
is one block smaller. Windows never runs the DOS program of a GUI program.

Usage: compact_headers.py STUB.exe (rewritten in place; a file already
compact, or one whose headers would not fit one block less, is left alone).
"""
import struct
import sys

SECTION_HEADER = 40


def checksum(data, field):
    """The PE checksum: 16-bit one's-complement sum of the file with the
    checksum field taken as zero, plus the file's length."""
    total = 0
    padded = bytes(data) + (b"\0" if len(data) % 2 else b"")
    for i in range(0, len(padded), 2):
        if i in (field, field + 2):
            continue
        total += padded[i] | padded[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(path):
    data = bytearray(open(path, "rb").read())
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    if lfanew <= 0x40:
        return
    sections = struct.unpack_from("<H", data, lfanew + 6)[0]
    optional_size = struct.unpack_from("<H", data, lfanew + 20)[0]
    optional = lfanew + 24
    file_alignment = struct.unpack_from("<I", data, optional + 36)[0]
    headers_size = struct.unpack_from("<I", data, optional + 60)[0]
    headers_end = optional + optional_size + SECTION_HEADER * sections

    new_lfanew = 0x40
    # Room for one more section header: make appends the payload's.
    needed = new_lfanew + 24 + optional_size + SECTION_HEADER * (sections + 1)
    new_size = (needed + file_alignment - 1) // file_alignment * file_alignment
    if new_size >= headers_size:
        return
    shift = headers_size - new_size

    out = bytearray(new_size)
    out[0:0x40] = data[0:0x40]
    struct.pack_into("<I", out, 0x3C, new_lfanew)
    out[new_lfanew:new_lfanew + headers_end - lfanew] = data[lfanew:headers_end]
    new_optional = new_lfanew + 24
    struct.pack_into("<I", out, new_optional + 60, new_size)
    table = new_optional + optional_size
    for i in range(sections):
        at = table + SECTION_HEADER * i + 20  # PointerToRawData
        raw = struct.unpack_from("<I", out, at)[0]
        if raw:
            struct.pack_into("<I", out, at, raw - shift)
    out += data[headers_size:]
    field = new_optional + 64
    if struct.unpack_from("<I", out, field)[0]:
        struct.pack_into("<I", out, field, checksum(out, field))
    open(path, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv[1])
