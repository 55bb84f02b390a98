#pragma once
// Performs the sends asked for with 17, oldest first, one study at a time,
// through the hosted send control: plain TCP mode (one file per send) to a
// workstation's gate, DICOM mode (one association per SOP class of the study) to
// a DICOM node. Each file's SendError result is counted; the request is marked
// "done" when every file was sent, else "failed" (an unreachable gate stops the
// study at its first failure). Never waits: results arrive as events and the next
// step runs from the event loop. A plain TCP gate's answer that it holds the
// file already counts as sent: a request cut off by the peer's end is sent again
// from its first file after a restart and ends "done" all the same. Peer (UI) thread only; failures are logged.

#include "outside/local_peer/LocalDatabase.h"

#include "platform/automation/EventSource.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <deque>
#include <optional>
#include <string>

class CSendImageCtrl;

class StudySender {
public:
    StudySender(LocalDatabase& db, CSendImageCtrl& control);
    ~StudySender();
    StudySender(const StudySender&) = delete;
    StudySender& operator=(const StudySender&) = delete;

    // A request was recorded (or requests wait from an earlier run): work them off.
    void Wake();

private:
    struct File {
        std::string path, instanceUid, sopClass;
    };
    void Step();
    bool StartNextRequest();
    void StartNextSend();
    void Finish();
    void OnResult(long code);

    LocalDatabase& m_db;
    CSendImageCtrl& m_control;
    platform::SinkCookie m_cookie = 0;
    QObject m_anchor;  // posted steps die with the sender
    QTimer m_poll;     // while a request runs: steps that found the control busy are tried again

    std::optional<SendRequestRow> m_request;
    std::deque<File> m_files;  // still to start, in order
    int m_sent = 0;
    int m_failed = 0;
    bool m_stepPosted = false;
    bool m_starting = false;  // inside SendBegin of a plain TCP send
};
