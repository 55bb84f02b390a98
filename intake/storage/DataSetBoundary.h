#pragma once
// Whether a received file holds whole elements: a bare data set (implicit VR
// little endian, else explicit), or a DICOM file (preamble, "DICM", group 0002,
// then the data set in the transfer syntax it names, a deflated one inflated
// first), whose last element ends exactly at the end of the file. Reads only
// element headers (values are skipped), from the bytes when they were kept
// (ReceivedFileWalk.h). Pure; any thread.

#include "intake/storage/ReceivedFileWalk.h"

// False when the file cannot be read or ends inside an element (a sender cut
// off mid-transfer), or its deflated data set is cut or corrupt.
bool EndsOnElementBoundary(const ReceivedObject& file);
