#!/usr/bin/python3
"""Writes the study information record the test expects, built independently of
the code under test: offsets and widths from the record's published layout, GBK
from Python's own codec, cuts made character by character."""
import sys

LAYOUT = {1000: (0, 65), 1001: (65, 24), 1002: (89, 4), 1005: (137, 200),
          1006: (337, 80), 1014: (819, 4096), 1018: (9171, 80)}
MODALITY = (9251, 20)

def put(block, offset, width, text):
    data = b""
    for ch in text:
        encoded = ch.encode("gbk")
        if len(data) + len(encoded) > width - 1:
            break
        data += encoded
    block[offset:offset + width] = data + bytes(width - len(data))

values = [line.rstrip("\n").split("\t", 1) for line in open(sys.argv[1], encoding="utf-8")]
block = bytearray(9280)
for code, text in values:
    if code == "modality":
        put(block, *MODALITY, text)
    else:
        put(block, *LAYOUT[int(code)], text)
open(sys.argv[2], "wb").write(block)
