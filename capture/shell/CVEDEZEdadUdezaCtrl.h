#pragma once
// The DICOM file shell control: read access to DICOM files through CTN
// (OpenFile/GetInfo/CloseFile), edit handles on DicomEditObject (ModifyDICOMFile,
// ModifyItem, SaveModify, ChangeFormat, CancelModify), the modality table's two
// dictionaries, the background stamping queue (PassCommand, BeginWait, EndWait,
// PassInfo events through timer 0; EndWait, and the control's going, stop and
// report only a run this control started) and the DICOMDIR members. Handles live in the
// process's handle table; the control frees those it made when it goes. The
// host's user-interface thread only; members answer FALSE, 0 or an empty text on
// failure, as the automation interface defines.

#include "capture/shell/IFileShell.h"
#include "capture/shell/MediaDirectoryMembers.h"
#include "capture/shell/StampJobRecord.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/ServerModule.h"
#include "platform/loop/TimerSet.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdint>

class CVEDEZEdadUdezaCtrl : public QWidget,
                            public platform::DispatchObject<CVEDEZEdadUdezaCtrl>,
                            public IFileShell {
public:
    // kPassInfo = 1 is IFileShell's.
    static constexpr platform::DispId kPatientInfo = 2;
    // Longest pumping wait of BeginWait (worker start) and EndWait (current job).
    static constexpr std::chrono::milliseconds kWaitBound{60000};

    CVEDEZEdadUdezaCtrl();
    ~CVEDEZEdadUdezaCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    platform::IDispatchObject& Automation() override { return *this; }

    bool CloseFile(long hd);                                      // 1
    QString GetInfo(long hd, long v, long g, long e);             // 2
    long OpenFile(const QString& filename);                       // 3
    QString TypeDict(const QString& sopclass) override;           // 4
    long ModifyDICOMFile(const QString& filename);                // 5
    bool CancelModify(long hd) override;                          // 6
    bool SaveModify(long hd, const QString& newfile);             // 7
    bool ModifyItem(long hd, long tag, const QString& item) override;  // 8
    bool ChangeFormat(long hd, const QString& filename, const QString& format) override;  // 9
    QString ModalityDict(const QString& modality) override;       // 10
    long GetSize(const QString& filename);                        // 11
    void PassCommand(long command, const QString& lptext) override;  // 12
    bool BeginWait() override;                                    // 13
    bool EndWait();                                               // 14
    long OpenDicomDir(const QString& lpfilename);                 // 15
    bool CloseDicomDir(long hd);                                  // 16
    bool GetPatient(long hd);                                     // 17
    void test();                                                  // 18
    bool CreateDicomDir(const QString& lpfilename);               // 19
    void AboutBox();                                              // -552

    const FileShellState& State() const { return m_state; }
    // Why the last ChangeFormat wrote no file (empty after a write that succeeded).
    const QString& LastWriteError() const override { return m_lastWriteError; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTimer(int id);
    // Frees every job of the list, raising PassInfo for each taken one.
    void ReportJobs();

    FileShellState m_state;
    QString m_lastWriteError;
    MediaDirectoryMembers m_directories;
    platform::TimerSet m_timers;
    bool m_inTick = false;
};
