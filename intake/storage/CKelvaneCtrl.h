#pragma once
// The storage control: opens receiving DICOM gates, names the files arriving
// objects are stored in, leaves one record file per stored object in the pick-up
// folder and hands them to the host one at a time (GetFile event). Owns its gates
// (listeners and their association threads), stopped and joined on CloasGate and
// destruction. Owner (UI) thread only; members answer FALSE on failure as the
// automation interface defines, with the cause logged.

#include "intake/storage/GateNotify.h"
#include "intake/storage/NumberedFile.h"
#include "intake/storage/PrintFileNotify.h"
#include "intake/storage/RecordFileReserve.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/ServerModule.h"

#include "platform/loop/TimerSet.h"

#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class ITrayIcon;
}

class CStorageObject;

class CKelvaneCtrl : public QWidget,
                     public platform::DispatchObject<CKelvaneCtrl>,
                     public IGateOwner,
                     public IPrintOwner {
public:
    CKelvaneCtrl();
    ~CKelvaneCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // Properties (DISPIDs 1-5).
    long GetFiletotle() const { return m_fileTotal; }
    void SetFiletotle(long value) { m_fileTotal = value; }
    long GetGetfiletotle() const { return m_getFileTotal; }
    void SetGetfiletotle(long value) { m_getFileTotal = value; }
    QString GetTemppath() const { return m_tempPath; }
    // Creates the folder and its sub-folder "new" when missing, then records the
    // objects whose receivers ended between placing their files and recording
    // them (PendingRecord.h).
    void SetTemppath(const QString& path);
    QString GetImagepath() const { return m_imagePath; }
    // Creates the folder when missing.
    void SetImagepath(const QString& path);
    long GetPrinttotle() const { return m_printTotal; }
    void SetPrinttotle(long value) { m_printTotal = value; }

    // DISPID 6. TRUE when the gate listens. A DICOM gate (dicom_flags != 0) is
    // refused for a title or port a running DICOM gate has, a plain TCP gate
    // (dicom_flags = 0) for one an open TCP gate has; either for a port that
    // cannot be listened on.
    bool CreateGate(const QString& ae_title, const QString& ip_adders, long Port, long dicom_flags,
                    long his_long);
    // DISPID 7. Stops the gate and its associations (a plain TCP gate first, with
    // its open receivers); FALSE when no gate bears the title.
    bool CloasGate(const QString& ae_title);
    // DISPID 8. Raises GetFile for the oldest record file (lowest numbers first),
    // then removes its mark (CarriedRecord.h) and deletes it; FALSE when there is
    // none or it cannot be read.
    bool GetFile();
    void ShowIT();  // DISPID 9
    void HideIT();  // DISPID 10
    // DISPID 11: association threads and plain TCP receivers running in the library.
    long GetThreadTotle() const;
    void AboutBox();  // DISPID -552

    // Moves a print job's page (a file of temppath's file system) to a new print
    // file in temppath; FALSE when it cannot be moved (it stays where it was).
    bool MovePrintFile(const std::string& page);

    // Writes a record file for `record` at once (a pending record committed at
    // once, PendingRecord.h); false when it cannot be written.
    bool RecordObject(const ObjectRecord& record);

    // IGateOwner: naming and recording of arriving objects.
    std::optional<std::string> NameObject(ObjectRecord& record, platform::UniqueFd* reservation = nullptr) override;
    std::optional<std::filesystem::path> RecordFolder() const override;
    std::optional<PendingRecord> PrepareRecord(const ObjectRecord& record, int descriptor,
                                               const std::string& target) override;
    bool CommitRecord(PendingRecord& pending) override;
    // IPrintOwner: print files.
    bool TakePrintFile(const std::string& path) override { return MovePrintFile(path); }
    void PrintPagesLeft() override { m_printPagesLeft = true; }

    // Creation time: the first number of every file name the control makes.
    long CreationTime() const { return m_creationTime; }

    // How long an association may stay silent before it is released (default
    // 180 s); applies to gates created afterwards.
    static void SetAssociationIdleBound(std::chrono::milliseconds bound);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CStorageObject* FindDicomGate(const std::string& title) const;
    // The name of the n-th record file.
    NumberedName RecordName() const;
    // Removes what receivers of gates that died left (ReceivingFile.h), makes
    // again the records of placed files that were lost (CarriedRecord.h), and
    // hands over the print pages associations left (PrintPages.h).
    void RemoveDeadReceiverFilesOfGates();
    // Hands over the pages left in temppath's print folders; true when none is left.
    bool HandOverLeftPrintPages();
    bool CreateTcpGate(const std::string& title, const std::string& address, long port, long his_long);
    void StopGate(CStorageObject* gate);

    long m_fileTotal = 0;
    long m_getFileTotal = 0;
    long m_printTotal = 0;
    // Print pages wait to be handed over: tried again on every tick of timer 1.
    bool m_printPagesLeft = false;
    QString m_tempPath;
    QString m_imagePath;
    // Record files made ahead for the next commits: enough for two receivers
    // committing together.
    RecordFileReserve m_recordReserve{2};
    long m_creationTime = 0;
    std::unique_ptr<platform::ITrayIcon> m_tray;
    // Timer 1 (2 s): drops the first plain TCP receiver that went silent, and
    // hands over print pages left behind.
    platform::TimerSet m_timers{this};
};

// The library's server module ("KELVANE.KelvaneCtrl.1").
platform::ServerModule& KelvaneModule();
