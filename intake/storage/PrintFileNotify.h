#pragma once
// How an association thread hands a print job's page to the storage control (the
// control moves it to a numbered ".Print" file in its temporary folder). Sent
// under the library's process-wide mutex and waited for, like the other gate
// notifications; false when the control is gone, does not answer in time, is no
// print owner or could not move the file (which then stays where it was). Pages
// an association leaves behind are told of by a posted call: the control hands
// them over once it can (PrintPages.h). Any thread.

#include "intake/storage/GateNotify.h"

#include <string>

// What a print server needs of its control. Called on the control's thread only.
class IPrintOwner {
public:
    virtual ~IPrintOwner() = default;
    // Moves the file (UTF-8 path) to a new print file; false when it could not.
    virtual bool TakePrintFile(const std::string& path) = 0;
    // Pages were left in print folders no association holds: hand them over,
    // and try again until done.
    virtual void PrintPagesLeft() = 0;
};

bool NotifyPrintFile(const GateOwnerLink& link, const std::string& path);
// Never waits; nothing when the control is gone (its next start finds the pages).
void NotifyPrintPagesLeft(const GateOwnerLink& link);
