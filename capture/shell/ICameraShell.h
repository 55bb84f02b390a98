#pragma once
// The camera shell control (CZAZOZOzovovOvoreCtrl) as the capture panels call it:
// the members they use, its ProgID and the library's module (NimbrelModule.h).
// A host creates it by ProgID (platform/automation/CreateControl.h) and places
// its window through Automation(). The host's user-interface thread only;
// members answer as the automation interface defines (FALSE, 0 or -1 when the
// device is not ready).

#include "platform/automation/IDispatchObject.h"

#include <QtCore/QString>

#include <cstdint>

inline constexpr char16_t kCameraShellProgId[] = u"NIMBREL.ZAZOZOzovovOvoreCtrl.1";

class ICameraShell {
public:
    // What GetInfo answers for an index (the frame store's, refreshed at each call);
    // indexes 0 and 1 answer 8 whatever the device, any other index -1.
    static constexpr std::int16_t kInfoFrameHeight = 2;    // rows of a frame
    static constexpr std::int16_t kInfoFrameWidth = 3;     // columns of a frame
    static constexpr std::int16_t kInfoBytesPerPixel = 4;  // bits per pixel of the store / 8
    static constexpr std::int16_t kInfoCurrentFrame = 5;   // the frame shown
    static constexpr std::int16_t kInfoFramesHeld = 6;     // frames the store holds now
    static constexpr std::int16_t kInfoCapacity = 10;      // the largest frame count the store takes

    virtual ~ICameraShell() = default;

    // The control's automation object: its events and its window.
    virtual platform::IDispatchObject& Automation() = 0;

    // Opens a new panel and binds the library; falls back to "Pewterly.dll".
    // FALSE when neither is bound.
    virtual bool SelectDevice(const QString& device) = 0;
    virtual bool LoadConfig(const QString& config) = 0;
    virtual bool Setup(const QString& config) = 0;  // FALSE on file errors
    virtual long AllocFrame(long frame) = 0;
    virtual long SelectFrame(long frame) = 0;
    virtual long GrabFrame(long totle, long frame, long wait) = 0;
    // A grab of the live picture that is not taken for a capture; 1, or -1 when not ready.
    virtual long GrabLiveFrame() = 0;
    virtual long CreateFile() = 0;  // a DicomEditObject handle, 0 without a device
    virtual long GetInfo(std::int16_t index) = 0;  // kInfo...; -1 without a panel
    virtual long SetZoom(long x, long y, long f) = 0;
    virtual void CloseDevice() = 0;
    virtual bool SetColor(long hd) = 0;  // a global-memory block of 1,024 bytes
    virtual bool Shoot(long flags) = 0;
    virtual bool AddImage(long pos, long totle) = 0;
    virtual long GetIcon() = 0;
    virtual bool SetDIB(long hDib, long totle, long pos) = 0;
    virtual bool PlayBackFrom(long pos) = 0;
};
