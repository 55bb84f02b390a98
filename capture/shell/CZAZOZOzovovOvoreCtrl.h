#pragma once
// The camera shell control: puts a frame-grabber device library at the host's
// disposal. SelectDevice opens the camera panel (with its live video window) and
// binds the named library, falling back to "Pewterly"; the members then
// allocate, grab, select and play back frames, move frames in and out as DIBs,
// average frames, set the display LUT, make thumbnails and DICOM edit objects of
// the frame store. Owns the panel (which owns the window, the card and the
// library). The host's user-interface thread only; members answer as the
// automation interface defines (FALSE, 0 or -1 when the device is not ready).
//
// What was captured is what is saved: the frames a GrabFrame, AddImage or SetDIB
// put into the store are copied out at once (CapturedFrames), and CreateFile and
// GetIcon read those copies, so live frames that the device or a monitor writes
// into its store afterwards never reach a file. GrabLiveFrame grabs the live
// picture into the single-grab frame without taking it for a capture.

#include "capture/shell/CapturedFrames.h"
#include "capture/shell/ICameraShell.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <QtWidgets/QWidget>

#include <cstdint>

class CameraPanel;
class CImageCard;
class LiveVideoWindow;

class CZAZOZOzovovOvoreCtrl : public QWidget,
                              public platform::DispatchObject<CZAZOZOzovovOvoreCtrl>,
                              public ICameraShell {
public:
    // Events.
    static constexpr platform::DispId kOnClick = 1;
    static constexpr platform::DispId kDeviceStatus = 2;

    CZAZOZOzovovOvoreCtrl();
    ~CZAZOZOzovovOvoreCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    platform::IDispatchObject& Automation() override { return *this; }

    // DISPID 1. Opens a new panel and binds the library; falls back to
    // "Pewterly.dll". FALSE when neither is bound.
    bool SelectDevice(const QString& device) override;
    bool LoadConfig(const QString& config) override;  // 2
    bool Setup(const QString& config) override;   // 3; FALSE on file errors
    long AllocFrame(long frame) override;         // 4
    long SelectFrame(long frame) override;        // 5
    long GrabFrame(long totle, long frame, long wait) override;  // 6
    // A grab of the live picture (a monitor's tick): GrabFrame(1, -1, 1) on the
    // device, but the frame is not taken for a capture. 1, or -1 when not ready.
    long GrabLiveFrame() override;
    long CreateFile() override;                   // 7: a DicomEditObject handle, 0 without a device
    long GetInfo(std::int16_t index) override;    // 8
    long SetZoom(long x, long y, long f) override;  // 9
    void CloseDevice() override;                  // 10
    bool SetColor(long hd) override;              // 11: a global-memory block of 1,024 bytes
    bool SaveColor(const QString& filename);      // 12
    bool LoadColor(const QString& filename);      // 13; refuses a file shorter than 1,024 bytes
    bool Shoot(long flags) override;              // 14
    bool SubImage(long dib, long pos, long totle, long flags);  // 15
    bool AddImage(long pos, long totle) override;  // 16
    long GetIcon() override;                      // 17
    bool SetDIB(long hDib, long totle, long pos) override;  // 18
    long GetDIB();                                // 19
    bool PlayBackFrom(long pos) override;         // 20
    void AboutBox();                              // -552

    CameraPanel* Panel() const { return m_panel; }
    LiveVideoWindow* Window() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The card when the device is ready (panel, window, card, bound entries).
    CImageCard* ReadyCard() const;
    CImageCard* AnyCard() const;

    CameraPanel* m_panel = nullptr;  // child widget, deleted by CloseDevice
    CapturedFrames m_captured;       // copies of the captured frames of the store
};
