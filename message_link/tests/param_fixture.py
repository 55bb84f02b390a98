#!/usr/bin/python3
"""Writes reference parameter files for the tests, independently of the project's
code: records {int32 command, length, type, 0} little-endian, then the data; text
in GBK, converted by iconv.

usage: param_fixture.py CASE OUTPUT
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "testing"))
from link_wire import gbk  # noqa: E402


def text_record(command, text):
    data = gbk(text)
    return struct.pack("<iiii", command, len(data), 1, 0) + data


def long_record(command, value):
    return struct.pack("<iiii", command, 4, 2, 0) + struct.pack("<i", value)


def double_record(command, value):
    return struct.pack("<iiii", command, 8, 3, 0) + struct.pack("<d", value)


CASES = {
    # A preset named CT with width 400 and level 40, then one with a Chinese name.
    "preset": lambda: (text_record(1320, "CT") + text_record(1321, "400") + text_record(1322, "40")
                       + text_record(1320, "胸部纵隔") + text_record(1321, "350") + text_record(1322, "-50")),
    # The layouts 1x1 and 2x3.
    "layout": lambda: (long_record(1300, 1) + long_record(1301, 1) + long_record(1300, 2) + long_record(1301, 3)),
    # Every type, an empty text and extreme values.
    "mixed": lambda: (text_record(7, "") + long_record(8, -2147483648) + double_record(9, -0.125)
                      + text_record(10, "报告::x") + double_record(11, 1e300)),
}

if __name__ == "__main__":
    with open(sys.argv[2], "wb") as out:
        out.write(CASES[sys.argv[1]]())
