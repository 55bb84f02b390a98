#pragma once
// The CTN headers, for the sources of platform/dicom and platform/dicom_net only
// (the only targets given CTN's include path; README.md). Every CTN call is made
// while a platform::CtnLock is held (see CtnLock.h). A source that includes this
// header must not include dcmtk's network headers: the two clash.

#include <stdio.h>

extern "C" {
#include "ctn_os.h"
#include "dicom.h"
#include "condition.h"
#include "lst.h"
#include "dicom_objects.h"
#include "dicom_uids.h"
}
