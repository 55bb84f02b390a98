#!/usr/bin/python3
"""Writes COUNT DICOM files of one study (two series) from pydicom's CT_small into
FOLDER: study UID STUDY, series STUDY.1 and STUDY.2, instance numbers 1..COUNT."""
import os
import sys

import pydicom
from pydicom.data import get_testdata_file

folder, study, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
source = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
for i in range(1, count + 1):
    source.StudyInstanceUID = study
    source.SeriesInstanceUID = "%s.%d" % (study, 1 + i % 2)
    source.SOPInstanceUID = "%s.9.%d" % (study, i)
    source.file_meta.MediaStorageSOPInstanceUID = source.SOPInstanceUID
    source.InstanceNumber = i
    source.save_as(os.path.join(folder, "%05d.dcm" % i))
