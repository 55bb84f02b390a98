#!/usr/bin/python3
"""Writes COUNT CT images of 512x512 16-bit pixels (explicit VR little endian,
unique UIDs) into FOLDER: the input of the storage benchmark."""
import array
import sys

from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import CTImageStorage, ExplicitVRLittleEndian, generate_uid

folder, count = sys.argv[1], int(sys.argv[2])
pixels = array.array("H", (i % 4096 for i in range(512 * 512)))
if sys.byteorder != "little":
    pixels.byteswap()
study, series = generate_uid(), generate_uid()
for i in range(count):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CTImageStorage
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = CTImageStorage
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.PatientName, ds.PatientID, ds.Modality = "BENCH^CT", "BENCH", "CT"
    ds.InstanceNumber = i + 1
    ds.Rows = ds.Columns = 512
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = pixels.tobytes()  # 16-bit little endian
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(f"{folder}/ct{i:04d}.dcm", write_like_original=False)
