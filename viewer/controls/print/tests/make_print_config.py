#!/usr/bin/python3
"""Print configuration files written with python struct: the file a scripted run
of the settings dialog must save, and hostile files for the loader.
usage: make_print_config.py FOLDER"""
import os
import struct
import sys

folder = sys.argv[1]


def record(name, col, row):
    return struct.pack("<40sii", name, col, row)


def write(name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# The scripted dialog run: film printer, two layouts, "104abc" as port.
write("expected_saved.cfg",
      struct.pack("<Ii48s48s9i", 0x80000000, 2, b"PRINT_SCP", b"127.0.0.1", 104, 2, 1, 1, 2, 1, 6, 0, 1) + bytes(64)
      + record("两行三列".encode("gbk"), 2, 1) + record(b"1x1", 0, 0))

good = struct.pack("<Ii48s48s9i", 0, 3, b"T", b"H", 11112, 1, 1, 0, 0, 0, 0, 0, 0) + bytes(64)
# count says 0x7FFFFFFF, two records and half a third follow.
write("huge_count.cfg", struct.pack("<Ii", 0, 0x7FFFFFFF) + good[8:]
      + record(b"A", 0, 0) + record(b"B", 1, 1) + b"C" * 20)
# No NUL anywhere in the texts.
write("no_nul.cfg", struct.pack("<Ii", 0, 1) + b"T" * 48 + b"H" * 48 + good[104:] + b"N" * 40 + struct.pack("<ii", 3, 3))
# Indexes outside their lists.
write("index99.cfg", struct.pack("<Ii48s48s9i", 0, 2, b"T", b"H", 70000, 99, -1, 4, 3, 2, 8, -5, 99) + bytes(64)
      + record(b"bad", 99, -3) + record(b"ok", 15, 15))
write("short.cfg", bytes(10))
write("empty.cfg", b"")
