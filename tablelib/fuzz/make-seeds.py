#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/.

table_fuzz seeds are table images: the keyword table with a few records,
one with a memo field and a deleted record, and one with 130 descriptors.
create_fuzz seeds are field definitions as the target reads them: a first
byte (0xFF asks for 129 fields), then per field a name length, the name, the
type letter, the width and the decimals.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def table(fields, records, version=3):
    header_length = 32 * len(fields) + 33
    record_length = 1 + sum(w for _, _, w, _ in fields)
    out = struct.pack("<BBBBIHH20x", version, 126, 12, 22, len(records), header_length,
                      record_length)
    for name, type_, width, decimals in fields:
        out += name.encode().ljust(11, b"\0") + type_.encode() + bytes(4)
        out += bytes([width, decimals]) + bytes(14)
    out += b"\r"
    for record in records:
        out += record.encode("latin-1").ljust(record_length)[:record_length]
    return out + b"\x1a"


def definitions(fields, first=0):
    out = bytes([first])
    for name, type_, width, decimals in fields:
        out += bytes([len(name)]) + name.encode() + type_.encode() + bytes([width, decimals])
    return out


keyword = [(n, "C", 12, 0) for n in ("FILENAME", "KEY_1", "KEY_2", "KEY_3", "KEY_4")]
mixed = [("NAME", "C", 20, 0), ("PRICE", "N", 10, 2), ("BORN", "D", 8, 0),
         ("OK", "L", 1, 0), ("NOTES", "M", 10, 0)]
seeds = {
    "table_fuzz/keyword.dbf": table(keyword, [" A.TXT       cats        dogs",
                                              "*B.TXT       cats",
                                              " C.TXT       \x1b[2J"]),
    "table_fuzz/mixed.dbf": table(mixed, [" Ann                    12.5019700101T0000000001"],
                                  version=0x83),
    "table_fuzz/wide.dbf": table([("F%d" % i, "C", 1, 0) for i in range(1, 131)], [" " * 131]),
    "create_fuzz/keyword": definitions(keyword),
    "create_fuzz/mixed": definitions(mixed),
    "create_fuzz/too_many": definitions(keyword, first=0xFF),
}
for name, data in seeds.items():
    path = os.path.join(here, "corpus", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
