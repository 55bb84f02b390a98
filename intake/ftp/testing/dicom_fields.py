#!/usr/bin/python3
"""Prints, as JSON, what pydicom reads from a bare implicit little-endian data set.

usage: dicom_fields.py FILE
Keys are "GGGGEEEE" tags with the value as text (lists joined by "\\"), plus
"pixels" (hex of the pixel element's bytes).
"""
import json
import sys

import pydicom
from pydicom.filereader import read_dataset
from pydicom.filebase import DicomFileLike


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    import io
    ds = read_dataset(io.BytesIO(data), is_implicit_VR=True, is_little_endian=True)
    out = {}
    for element in ds:
        key = "%04X%04X" % (element.tag.group, element.tag.element)
        if key == "7FE00010":
            out["pixels"] = bytes(element.value).hex()
            continue
        value = element.value
        if isinstance(value, bytes):
            value = value.decode("latin-1")
        elif isinstance(value, (list, pydicom.multival.MultiValue)):
            value = "\\".join(str(v) for v in value)
        out[key] = str(value) if value is not None else ""
    print(json.dumps(out, sort_keys=True))


if __name__ == "__main__":
    main()
