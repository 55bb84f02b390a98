"""What the stamping tests share: the job's source files (copies of pydicom's
CT_small with their own instance UIDs) and where an instance is held afterwards."""
import glob
import os
import warnings

import pydicom

PYDICOM_FILES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
STAMPED_PATIENT_ID = "PID-9"


def make_source(path, uid):
    ds = pydicom.dcmread(os.path.join(PYDICOM_FILES, "CT_small.dcm"))
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = uid
    ds.save_as(path)


def instances(folder, uid):
    """The files of `folder` (any depth) that hold the instance, and whether each is stamped."""
    found = []
    for path in glob.glob(os.path.join(folder, "**", "*"), recursive=True):
        if os.path.isfile(path):
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    ds = pydicom.dcmread(path, force=True)
            except Exception:
                continue
            if getattr(ds, "SOPInstanceUID", None) == uid:
                found.append((os.path.relpath(path, folder), ds.PatientID == STAMPED_PATIENT_ID))
    return sorted(found)
