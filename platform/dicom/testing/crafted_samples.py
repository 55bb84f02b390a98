#!/usr/bin/python3
"""Writes DICOM files made from pydicom's sample files by a few byte edits, each
otherwise sound, for the tests that check that every program refuses them (or
reads them as intended) and answers on:

  crafted_samples.py FOLDER     writes the files below into FOLDER, prints their names

  odd-fragment.dcm          JPEG-lossy.dcm, its image fragment one byte longer
  odd-offset-table.dcm      SC_rgb_rle.dcm, a basic offset table of one byte
  sl-2-bigendian.dcm        MR_small_bigendian.dcm with (0018,6020) SL of 2 bytes
  at-6.dcm, sl-6.dcm, of-6.dcm
                            MR_small.dcm with (0028,0009) AT, (0018,6020) SL or
                            (0066,0016) OF of 6 bytes
  syntax-space.dcm          MR_small_implicit.dcm, its transfer syntax UID padded
                            with a space instead of a NUL
  syntax-space-dual.dcm     the same meta information before a data set that reads
                            as one long value in implicit VR, and in explicit VR as
                            pixel data with fragments of one byte
  swapped.dcm, twice.dcm    MR_small.dcm with (0008,0070) and (0008,0080) swapped,
                            or (0008,0070) twice
  item-swapped.dcm          MR_small.dcm with a sequence whose item holds two
                            elements out of order
  item-vr.dcm               MR_small.dcm with a sequence whose item holds
                            (0010,0020) as SH where the dictionary has LO
"""
import os
import struct
import sys

SAMPLES = "/usr/lib/python3/dist-packages/pydicom/data/test_files/"
LONG_VRS = (b"OB", b"OW", b"OF", b"SQ", b"UN", b"UT")


def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as f:
        return bytearray(f.read())


def explicit(group, element, vr, value, big=False):
    order = ">" if big else "<"
    head = struct.pack(order + "HH", group, element) + vr
    if vr in LONG_VRS:
        return head + b"\0\0" + struct.pack(order + "I", len(value)) + value
    return head + struct.pack(order + "H", len(value)) + value


def item(tag_element, length):
    return struct.pack("<HHI", 0xFFFE, tag_element, length)


def find_once(data, needle, start=0):
    at = data.find(needle, start)
    assert at >= 0 and data.find(needle, at + 1) < 0, "sample changed: %r" % needle
    return at


def insert_before(data, needle, new):
    at = find_once(data, needle)
    return data[:at] + new + data[at:]


def encapsulated_items(data):
    """(offset, length) of each item of the top-level encapsulated pixel data."""
    at = find_once(data, b"\xe0\x7f\x10\x00OB\0\0\xff\xff\xff\xff") + 12
    items = []
    while True:
        tag, length = struct.unpack_from("<II", data, at)
        if tag == 0xE0DDFFFE:
            assert at + 8 == len(data), "sample changed: bytes after the pixel data"
            return items
        assert tag == 0xE000FFFE, "sample changed: no item in the pixel data"
        items.append((at, length))
        at += 8 + length


def odd_fragment():
    data = sample("JPEG-lossy.dcm")
    items = encapsulated_items(data)
    assert len(items) == 2 and items[0][1] == 0, "sample changed: one offset table and one fragment expected"
    at, length = items[-1]
    data[at + 8 + length:at + 8 + length] = b"\0"
    struct.pack_into("<I", data, at + 4, length + 1)
    return data


def odd_offset_table():
    data = sample("SC_rgb_rle.dcm")
    at, length = encapsulated_items(data)[0]
    assert length == 0, "sample changed: an empty offset table expected"
    data[at + 8:at + 8] = b"\0"
    struct.pack_into("<I", data, at + 4, 1)
    return data


def meta_syntax_at(data, syntax):
    return find_once(data, b"\x02\x00\x10\x00UI" + struct.pack("<H", len(syntax)) + syntax) + 8


