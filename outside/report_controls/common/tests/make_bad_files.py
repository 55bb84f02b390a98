#!/usr/bin/python3
"""Damaged copies of a good file of the report controls' encoding.

    make_bad_files.py GOOD_FILE OUT_FOLDER

Writes one file per kind of damage into OUT_FOLDER, named after the damage:
truncated (header length kept), cut-N (body cut and the length made to match,
so the body's own reading must notice), wrong-kind, wrong-version, bad-magic,
huge-count (first body word 0xFFFFFFF0), trailing (bytes after the last value),
short-header. Every one must be refused by the reader of the good file's kind.
"""
import os
import struct
import sys


def main():
    good_path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    data = open(good_path, "rb").read()
    header, body = data[:16], data[16:]
    magic, kind, version, flags, length = struct.unpack("<4s4sHHI", header)
    assert magic == b"RCTF" and length == len(body), "not a good file"

    def put(name, content):
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)

    def with_body(new_body, new_kind=kind, new_version=version):
        return struct.pack("<4s4sHHI", magic, new_kind, new_version, flags, len(new_body)) + new_body

    put("truncated", data[: 16 + len(body) // 2])
    for cut in sorted({len(body) // 4, len(body) // 2, 3 * len(body) // 4, len(body) - 1}):
        if 0 < cut < len(body):
            put("cut-%d" % cut, with_body(body[:cut]))
    other = b"RECD" if kind != b"RECD" else b"FORM"
    put("wrong-kind", with_body(body, new_kind=other))
    put("wrong-version", with_body(body, new_version=99))
    put("bad-magic", b"XXXX" + data[4:])
    if len(body) >= 4:
        put("huge-count", with_body(struct.pack("<I", 0xFFFFFFF0) + body[4:]))
    put("trailing", with_body(body + b"\x00\x01\x02"))
    put("short-header", data[:10])


if __name__ == "__main__":
    main()
