#pragma once
// The live video window: shows the device card's picture through a back buffer,
// handles the device library's notices (0x464-0x46E, 0x4CE) and passes them on
// as DeviceStatus codes 0-5, keeps at most one redraw queued (requested/served
// counters), lays itself out centred in its panel, applies the display LUT and
// lets the user drag a picture larger than itself. Owns the card (which unloads
// the device library), the bridge the library posts and sends through, and the
// back buffer's memory (mapped apart, in 2 MB pages when large; freed with the
// last picture sharing it). Lives on the host's user-interface thread; device
// threads reach it only through the bridge.

#include "capture/shell/CImageCard.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class LiveVideoWindow : public QWidget {
public:
    using StatusSink = std::function<void(int code)>;

    explicit LiveVideoWindow(QWidget* panel);
    ~LiveVideoWindow() override;

    // Where DeviceStatus codes go (the control, as message 0xDC4 would).
    void SetStatusSink(StatusSink sink) { m_status = std::move(sink); }

    // Binds the named device library as this window's card; true when bound.
    // The card stays (unbound) when binding fails, until FreeCard.
    bool BindDevice(const std::string& libraryName);
    void FreeCard();
    CImageCard* Card() const { return m_card.get(); }
    std::shared_ptr<CImageCard> SharedCard() const { return m_card; }
    // The card with its VxD_HardwareContorl bound, or null.
    CImageCard* ReadyCard() const { return m_card && m_card->IsBound() ? m_card.get() : nullptr; }

    // One device notice, as the library posts or sends it.
    void HandleNotice(std::uint32_t message, std::int32_t wParam, std::int32_t lParam);

    void Layout();
    void ApplyLut();
    void RequestRedraw();
    void SetLut(const std::uint8_t* bytes);  // 1,024 bytes
    const std::array<std::uint8_t, 1024>& Lut() const { return m_lut; }
    std::array<std::uint8_t, 1024>& LutBytes() { return m_lut; }
    const DeviceInfoBlock& DeviceInfo() const { return m_info; }

    std::uint64_t Requested() const { return m_requested; }
    std::uint64_t Served() const { return m_served; }
    const QImage& BackBuffer() const { return m_back; }

    // Drag, in window coordinates (the panel passes its mouse events on).
    void DragPress(const QPoint& at);
    void DragMove(const QPoint& at);
    void DragRelease();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Bridge;
    void Redraw();
    void RefreshInfo();
    void Status(int code);

    std::shared_ptr<CImageCard> m_card;
    std::shared_ptr<Bridge> m_bridge;
    VxdWindow m_vxd{};
    QImage m_back;
    std::uint64_t m_requested = 0;
    std::uint64_t m_served = 0;
    DeviceInfoBlock m_info;
    std::array<std::uint8_t, 1024> m_lut{};
    QPoint m_dragPoint;
    bool m_dragging = false;
    StatusSink m_status;
};
