#!/usr/bin/env python3
"""Writes trawl_empty.dbf: the empty keyword table that the table creator
must write, built here from the file layout alone so that the golden file
does not come from the code it checks.

Five character fields of width 12 (FILENAME, KEY_1 to KEY_4), no records,
dated 14 July 1995, the date create_test.cpp gives the test console.

The file is written beside this script.
"""

import os
import struct

FIELDS = ["FILENAME", "KEY_1", "KEY_2", "KEY_3", "KEY_4"]
WIDTH = 12
YEAR, MONTH, DAY = 1995, 7, 14

header = struct.pack(
    "<BBBBIHH20x",
    3,                          # dBASE III, no memo field
    (YEAR - 1900) & 0xFF, MONTH, DAY,
    0,                          # record count
    32 * len(FIELDS) + 33,      # header length: up to and with the 0x0D
    1 + WIDTH * len(FIELDS),    # record length, deletion flag included
)
descriptors = b"".join(
    struct.pack("<11sc4xBB14x", name.encode("ascii"), b"C", WIDTH, 0) for name in FIELDS
)
trailer = b"\x0d" + b"\x1a" * 5

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "trawl_empty.dbf"), "wb") as out:
    out.write(header + descriptors + trailer)
