#pragma once
// The saving both capture panels run, with no widget: SaveCurrentFrame writes the
// camera's current frame as the next image of the current series (its 37 elements
// through the file shell) and puts the frame at the head of the series' chain;
// QueueStamping and BeginStamping stamp every saved file of every series, and the
// file shell's PassInfo events of the run reach the listener as news (a file written,
// the study saved, the study not saved with what the user is told).
// Owns nothing but its subscription to the file shell's events; the camera, the
// file shell, the grab sequence and the library belong to the panel, which shows
// the frames, the boxes and the busy state and tells the host. UI thread only.
// A save that wrote nothing leaves the series as it was (counter, chain) and the
// captured frames in the camera's store, so the same save can be made again; when
// the file itself was not written the result carries the cause in the system's
// words. A stamping job that failed leaves its file as it was.

#include "platform/automation/EventSource.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class ICameraShell;
class IFileShell;

namespace grapnel {

class CaptureLibrary;
class CapturedFrame;
class GrabSequence;

class CaptureSaver {
public:
    struct StampNews {
        enum class Kind {
            FileWritten,  // text: the file a job wrote
            RunSaved,     // every job wrote its file
            RunFailed,    // text: what the user is told (how many, why, which files stayed)
        };
        Kind kind;
        QString text;
    };
    using StampListener = std::function<void(const StampNews&)>;

    // imagePath gives the folder the files go below at each save.
    CaptureSaver(ICameraShell& camera, IFileShell& shell, CaptureLibrary& library, GrabSequence& grabs,
                 std::function<QString()> imagePath, StampListener listener);
    ~CaptureSaver();
    CaptureSaver(const CaptureSaver&) = delete;
    CaptureSaver& operator=(const CaptureSaver&) = delete;

    struct FrameSave {
        // The written frame, now the head of the current series' chain; null when
        // nothing was written.
        CapturedFrame* frame = nullptr;
        // When the file was not written: the cause and what lets the save go through.
        QString problem;
    };
    // Nothing is written without a current series, a bound device, an edit handle
    // from the camera or an image UID; a written frame marks the save in the grabs.
    FrameSave SaveCurrentFrame();

    // Queues a stamping job for every saved file of every series; false when there
    // is none (no run).
    bool QueueStamping();
    // Starts the queued jobs, whose news comes as they end; false when the file
    // shell did not start them (no news will come). The event loop runs while the
    // worker starts, so news may come before it returns.
    bool BeginStamping();

private:
    void OnPassInfo(const QString& uid, const QString& dest, const QString& host);
    QString FailureReport() const;

    ICameraShell& m_camera;
    IFileShell& m_shell;
    CaptureLibrary& m_library;
    GrabSequence& m_grabs;
    std::function<QString()> m_imagePath;
    StampListener m_listener;
    platform::SinkCookie m_cookie = 0;
    // Image UIDs of the run's jobs that wrote no file, and how many jobs did.
    QStringList m_stampFailures;
    int m_stampWritten = 0;
};

}  // namespace grapnel
