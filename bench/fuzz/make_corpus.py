#!/usr/bin/python3
"""Makes the fuzz corpus (corpus/*.dcm) from pydicom's sample files: each one cut
down to a few hundred bytes that still hold what the walks and CTN's reader
branch on (the three element encodings, a bare data set, encapsulated pixel
data with and without an offset table, nested sequences of defined and
undefined length, each binary value representation, a deflated data set), and
a whole small 12-bit lossy JPEG frame made with dcmtk's dcmcjpeg for the frame
decoders.

    /usr/bin/python3 bench/fuzz/make_corpus.py [OUT_FOLDER]
"""
import io
import os
import struct
import subprocess
import sys
import tempfile

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.sequence import Sequence
from pydicom.uid import (DeflatedExplicitVRLittleEndian, ExplicitVRBigEndian, ExplicitVRLittleEndian,
                         ImplicitVRLittleEndian)

SAMPLES = '/usr/lib/python3/dist-packages/pydicom/data/test_files'

# What every image seed keeps of its sample: identity and the pixel module.
KEEP = {0x00080016, 0x00080018, 0x00080060, 0x00100010, 0x00100020, 0x0020000D, 0x0020000E, 0x00200013,
        0x00280002, 0x00280004, 0x00280006, 0x00280010, 0x00280011, 0x00280100, 0x00280101, 0x00280102,
        0x00280103, 0x7FE00010}


def sample(name):
    return pydicom.dcmread(os.path.join(SAMPLES, name))


def trimmed(ds, keep=KEEP):
    for tag in [t for t in ds.keys() if int(t) not in keep]:
        del ds[tag]
    return ds


