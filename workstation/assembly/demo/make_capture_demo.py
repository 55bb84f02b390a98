#!/usr/bin/python3
"""Makes the capture tab usable without a camera: the simulated frame grabber
Pewterly.so and the frame codec libraries (linked from the build's program
folder: every compression a series can be saved with, and every one the view
control reads, must find its library), the grabber's settings Pewterly.INI and a
capture_data.config with one configuration for CT (and one for XRA, the DSA
panel), all in the workstation's program folder. Existing files are kept.

usage: make_capture_demo.py PROGRAM_FOLDER BIN_FOLDER [WIDTH HEIGHT]
"""
import os
import struct
import sys

# Name, device library, UID root, SOP class, performer, settings suffix.
CONFIGS = [
    ("CT capture", "Pewterly", "1.2.826.0.1.3680043.2.1125", "1.2.840.10008.5.1.4.1.1.2", "performer", "ct"),
    ("DSA", "Pewterly", "1.2.826.0.1.3680043.2.1125", "1.2.840.10008.5.1.4.1.1.12.1", "dsa", "xra"),
]

# The simulated frame grabber; the lossy encoders of saved series (8 and 12 bits);
# the lossless JPEG and RLE decoders of the view control.
LIBRARIES = ["Pewterly.so", "Marrowin08.so", "Marrowin12.so", "Tallowin.so", "Cindrel.so"]


def write_new(path, data):
    if os.path.exists(path):
        return
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    if len(sys.argv) not in (3, 5):
        sys.stderr.write(__doc__)
        sys.exit(2)
    folder, bin_folder = sys.argv[1:3]
    width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (768, 576)
    os.makedirs(folder, exist_ok=True)
    for library in LIBRARIES:
        link = os.path.join(folder, library)
        if not os.path.lexists(link):
            os.symlink(os.path.join(os.path.abspath(bin_folder), library), link)
    write_new(os.path.join(folder, "Pewterly.INI"),
              ("[DEVICE]\r\nWidth=%d\r\nHeight=%d\r\nBits=8\r\nCapacity=16\r\nRate=0\r\n" % (width, height)).encode())
    write_new(os.path.join(folder, "capture_data.config"),
              b"".join(struct.pack("128s384s128s256s256s128s", *[f.encode("gbk") for f in c]) for c in CONFIGS))


main()
