#!/usr/bin/env python3
"""Packs the message catalogue and the password dialog template.

Usage: generate.py OUT.cpp [--dump-catalogue FILE] [--dump-password FILE]

The unpacked catalogue is the 60 NUL-terminated texts of messages.py, index
0 first, followed at once by the main dialog template.  It and the password
dialog template are packed as raw deflate streams (no zlib or gzip wrapper)
and written to OUT.cpp as byte arrays with the 61-entry offset table (16-bit
offsets: the block is smaller than 64 KiB).

The build fails (exit status 1) when the catalogue does not fit its block,
when a text is not plain 7-bit ASCII, or when no packing can be found whose
bytes are free of the ZIP record signatures and the configuration record's
signature: the stub's image must never hold one of those whole, or a
scanner looking for the archive in the file would find the stub instead.
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import messages  # noqa: E402

MESSAGE_COUNT = 60
CATALOGUE_BLOCK = 5619
CATALOGUE_LIMIT = CATALOGUE_BLOCK - 2      # the last two bytes are guard bytes
MAIN_TEMPLATE_COPY = 1024                  # the run driver copies this much
PASSWORD_TEMPLATE_BLOCK = 600

FORBIDDEN = [
    b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00",
    b"KQV\x01sfx\x02",
]


class GenerateError(Exception):
    pass


def utf16z(text):
    return (text + "\0").encode("utf-16-le")


def class_field(name):
    atom = messages.PREDEFINED_CLASSES.get(name)
    if atom is not None:
        return struct.pack("<HH", 0xFFFF, atom)
    return utf16z(name)


def build_template(dialog):
    """A classic in-memory dialog template (DLGTEMPLATE + DLGITEMTEMPLATEs)."""
    controls = dialog["controls"]
    x, y, cx, cy = dialog["rect"]
    point_size, typeface = dialog["font"]
    out = bytearray(struct.pack("<IIHhhhh", dialog["style"], 0, len(controls), x, y, cx, cy))
    out += struct.pack("<H", 0)            # no menu
    out += struct.pack("<H", 0)            # the default dialog class
    out += utf16z(dialog["title"])
    out += struct.pack("<H", point_size) + utf16z(typeface)
    for ident, cls, style, x, y, cx, cy, text in controls:
        while len(out) % 4:                # items start on a DWORD boundary
            out += b"\0"
        style |= messages.WS_CHILD | messages.WS_VISIBLE
        out += struct.pack("<IIhhhhH", style, 0, x, y, cx, cy, ident)
        out += class_field(cls)
        out += utf16z(text)
        out += struct.pack("<H", 0)        # no creation data
    return bytes(out)


def build_texts():
    if len(messages.MESSAGES) != MESSAGE_COUNT:
        raise GenerateError("the catalogue needs %d messages, not %d"
                            % (MESSAGE_COUNT, len(messages.MESSAGES)))
    offsets = []
    texts = bytearray()
    for index, text in enumerate(messages.MESSAGES):
        for ch in text:
            if ord(ch) > 0x7E or (ord(ch) < 0x20 and ch != "\n"):
                raise GenerateError("message %d holds a character that is not plain "
                                    "7-bit text: %r" % (index, ch))
        offsets.append(len(texts))
        texts += text.encode("ascii") + b"\0"
    offsets.append(len(texts))             # the last entry: the main dialog template
    return offsets, bytes(texts)


def signature_risk(data):
    """The first forbidden pattern the bytes hold, including one that could
    form across the array's edges with whatever the linker puts beside it."""
    for sig in FORBIDDEN:
        if sig in data:
            return sig
        for cut in range(1, len(sig)):
            if data.startswith(sig[cut:]) or data.endswith(sig[:cut]):
                return sig
    return None


def raw_deflate(data, level, mem_level, strategy):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    return packer.compress(data) + packer.flush()


def raw_inflate(packed):
    unpacker = zlib.decompressobj(-15)
    out = unpacker.decompress(packed) + unpacker.flush()
    if not unpacker.eof or unpacker.unused_data:
        raise GenerateError("a packed stream does not end with its final block")
    return out


STRATEGIES = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_RLE,
              zlib.Z_HUFFMAN_ONLY, zlib.Z_FIXED]


