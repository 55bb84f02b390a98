# Wraps a bare implicit-VR little-endian data set, as the file shell writes it,
# into a Part-10 file with explicit VR whose meta information names the
# transfer syntax the data set declares in (0002,0010). dcmtk takes a bare data
# set that starts with group 0002 for explicit VR, so its tools read our JPEG
# files through this wrapping. Usage: wrap_part10.py IN OUT
import sys

from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.filereader import read_dataset
from pydicom.uid import generate_uid

with open(sys.argv[1], 'rb') as f:
    ds = read_dataset(f, is_implicit_VR=True, is_little_endian=True)
syntax = ds[0x00020010].value
for elem in list(ds.group_dataset(0x0002)):
    del ds[elem.tag]
meta = FileMetaDataset()
# Files made from a frame store carry no SOP identity until they are stamped.
meta.MediaStorageSOPClassUID = ds.get('SOPClassUID', '1.2.840.10008.5.1.4.1.1.7')
meta.MediaStorageSOPInstanceUID = ds.get('SOPInstanceUID', generate_uid())
meta.TransferSyntaxUID = syntax
out = FileDataset(sys.argv[2], ds, file_meta=meta, preamble=b'\0' * 128)
out.is_implicit_VR = False
out.is_little_endian = True
out.save_as(sys.argv[2], write_like_original=False)
