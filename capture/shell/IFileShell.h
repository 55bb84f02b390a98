#pragma once
// The DICOM file shell control (CVEDEZEdadUdezaCtrl) as the capture panels call
// it: the members they use, the PassInfo event, its ProgID and the library's
// module (NimbrelModule.h). A host creates it by ProgID
// (platform/automation/CreateControl.h) and connects to its events through
// Automation(). The host's user-interface thread only; members answer FALSE, 0
// or an empty text on failure, as the automation interface defines.

#include "platform/automation/IDispatchObject.h"

#include <QtCore/QString>

inline constexpr char16_t kFileShellProgId[] = u"NIMBREL.VEDEZEdadUdezaCtrl.1";

class IFileShell {
public:
    // PassInfo(text, text, text): a stamping job's result.
    static constexpr platform::DispId kPassInfo = 1;

    virtual ~IFileShell() = default;

    // The control's automation object: its events and its window.
    virtual platform::IDispatchObject& Automation() = 0;

    virtual QString TypeDict(const QString& sopclass) = 0;
    virtual bool CancelModify(long hd) = 0;
    virtual bool ModifyItem(long hd, long tag, const QString& item) = 0;
    virtual bool ChangeFormat(long hd, const QString& filename, const QString& format) = 0;
    virtual QString ModalityDict(const QString& modality) = 0;
    virtual void PassCommand(long command, const QString& lptext) = 0;
    virtual bool BeginWait() = 0;
    // Why the last ChangeFormat wrote no file (empty after a write that succeeded).
    virtual const QString& LastWriteError() const = 0;
};