def small_image(ds, rows=2, columns=2):
    """The image cut to rows x columns, its native pixel bytes cut to fit."""
    frame = int(ds.Rows) * int(ds.Columns)
    size = rows * columns * int(ds.SamplesPerPixel) * (int(ds.BitsAllocated) // 8)
    ds.PixelData = ds.PixelData[:size]
    ds.Rows, ds.Columns = rows, columns
    assert frame >= rows * columns
    return ds


def encapsulated_image(ds, fragment_bytes, offset_table):
    """The first frame cut to its first bytes, one fragment, with or without a
    basic offset table."""
    frame = next(generate_pixel_data_frame(ds.PixelData))[:fragment_bytes]
    ds.PixelData = encapsulate([frame], has_bot=offset_table)
    ds['PixelData'].is_undefined_length = True
    ds.Rows, ds.Columns = 2, 2
    return ds


def lossy12_image(path):
    """A 16 x 16 12-bit picture as one whole extended sequential JPEG frame."""
    ds = Dataset()
    ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    ds.SOPInstanceUID = '1.2.3.4.12'
    ds.Modality = 'CT'
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
    ds.Rows, ds.Columns = 16, 16
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = struct.pack('<256H', *[(x * 37 + y * 101 + (x * y) % 13 * 50) % 4096
                                          for y in range(16) for x in range(16)])
    with tempfile.TemporaryDirectory() as folder:
        native, compressed = os.path.join(folder, 'native.dcm'), os.path.join(folder, 'lossy.dcm')
        write(ds, native, ExplicitVRLittleEndian)
        subprocess.run(['dcmcjpeg', '-q', '+ee', '+q', '80', native, compressed], check=True)
        lossy = trimmed(pydicom.dcmread(compressed))
        write(lossy, path, lossy.file_meta.TransferSyntaxUID)


def write(ds, path, syntax, preamble=True):
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    if preamble:
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = ds.get('SOPClassUID', '1.2.840.10008.5.1.4.1.1.7')
        meta.MediaStorageSOPInstanceUID = ds.get('SOPInstanceUID', '1.2.3.4')
        meta.TransferSyntaxUID = syntax
        ds.file_meta = meta
        ds.preamble = b'\0' * 128
        ds.save_as(path, write_like_original=False)
    else:
        ds.file_meta = FileMetaDataset()
        ds.preamble = None
        ds.save_as(path, write_like_original=True)


def binary_values(ds):
    """One element of each binary value representation, of a whole number of
    its unit."""
    ds.add_new(0x00186016, 'UL', 1)                      # Region Flags
    ds.add_new(0x00186020, 'SL', -3)                     # Reference Pixel X0
    ds.add_new(0x0018602C, 'FD', 0.5)                    # Physical Delta X
    ds.add_new(0x00280009, 'AT', 0x00181063)             # Frame Increment Pointer
    ds.add_new(0x00280106, 'SS', -1)                     # Smallest Image Pixel Value
    ds.add_new(0x00660016, 'OF', struct.pack('<2f', 1.0, 2.0))  # Point Coordinates Data
    ds.add_new(0x00700022, 'FL', [1.0, 2.0])             # Graphic Data
    return ds


def film_box():
    """A bare data set as a print peer sends one: a film box with its film
    session referenced in a sequence, whose item holds binary values."""
    ds = Dataset()
    ds.add_new(0x20100010, 'ST', 'STANDARD\\1,1')        # Image Display Format
    ds.add_new(0x20100040, 'CS', 'PORTRAIT')             # Film Orientation
    ds.add_new(0x20100050, 'CS', '8INX10IN')             # Film Size ID
    item = Dataset()
    item.ReferencedSOPClassUID = '1.2.840.10008.5.1.1.1'
    item.ReferencedSOPInstanceUID = '1.2.3.4.5'
    binary_values(item)
    ds.add_new(0x20100500, 'SQ', Sequence([item]))       # Referenced Film Session Sequence
    return ds


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.endswith('.dcm'):
            os.remove(os.path.join(out, old))

    write(binary_values(small_image(trimmed(sample('MR_small.dcm')))), os.path.join(out, 'mr_explicit_little.dcm'),
          ExplicitVRLittleEndian)
    write(binary_values(small_image(trimmed(sample('MR_small_bigendian.dcm')))), os.path.join(out, 'mr_explicit_big.dcm'),
          ExplicitVRBigEndian)
    write(binary_values(small_image(trimmed(sample('MR_small_implicit.dcm')))), os.path.join(out, 'mr_implicit.dcm'),
          ImplicitVRLittleEndian)
    write(small_image(trimmed(sample('MR_small.dcm'))), os.path.join(out, 'mr_deflated.dcm'),
          DeflatedExplicitVRLittleEndian)
    jpeg = sample('JPEG-lossy.dcm')
    write(encapsulated_image(trimmed(jpeg), 64, False), os.path.join(out, 'jpeg_lossy.dcm'),
          jpeg.file_meta.TransferSyntaxUID)
    lossy12_image(os.path.join(out, 'ct_lossy12.dcm'))
    rle = sample('SC_rgb_rle.dcm')
    write(encapsulated_image(trimmed(rle), 80, True), os.path.join(out, 'rgb_rle.dcm'), rle.file_meta.TransferSyntaxUID)
    report = sample('reportsi.dcm')
    keep = {0x00080016, 0x00080018, 0x00080110, 0x0040A040, 0x0040A043, 0x0040A730}
    report = trimmed(report, keep)
    report.ContentSequence = Sequence(list(report.ContentSequence)[:2])
    write(report, os.path.join(out, 'report_sequences.dcm'), ExplicitVRLittleEndian)
    # Private sequences of undefined length nested in implicit VR, as another
    # toolkit wrote them; the one value of odd length made even, so the file is
    # sound and its mutations reach CTN.
    with open(os.path.join(SAMPLES, 'nested_priv_SQ.dcm'), 'rb') as f:
        nested = f.read()
    odd = b'\x01\x00\x02\x00\x09\x00\x00\x00Nested SQ'
    assert nested.count(odd) == 1
    nested = nested.replace(odd, b'\x01\x00\x02\x00\x0a\x00\x00\x00Nested SQ ')
    open(os.path.join(out, 'private_sequences.dcm'), 'wb').write(nested)
    write(film_box(), os.path.join(out, 'film_box_bare.dcm'), ImplicitVRLittleEndian, preamble=False)

    total = 0
    for name in sorted(os.listdir(out)):
        size = os.path.getsize(os.path.join(out, name))
        total += size
        print('%-26s %5d bytes' % (name, size))
    print('%-26s %5d bytes' % ('total', total))


if __name__ == '__main__':
    main()
