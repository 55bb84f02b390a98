#!/usr/bin/python3
"""Writes the tool palette's demo files under a workstation program folder:
data/perset_wl_CT.wl (window/level presets of the device CT), data/CT_layout.dat
(screen layouts 1x1, 1x2, 2x2, 3x3) and colour tables in data/palettes/.

usage: make_palette_demo.py PROGRAM_FOLDER
"""
import os
import struct
import sys

PRESETS = [("CT", "400", "40"), ("肺窗", "1500", "-600"), ("骨窗", "2000", "400"), ("脑窗", "80", "35")]
LAYOUTS = [(1, 1), (1, 2), (2, 2), (3, 3)]


def text_record(code, text):
    data = text.encode("gbk")
    return struct.pack("<iiii", code, len(data), 1, 0) + data


def long_record(code, value):
    return struct.pack("<iiii", code, 4, 2, 0) + struct.pack("<i", value)


def palette(name, entries):
    body = bytearray(842)
    for i, (r, g, b) in enumerate(entries):
        struct.pack_into("BBB", body, 74 + 3 * i, r, g, b)
    encoded = name.encode("gbk")[:34]
    body[39:39 + len(encoded)] = encoded
    body[39 + len(encoded)] = 0
    return bytes(body)


def tables():
    hot = [(min(255, 3 * i), max(0, min(255, 3 * i - 255)), max(0, 3 * i - 510)) for i in range(256)]
    rainbow = []
    for i in range(256):
        h = i / 256.0 * 5
        k = int(h)
        f = h - k
        rainbow.append([(0, int(255 * f), 255), (0, 255, int(255 * (1 - f))), (int(255 * f), 255, 0),
                        (255, int(255 * (1 - f)), 0), (255, 0, int(255 * f))][k])
    grey = [(i, i, i) for i in range(256)]
    return {"hot.pal": palette("热金属", hot), "rainbow.pal": palette("彩虹", rainbow),
            "grey.pal": palette("灰度", grey)}


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    data = os.path.join(sys.argv[1], "data")
    os.makedirs(os.path.join(data, "palettes"), exist_ok=True)
    write(os.path.join(data, "perset_wl_CT.wl"),
          b"".join(text_record(1320, n) + text_record(1321, w) + text_record(1322, l) for n, w, l in PRESETS))
    write(os.path.join(data, "CT_layout.dat"),
          b"".join(long_record(1300, r) + long_record(1301, c) for r, c in LAYOUTS))
    for name, body in tables().items():
        write(os.path.join(data, "palettes", name), body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