def syntax_space():
    data = sample("MR_small_implicit.dcm")
    at = meta_syntax_at(data, b"1.2.840.10008.1.2\0")
    data[at + 17] = ord(" ")
    return data


def syntax_space_dual():
    meta = syntax_space()
    meta_end = 144 + struct.unpack_from("<I", meta, 140)[0]
    # In explicit VR the first element is (0018,0050) DS of no value, followed by
    # pixel data whose fragments are one byte each; in implicit VR its "DS" and
    # the empty length are a 4-byte length that covers all of those bytes.
    covered = 0x5344
    pixels = (explicit(0x7FE0, 0x0010, b"OB", b"")[:8] + b"\xff\xff\xff\xff" + item(0xE000, 0) +
              item(0xE000, 1) + b"\xff" + item(0xE000, 1) + b"\xd9" + item(0xE0DD, 0))
    filler = covered - len(pixels) - 12
    pixels += explicit(0x7FE1, 0x0010, b"OB", b"\0" * filler)
    assert len(pixels) == covered
    return meta[:meta_end] + struct.pack("<HH", 0x0018, 0x0050) + b"DS\0\0" + pixels


def swapped(twice=False):
    data = sample("MR_small.dcm")
    first = find_once(data, b"\x08\x00\x70\x00LO")
    second = find_once(data, b"\x08\x00\x80\x00LO")
    third = find_once(data, b"\x08\x00\x90\x00PN")
    a, b = data[first:second], data[second:third]
    data[first:third] = a + a + b if twice else b + a
    return data


def item_swapped():
    data = sample("MR_small.dcm")
    elements = explicit(0x0008, 0x1155, b"UI", b"1.3\0") + explicit(0x0008, 0x1150, b"UI", b"1.2\0")
    sequence = (struct.pack("<HH", 0x0008, 0x1140) + b"SQ\0\0" + b"\xff\xff\xff\xff" + item(0xE000, 0xFFFFFFFF) +
                elements + item(0xE00D, 0) + item(0xE0DD, 0))
    return insert_before(data, b"\x10\x00\x10\x00PN", sequence)


def item_vr():
    data = sample("MR_small.dcm")
    sequence = (struct.pack("<HH", 0x0008, 0x1140) + b"SQ\0\0" + b"\xff\xff\xff\xff" + item(0xE000, 0xFFFFFFFF) +
                explicit(0x0010, 0x0020, b"SH", b"X1") + item(0xE00D, 0) + item(0xE0DD, 0))
    return insert_before(data, b"\x10\x00\x10\x00PN", sequence)


def crafted():
    little = sample("MR_small.dcm")
    return {
        "odd-fragment.dcm": odd_fragment(),
        "odd-offset-table.dcm": odd_offset_table(),
        "sl-2-bigendian.dcm": insert_before(sample("MR_small_bigendian.dcm"), b"\x00\x20\x00\x0dUI",
                                            explicit(0x0018, 0x6020, b"SL", b"\0\1", big=True)),
        "at-6.dcm": insert_before(little, b"\x28\x00\x10\x00US",
                                  explicit(0x0028, 0x0009, b"AT", b"\x18\x00\x63\x10\x00\x00")),
        "sl-6.dcm": insert_before(little, b"\x20\x00\x0d\x00UI", explicit(0x0018, 0x6020, b"SL", b"\1\0\0\0\2\0")),
        "of-6.dcm": insert_before(little, b"\xe0\x7f\x10\x00OW", explicit(0x0066, 0x0016, b"OF", b"\0\0\x80\x3f\0\0")),
        "syntax-space.dcm": syntax_space(),
        "syntax-space-dual.dcm": syntax_space_dual(),
        "swapped.dcm": swapped(),
        "twice.dcm": swapped(twice=True),
        "item-swapped.dcm": item_swapped(),
        "item-vr.dcm": item_vr(),
    }


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in crafted().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name)


if __name__ == "__main__":
    main()
