#!/usr/bin/python3
"""Writes the .pal fixtures of the colour-table tests into the folder given.

Layout: 39 bytes not read, the GBK name from byte 39 (zero-ended), 256 RGB
triples from byte 74 (the last four name bytes overlap the first entries).
"""
import os
import struct
import sys


def palette(name_gbk, entries, size=842, head=b"\x11" * 39):
    body = bytearray(max(size, 842))
    body[0:39] = head
    for i, (r, g, b) in enumerate(entries):
        struct.pack_into("BBB", body, 74 + 3 * i, r, g, b)
    name = name_gbk[:39]
    body[39:39 + len(name)] = name
    if len(name) < 39:
        body[39 + len(name)] = 0
    return bytes(body[:size])


def main(folder):
    hot = [(i, 255 - i, i // 2) for i in range(256)]
    files = {
        "Hot.pal": palette(b"Hot", hot),
        # 34 bytes of name and its zero leave the entries whole.
        "long34.PAL": palette(b"A" * 34, hot),
        # 19 GBK characters (38 bytes) then the lead byte of a 20th at byte 77,
        # whose trail byte 78 lies outside the name field.
        "gbk.pal": palette("彩色表格测试调色板名称很长的一个伪彩表".encode("gbk") + "色".encode("gbk"), []),
        "short.pal": palette(b"Short", hot, size=841),
    }
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
