#pragma once
// The send control: destinations ("gates") described by the host, files sent to
// them over the plain TCP file gate (one CGateSendSocket per file) or by DICOM
// C-STORE (one CSendObject thread per send), and one SendError event per result.
// Owns its gates (handles of the handle table, kind Gate), its plain TCP senders
// and its DICOM sender threads, ended and joined when it is destroyed. Owner (UI)
// thread only; methods answer FALSE/""/0 on failure as the interface defines.

#include "intake/storage/CGateSendSocket.h"
#include "intake/storage/ObjectRecord.h"
#include "platform/automation/DispatchObject.h"
#include "platform/handles/HandleTable.h"
#include "platform/loop/TimerSet.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <string>
#include <vector>

class CSendObject;

// One destination, or the control's event record (the same fields). The file
// list (DICOM mode) is kept head first.
struct SendGate {
    ObjectRecord object;
    std::string address;  // at most 127 characters
    long port = 0;
    std::vector<std::string> files;  // UTF-8 paths, the next to send first
};

class CSendImageCtrl : public QWidget,
                       public platform::DispatchObject<CSendImageCtrl>,
                       public IGateSendOwner {
public:
    CSendImageCtrl();
    ~CSendImageCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    bool CreateGate(const QString& ae_r_title, const QString& ae_l_title, long Port, const QString& ip_adders);  // 1
    bool CloseGate(const QString& ae_r_title);                          // 2
    bool IsEmpty() const;                                               // 3
    QString GetInfo(long HD, long index) const;                         // 4
    bool SetInfo(long HD, long index, const QString& text);             // 5
    bool SendBegin(long HD);                                            // 6
    QString GetHostName() const;                                        // 7
    long GetCount() const;                                              // 8
    long GetGate(long index) const;                                     // 9
    long FindGate(const QString& lptitle) const;                        // 10
    bool HaveObject(const QString& lptitle) const;                      // 11
    void AboutBox();                                                    // -552

    // IGateSendOwner: a plain TCP sender's result.
    void GateSendResult(long code, const ObjectRecord& record) override;
    // A DICOM sender thread's result, delivered on this thread.
    void DicomSendResult(long code, const ObjectRecord& record);

    // How long CloseGate and destruction wait for DICOM sender threads.
    static constexpr std::chrono::milliseconds kThreadStopBound{60000};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<SendGate> Gate(long HD) const;
    std::shared_ptr<SendGate> Record(long HD) const;  // a gate or the event record
    void RaiseResult(long code, const ObjectRecord& record);
    bool StartDicomSend(SendGate& gate);
    // Joins DICOM sender threads that have ended.
    void ReapFinished();
    long RunningDicomSends() const;

    struct GateEntry {
        platform::Handle handle;
        std::shared_ptr<SendGate> gate;
    };
    std::vector<GateEntry> m_gates;  // in the order of creation
    std::shared_ptr<SendGate> m_eventRecord = std::make_shared<SendGate>();
    platform::Handle m_eventHandle = 0;
    std::vector<std::unique_ptr<CSendObject>> m_dicomSends;
    platform::TimerSet m_timers{this};
};