def pack(data, what):
    """The smallest raw deflate stream of data that holds no forbidden
    pattern; the same input always gives the same choice."""
    best = None
    for strategy in STRATEGIES:
        for level in range(9, 0, -1):
            for mem_level in range(9, 0, -1):
                packed = raw_deflate(data, level, mem_level, strategy)
                if signature_risk(packed):
                    continue
                if best is None or len(packed) < len(best):
                    best = packed
    if best is None:
        raise GenerateError("every packing of the %s holds a ZIP or record signature" % what)
    if raw_inflate(best) != data:
        raise GenerateError("the packed %s does not unpack to its input" % what)
    return best


def c_bytes(data, indent="    ", per_line=16):
    lines = []
    for start in range(0, len(data), per_line):
        chunk = data[start:start + per_line]
        lines.append(indent + ", ".join("0x%02x" % b for b in chunk) + ",")
    return "\n".join(lines)


def render(offsets, packed_catalogue, catalogue_size, packed_password, password_size):
    table = ",\n".join("    %d" % value for value in offsets)
    return """// Generated by startup/catalogue/generate.py from messages.py; do not edit.
#include "startup/catalogue/catalogue.h"

const uint16_t kCatalogueOffsets[CATALOGUE_ENTRIES] = {
%s
};

const uint32_t kUnpackedCatalogueSize = %d;
const uint8_t kPackedCatalogue[] = {
%s
};
const uint32_t kPackedCatalogueSize = sizeof(kPackedCatalogue);

const uint32_t kPasswordTemplateSize = %d;
const uint8_t kPackedPasswordTemplate[] = {
%s
};
const uint32_t kPackedPasswordTemplateSize = sizeof(kPackedPasswordTemplate);
""" % (table, catalogue_size, c_bytes(packed_catalogue), password_size, c_bytes(packed_password))


def generate():
    offsets, texts = build_texts()
    main_template = build_template(messages.MAIN_DIALOG)
    catalogue = texts + main_template
    if len(catalogue) > CATALOGUE_LIMIT:
        raise GenerateError("the unpacked catalogue takes %d bytes; its block holds %d"
                            % (len(catalogue), CATALOGUE_LIMIT))
    if offsets[-1] + MAIN_TEMPLATE_COPY > CATALOGUE_BLOCK:
        raise GenerateError("the main dialog template starts at %d; the %d-byte copy "
                            "taken from there would leave the %d-byte block"
                            % (offsets[-1], MAIN_TEMPLATE_COPY, CATALOGUE_BLOCK))
    if len(main_template) > MAIN_TEMPLATE_COPY:
        raise GenerateError("the main dialog template is longer than its copy")
    password_template = build_template(messages.PASSWORD_DIALOG)
    if len(password_template) > PASSWORD_TEMPLATE_BLOCK:
        raise GenerateError("the password template does not fit its block")

    table_bytes = struct.pack("<%dH" % len(offsets), *offsets)
    if signature_risk(table_bytes):
        raise GenerateError("the offset table holds a ZIP or record signature")

    packed_catalogue = pack(catalogue, "catalogue")
    packed_password = pack(password_template, "password template")
    return {
        "source": render(offsets, packed_catalogue, len(catalogue),
                         packed_password, len(password_template)),
        "catalogue": catalogue,
        "password": password_template,
    }


def write_if_changed(path, data):
    mode = "b" if isinstance(data, bytes) else ""
    try:
        with open(path, "r" + mode) as f:
            if f.read() == data:
                return
    except OSError:
        pass
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    temp = path + ".tmp"
    with open(temp, "w" + mode) as f:
        f.write(data)
    os.replace(temp, path)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: generate.py OUT.cpp [--dump-catalogue FILE] "
                         "[--dump-password FILE]\n")
        return 2
    try:
        result = generate()
    except GenerateError as error:
        sys.stderr.write("generate.py: %s\n" % error)
        return 1
    write_if_changed(argv[1], result["source"])
    rest = argv[2:]
    while rest:
        if len(rest) < 2 or rest[0] not in ("--dump-catalogue", "--dump-password"):
            sys.stderr.write("generate.py: unknown argument %s\n" % rest[0])
            return 2
        write_if_changed(rest[1], result["catalogue" if rest[0] == "--dump-catalogue"
                                         else "password"])
        rest = rest[2:]
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
