#!/usr/bin/python3
"""Writes into FOLDER one DICOM file of each kind whose picture this viewer cannot
show, as a storage server may well receive them:
  jpeg_ls.dcm       JPEG-LS lossless (pydicom's MR sample)
  jpeg_2000.dcm     JPEG 2000 (pydicom's sample)
  deflated.dcm      a deflated data set (CT sample through dcmconv +td)
  broken_jpeg.dcm   baseline JPEG whose frame header claims 16-bit samples
  half_broken.dcm   two baseline JPEG frames, the second one's header broken so
  good_jpeg.dcm     the same two frames, both sound
Every JPEG frame is a 256 x 256 8-bit grey ramp made by dump2dcm and dcmcjpeg.

usage: unshown_pictures.py FOLDER     (exit 0 when every file was written)
"""
import os
import shutil
import subprocess
import sys

SAMPLES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"


def break_frame_headers(path, frames):
    """Sets the sample precision of the start-of-frame header of the given JPEG
    frames (0-based, in file order) to 16, which no baseline decoder takes."""
    data = bytearray(open(path, "rb").read())
    at, found = 0, 0
    while True:
        at = data.find(b"\xff\xc0", at)
        if at < 0:
            break
        if found in frames:
            if data[at + 4] != 8:
                raise RuntimeError("frame %d of %s: precision %d, not 8" % (found, path, data[at + 4]))
            data[at + 4] = 16
        found += 1
        at += 2
    if found <= max(frames):
        raise RuntimeError("%s holds %d JPEG frames" % (path, found))
    open(path, "wb").write(bytes(data))


def ramp_image(path, frames, side=256):
    """A side x side 8-bit monochrome image of `frames` frames by dump2dcm, each a
    ramp from dark at the left to light at the right (a flat frame would come out
    of the JPEG encoder all black)."""
    raw = path + ".raw"
    with open(raw, "wb") as out:
        for frame in range(frames):
            row = bytes((32 + x * 3 // 4 + 8 * frame) % 256 for x in range(side))
            out.write(row * side)
    tags = ["(0002,0010) UI =LittleEndianExplicit", "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7",
            "(0008,0018) UI 1.2.3.53.%d" % frames, "(0020,0013) IS 1", "(0028,0002) US 1",
            "(0028,0004) CS MONOCHROME2", "(0028,0008) IS %d" % frames, "(0028,0010) US %d" % side,
            "(0028,0011) US %d" % side, "(0028,0100) US 8", "(0028,0101) US 8", "(0028,0102) US 7",
            "(0028,0103) US 0", "(7fe0,0010) OB =%s" % raw]
    with open(path + ".dump", "w") as out:
        out.write("\n".join(tags) + "\n")
    subprocess.run(["dump2dcm", "-q", "+te", path + ".dump", path], check=True)
    return path


def jpeg(folder, name, frames):
    source = ramp_image(os.path.join(folder, name + "_native.dcm"), frames)
    path = os.path.join(folder, name + ".dcm")
    subprocess.run(["dcmcjpeg", "-q", "+eb", source, path], check=True)
    return path


def main(folder):
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(SAMPLES, "MR_small_jpeg_ls_lossless.dcm"), os.path.join(folder, "jpeg_ls.dcm"))
    shutil.copy(os.path.join(SAMPLES, "JPEG2000.dcm"), os.path.join(folder, "jpeg_2000.dcm"))
    subprocess.run(["dcmconv", "-q", "+td", os.path.join(SAMPLES, "CT_small.dcm"),
                    os.path.join(folder, "deflated.dcm")], check=True)
    break_frame_headers(jpeg(folder, "broken_jpeg", 1), [0])
    break_frame_headers(jpeg(folder, "half_broken", 2), [1])
    jpeg(folder, "good_jpeg", 2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
