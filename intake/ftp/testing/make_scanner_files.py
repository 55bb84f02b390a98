#!/usr/bin/python3
"""Writes scanner files of the three formats the FTP control converts.

usage: make_scanner_files.py OUTPUT_FOLDER
Every file's pixel words are (row * 7 + column * 3 + seed) masked to the bits
stored, so a reader can recompute them.
"""
import os
import struct
import sys


def words(rows, cols, seed, bits):
    mask = (1 << bits) - 1
    return [((r * 7 + c * 3 + seed) & mask) for r in range(rows) for c in range(cols)]


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


def mr16p(path, rows, cols, bits, date, study, series, image, name=b"ZHANG^SAN", age=b"045Y",
          sex=b"M", cut=0):
    head = bytearray(1024)
    put(head, 12, struct.pack(">iii", cols, rows, bits))
    put(head, 24, name + b"\0")
    put(head, 44, struct.pack(">i", study))
    put(head, 48, age[:3] + b"\0")
    put(head, 52, sex + b"\0")
    put(head, 130, date + b"\0")
    put(head, 148, struct.pack(">i", series))
    put(head, 164, struct.pack(">i", image))
    body = struct.pack(">%dH" % (rows * cols), *words(rows, cols, image, bits))
    data = bytes(head) + body
    with open(path, "wb") as f:
        f.write(data[:len(data) - cut] if cut else data)


def p8(path, matrix, patient, cut=0, spacing=(0.9765625, 1.25)):
    head = bytearray(6144)
    put(head, 0, struct.pack(">iii", 1998, 7, 15))
    put(head, 36, struct.pack(">iii", 9, 5, 30))
    put(head, 3323, patient.ljust(40, b" ")[:40])
    put(head, 5000, struct.pack(">dd", *spacing))
    put(head, 5546, b"  3")
    put(head, 5700, b"%3d" % matrix)
    put(head, 5723, b" 12")
    put(head, 5734, b"500.0  ")
    put(head, 5746, b"20.0 ")
    put(head, 5794, b"5.0    ")
    put(head, 5806, b"-12.5  ")
    put(head, 5878, b"100.0  ")
    put(head, 5943, b" 4")
    body = struct.pack(">%dH" % (matrix * matrix), *words(matrix, matrix, 5, 12))
    data = bytes(head) + body
    with open(path, "wb") as f:
        f.write(data[:len(data) - cut] if cut else data)


def interfile(path, data_name, keys, rows, cols, offset=0, seed=9):
    lines = ["!INTERFILE :=", "!name of data file := " + data_name] + keys
    with open(path, "w", newline="") as f:
        for line in lines:
            f.write(line + "\r\n")
    pixels = bytes(words(rows, cols, seed, 8))
    with open(os.path.join(os.path.dirname(path), data_name), "wb") as f:
        f.write(b"\xAA" * offset + pixels)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    mr16p(os.path.join(out, "a12.16p"), 4, 3, 12, b"99/12/31 23:59", 123, 2, 7)
    mr16p(os.path.join(out, "a8.16p"), 3, 3, 8, b"05/01/02 08:00", 124, 1, 1)
    mr16p(os.path.join(out, "nodate.16p"), 2, 2, 12, b"05-01-02 08:00", 125, 1, 1)
    mr16p(os.path.join(out, "short.16p"), 4, 3, 12, b"99/12/31 23:59", 126, 1, 1, cut=3)
    mr16p(os.path.join(out, "huge.16p"), 5000, 3, 12, b"99/12/31 23:59", 127, 1, 1, cut=5000 * 3 * 2 - 10)
    p8(os.path.join(out, "slash.p8"), 4, b"WANG^WU F/063" + b" " * 14 + b"4711")
    p8(os.path.join(out, "noslash.p8"), 3, b"LI^SI PATIENT TEXT WITHOUT A SEPARATOR!!")
    p8(os.path.join(out, "short.p8"), 4, b"WANG^WU F/063", cut=1)
    for name, spacing in (("nan", (float("nan"), 1.0)), ("inf", (1.0, float("inf"))), ("huge", (1e308, 1e308)),
                          ("negative", (-0.5, 0.5)), ("zero", (0.0, 0.0)), ("tiny", (1e-9, 1.0))):
        p8(os.path.join(out, "spacing-%s.p8" % name), 4, b"WANG^WU F/063", spacing=spacing)
    interfile(os.path.join(out, "unknown.hdr"), "scan01.img",
              ["patient name := CHEN^LIU", "patient sex := Unknown", "!patient ID := P-0042",
               "!study ID := S7", "!image number := 3", "study date := 2005:01:02",
               "study time := 08:09:10", "!matrix size [1] := 5", "!matrix size [2] := 3",
               "!data offset in bytes := 16"], 3, 5, offset=16)
    interfile(os.path.join(out, "nomatrix.hdr"), "scan02.img",
              ["patient name := ZHAO", "patient sex := F", "!patient ID := 0042",
               "study date := 2006:11:12", "study time := 13:14:15"], 8, 8)
    # A header whose matrix lines come last, before its end line: the one a
    # server cuts in the tests.
    interfile(os.path.join(out, "matrix.hdr"), "scan03.img",
              ["patient name := SUN^QI", "patient sex := M", "!patient ID := 77",
               "study date := 2007:03:04", "study time := 05:06:07", "!data offset in bytes := 0",
               "!matrix size [1] := 20", "!matrix size [2] := 30", "!END OF INTERFILE :="], 30, 20, seed=3)
    with open(os.path.join(out, "nodata.hdr"), "w") as f:
        f.write("!name of data file := missing.img\r\n!patient ID := 1\r\n")
    with open(os.path.join(out, "escape.hdr"), "w") as f:
        f.write("!name of data file := ../escape.img\r\n!patient ID := 1\r\n")


if __name__ == "__main__":
    main()
