#!/usr/bin/python3
"""Writes a parameter file the way the message link lays it out, for byte
comparisons: each argument is T:code:text (a GBK text record, the text turned
into GBK by iconv) or L:code:value (an int32 record).

usage: make_param_fixture.py OUT RECORD...
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "testing"))
from link_wire import gbk  # noqa: E402


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = bytearray()
    for arg in sys.argv[2:]:
        kind, code, value = arg.split(":", 2)
        if kind == "T":
            data = gbk(value)
            out += struct.pack("<iiii", int(code), len(data), 1, 0) + data
        else:
            out += struct.pack("<iiii", int(code), 4, 2, 0) + struct.pack("<i", int(value))
    with open(sys.argv[1], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
