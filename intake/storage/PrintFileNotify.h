#pragma once
// How an association thread hands a print job's image file to the storage control
// (the control copies it to a numbered ".Print" file in its temporary folder). Sent
// under the library's process-wide mutex and waited for, like the other gate
// notifications; false when the control is gone, does not answer in time, is no
// print owner or could not copy the file. Any thread.

#include "intake/storage/GateNotify.h"

#include <string>

// What a print server needs of its control. Called on the control's thread only.
class IPrintOwner {
public:
    virtual ~IPrintOwner() = default;
    // Copies the file (UTF-8 path) to a new print file; false when it could not.
    virtual bool TakePrintFile(const std::string& path) = 0;
};

bool NotifyPrintFile(const GateOwnerLink& link, const std::string& path);
