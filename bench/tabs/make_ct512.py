#!/usr/bin/python3
"""Writes COUNT 512 x 512 CT images of one study (two series) into FOLDER, made from
pydicom's CT_small with a new pixel matrix (a gradient with a disc), new UIDs and
instance numbers 1..COUNT.  usage: make_ct512.py FOLDER COUNT"""
import os
import sys

import numpy
import pydicom
from pydicom.data import get_testdata_file

folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
source = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
y, x = numpy.mgrid[0:512, 0:512]
study = "1.2.826.0.1.3680043.96"
for i in range(1, count + 1):
    pixels = ((x + y + 4 * i) % 1024 - 512 + 600 * (((x - 256) ** 2 + (y - 256) ** 2) < (100 + i % 50) ** 2))
    source.Rows, source.Columns = 512, 512
    source.BitsAllocated, source.BitsStored, source.HighBit, source.PixelRepresentation = 16, 16, 15, 1
    source.PixelData = pixels.astype("<i2").tobytes()
    source.StudyInstanceUID = study
    source.SeriesInstanceUID = "%s.%d" % (study, 1 + i % 2)
    source.SOPInstanceUID = "%s.9.%d" % (study, i)
    source.file_meta.MediaStorageSOPInstanceUID = source.SOPInstanceUID
    source.InstanceNumber = i
    source.save_as(os.path.join(folder, "%05d.dcm" % i))
