#pragma once
// The camera shell's device card: binds a frame-grabber device library by name
// (28 required exports found, VxD_Initialize passed), shows the device's current
// frame as an image whose pixels are the frame store's own memory, and offers
// the card operations of the camera shell (frame averaging, thumbnails, DIB in
// and out) plus IImageDevice for files made from the store. Owns the library and
// exits it when destroyed. The host's user-interface thread only; failures are
// false or 0.

#include "capture/shell/DeviceLibrary.h"
#include "capture/shell/IImageDevice.h"
#include "capture/shell/LiveGeometry.h"
#include "platform/handles/HandleTable.h"

#include <QtGui/QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

class CImageCard : public IImageDevice {
public:
    // Image kind of a device card.
    static constexpr std::uint16_t kKind = 3;

    CImageCard();
    ~CImageCard() override;
    CImageCard(const CImageCard&) = delete;
    CImageCard& operator=(const CImageCard&) = delete;

    // Binds the named library with `window` as the live video window; a failed
    // VxD_Initialize shows " Hardware fail !!!" owned by `messageOwner`. The zoom
    // keys come from section "VIEW" of the library's "<module>.INI". True when
    // the device is bound; otherwise the library is exited and unloaded.
    bool Bind(const std::string& libraryName, const VxdWindow* window, QWidget* messageOwner);
    bool IsBound() const { return m_bound; }
    // The bound library's entries, or null.
    const DeviceEntries* Entries() const { return m_library && m_bound ? &m_library->Entries() : nullptr; }
    std::string ModuleName() const { return m_library ? m_library->ModuleName() : std::string(); }

    // Image set-up from the device's frame (notice 0x464, binding): header,
    // colours and pixel address of that frame. True when the image changed and
    // the window should redraw.
    bool SetUpFromDevice(int frame);
    // Copies header and colours again (notice 0x466); the pixel address stays.
    bool RefreshFromDevice(int frame);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitCount() const { return m_bitCount; }
    bool HasPicture() const { return m_bits != nullptr && m_width > 0 && m_height > 0; }
    // The frame store's bytes the picture is drawn from (bottom-up rows of Stride()), or null.
    const std::uint8_t* Bits() const { return m_bits; }
    std::size_t Stride() const { return (std::size_t(m_width) * (m_bitCount / 8) + 3) & ~std::size_t(3); }
    bool NoPicture() const { return (m_infoWord1 & 0x8000) != 0; }
    std::uint16_t Kind() const { return kKind; }

    LiveZoom& Zoom() { return m_zoom; }
    const LiveZoom& Zoom() const { return m_zoom; }
    int& PanX() { return m_panX; }
    int& PanY() { return m_panY; }
    int OriginX() const { return m_originX; }
    int OriginY() const { return m_originY; }

    // Draws the picture into rectangle (0, 0, rw, rh) of target (Format_RGB32):
    // magenta when the device shows no picture, else zoomed, mirrored and panned,
    // black around it (every pixel of the rectangle is written).
    void Draw(QImage& target, int rw, int rh);

    // The camera shell's card operations (see the control for their contracts).
    bool AddImage(int totle);
    platform::Handle GetIcon();
    bool SetDIB(platform::Handle dib, int totle, int pos);
    platform::Handle GetDIB();

    // IImageDevice over the bound library (no effect, 0, when unbound).
    void GetImageDeviceInfo(DeviceInfoBlock& block) override;
    int HardwareContorl(int command, int first, std::intptr_t second) override;
    int ReadGrayRow(int x, int row, int lastColumn, std::uint8_t* buffer) override;
    int ReadRGBRow(int x, int row, int lastColumn, std::uint8_t* buffer) override;
    int ReadGrayRect(int x, int y, int lastColumn, int lastRow, std::uint8_t* buffer) override;
    int ReadRGBRect(int x, int y, int lastColumn, int lastRow, std::uint8_t* buffer) override;
    void UpDate() override;

private:
    bool TakeFrameBlock(int frame, bool takeBits);
    void ExitLibrary();

    std::unique_ptr<DeviceLibrary> m_library;
    bool m_bound = false;
    std::uint16_t m_infoWord0 = 0;
    std::uint16_t m_infoWord1 = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
    const std::uint8_t* m_bits = nullptr;  // the frame store's memory, never freed here
    std::array<QRgb, 256> m_colours{};
    LiveZoom m_zoom;
    int m_panX = 0, m_panY = 0;
    int m_originX = 0, m_originY = 0;
};
