/*
 * Drives a frame-grabber library through its exported entries. Bind loads and initialises the
 * library. TakeFrameBlock copies a frame's bitmap header, colour table and pixel address into the
 * card, and Draw renders those pixels, which stay in the device's memory, into a Qt image.
 * AddImage, SetDIB and GetDIB move pixels between the frame store, averaged frames and packed
 * DIBs. Outside Bind and ExitLibrary, device calls go through Entries(), which is null until Bind
 * succeeds. ExitLibrary runs on rebinding and on destruction.
 */
#include "capture/shell/CImageCard.h"

#include "capture/shell/FrameThumbnail.h"
#include "capture/shell/LivePixels.h"

#include "platform/core/Log.h"
#include "platform/handles/PackedDib.h"
#include "platform/loop/IMessageBox.h"
#include "platform/settings/ProfileFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Opaque ARGB colours for Draw's fills.
constexpr QRgb kMagenta = 0xFFFF00FFu;
constexpr QRgb kBlack = 0xFF000000u;

}  // namespace

CImageCard::CImageCard()
{
    // Starts with an identity grey table, so an 8-bit picture without its own colours draws as
    // plain grey.
    for (int i = 0; i < 256; ++i)
        m_colours[i] = qRgb(i, i, i);
}

CImageCard::~CImageCard() { ExitLibrary(); }

void CImageCard::ExitLibrary()
{
    if (!m_library)
        return;
    // ExitHeadWare is optional and is called only when the library exports it.
    if (m_library->Entries().ExitHeadWare != nullptr)
        m_library->Entries().ExitHeadWare();
    m_library.reset();
    m_bound = false;
    // m_bits points into the library's frame store, so it must not outlive the unloaded library;
    // clearing it makes HasPicture() false.
    m_bits = nullptr;
}

bool CImageCard::Bind(const std::string& libraryName, const VxdWindow* window, QWidget* messageOwner)
{
    // Any earlier library is exited first, and zoom and pan go back to their defaults.
    ExitLibrary();
    m_zoom = LiveZoom{};
    m_panX = m_panY = m_originX = m_originY = 0;
    const std::string file = DeviceLibrary::FileNameFor(libraryName);
    if (!file.empty()) {
        // The INI sits in the device folder and is named after the library file's stem, e.g.
        // "grab.dll" gives "grab.INI".
        const std::filesystem::path ini =
            DeviceLibrary::DeviceFolder() / (std::filesystem::path(file).stem().string() + ".INI");
        // Each key defaults to 1000. ZOOMX and ZOOMY become the denominators and ZOOM_VIEW both
        // numerators, so missing keys give 1000/1000, and Sane() then adjusts the result.
        const int zoomX = platform::GetPrivateProfileInt("VIEW", "ZOOMX", 1000, ini);
        const int zoomY = platform::GetPrivateProfileInt("VIEW", "ZOOMY", 1000, ini);
        const int view = platform::GetPrivateProfileInt("VIEW", "ZOOM_VIEW", 1000, ini);
        m_zoom.xDenominator = zoomX;
        m_zoom.yDenominator = zoomY;
        m_zoom.xNumerator = view;
        m_zoom.yNumerator = view;
        m_zoom = m_zoom.Sane();
    }
    std::string error;
    m_library = DeviceLibrary::Load(libraryName, error);
    if (!m_library) {
        LOG_WARNING("device library \"" << libraryName << "\" not bound: " << error);
        return false;
    }
    const DeviceEntries& e = m_library->Entries();
    if (e.BeginHeadWare != nullptr)
        e.BeginHeadWare();
    // A nonzero return means failure; the library is then exited and released while m_bound is
    // still false.
    if (e.Initialize(window, 0) != 0) {
        platform::ShowMessage(" Hardware fail !!!", QString(), platform::MessageBoxStyle::kOk, messageOwner);
        ExitLibrary();
        return false;
    }
    // Set before SetUpFromDevice, because Entries() returns null until m_bound is true.
    m_bound = true;
    DeviceInfoBlock block;
    e.GetImageDeviceInfo(block.bytes.data());
    m_infoWord0 = block.U16(0);
    // Bit 0x8000 of this word is what NoPicture() tests.
    m_infoWord1 = block.U16(2);
    // The result is ignored: a bound device with no usable frame still binds, and simply has no
    // picture.
    SetUpFromDevice(0);
    return true;
}

bool CImageCard::TakeFrameBlock(int frame, bool takeBits)
{
    const DeviceEntries* e = Entries();
    if (e == nullptr)
        return false;
    VxdFrameImageBlock block{};
    // Zero from GetImageFrames means no frame; the card keeps its previous state.
    if (e->GetImageFrames(frame, &block) == 0)
        return false;
    platform::BitmapInfoHeader header;
    // Copied out of the byte array so the header is read without any assumption about the block's
    // alignment.
    std::memcpy(&header, block.bitmapInfo, sizeof header);
    // Accepts only positive widths, nonzero heights, and 8- or 24-bit pixels; anything else leaves
    // the previous picture in place.
    if (header.biWidth <= 0 || header.biHeight == 0 || (header.biBitCount != 8 && header.biBitCount != 24))
        return false;
    m_width = header.biWidth;
    m_height = std::abs(header.biHeight);
    m_bitCount = header.biBitCount;
    // When takeBits is false (RefreshFromDevice), the pixel address taken earlier is kept.
    if (takeBits)
        m_bits = block.bits;
    if (m_bitCount == 8) {
        for (int i = 0; i < 256; ++i) {
            // Colour entries follow the 40-byte header, four bytes each in blue, green, red,
            // reserved order, and are turned into RGB here.
            const std::uint8_t* quad = block.bitmapInfo + 40 + 4 * i;
            m_colours[i] = qRgb(quad[2], quad[1], quad[0]);
        }
    } else {
        // A 24-bit frame has no table; the identity grey ramp is restored.
        for (int i = 0; i < 256; ++i)
            m_colours[i] = qRgb(i, i, i);
    }
    return true;
}

bool CImageCard::SetUpFromDevice(int frame) { return TakeFrameBlock(frame, true); }

bool CImageCard::RefreshFromDevice(int frame) { return TakeFrameBlock(frame, false); }

void CImageCard::Draw(QImage& target, int rw, int rh)
{
    // Clamps the rectangle to the target, so a target smaller than (rw, rh) is never written past.
    rw = std::min(rw, target.width());
    rh = std::min(rh, target.height());
    if (rw <= 0 || rh <= 0)
        return;
    // Every pixel of (0, 0, rw, rh) is written once: the picture and black around
    // it, so the caller need not clear the target first.
    auto fill = [&target](int x, int y, int w, int h, QRgb colour) {
        if (w <= 0 || h <= 0)
            return;
        for (int row = y; row < y + h; ++row)
            std::fill_n(reinterpret_cast<QRgb*>(target.scanLine(row)) + x, w, colour);
    };
    // Clipped negative sizes count as zero. Example with rw=100, rh=80 and the picture at (10, 5)
    // sized 60×50: top band 100×5, bottom 100×25, left 10×50, right 30×50.
    auto blackAround = [&](int x, int y, int w, int h) {
        w = std::max(0, w);
        h = std::max(0, h);
        fill(0, 0, rw, y, kBlack);
        fill(0, y + h, rw, rh - y - h, kBlack);
        fill(0, y, x, h, kBlack);
        fill(x + w, y, rw - x - w, h, kBlack);
    };
    // Checked before HasPicture(), so the device's no-picture flag wins even when pixels exist.
    if (NoPicture()) {
        fill(0, 0, rw, rh, kMagenta);
        return;
    }
    if (!HasPicture()) {
        fill(0, 0, rw, rh, kBlack);
        return;
    }
    const LiveDrawPlan plan = PlanLiveDraw(m_width, m_height, m_zoom, m_panX, m_panY, rw, rh);
    // Remembered so that OriginX()/OriginY() report where the last drawn picture began.
    m_originX = plan.destX;
    m_originY = plan.destY;
    if (plan.sourceWidth <= 0 || plan.sourceHeight <= 0) {
        fill(0, 0, rw, rh, kBlack);
        return;
    }
    const std::size_t stride = Stride();
    // The identity grey table (the LUT at start) is computed, not looked up.
    bool greyRamp = true;
    for (int i = 0; i < 256 && greyRamp; ++i)
        greyRamp = m_colours[i] == qRgb(i, i, i);
    // Converts `count` pixels of source row y (top-down) from plan.sourceX into out.
    auto convertRow = [&](int y, QRgb* out, int count) {
        // Stored rows run bottom-up, so with a height of 480, source row 0 is stored row 479.
        const std::uint8_t* row = m_bits + std::size_t(m_height - 1 - y) * stride;
        if (m_bitCount == 8 && greyRamp)
            live_pixels::GreyRow(row + plan.sourceX, out, count);
        else if (m_bitCount == 8)
            live_pixels::TableRow(row + plan.sourceX, m_colours.data(), out, count);
        else
            live_pixels::BgrRow(row + 3 * std::size_t(plan.sourceX), out, count);
    };
    // Unstretched: each visible row is converted straight into the target, clipped to the
    // rectangle.
    if (!plan.stretched) {
        // Straight into the target, only the part of the source row that shows.
        const int rows = std::min(plan.sourceHeight, rh - plan.destY);
        const int columns = std::min(plan.sourceWidth, rw - plan.destX);
        for (int y = 0; y < rows && columns > 0; ++y)
            convertRow(plan.sourceY + y, reinterpret_cast<QRgb*>(target.scanLine(plan.destY + y)) + plan.destX,
                       columns);
        blackAround(plan.destX, plan.destY, columns, rows);
        return;
    }
    // Stretched: the visible part is converted into a temporary image, mirrored if needed, then
    // scaled with nearest-pixel sampling.
    QImage source(plan.sourceWidth, plan.sourceHeight, QImage::Format_RGB32);
    for (int y = 0; y < plan.sourceHeight; ++y)
        convertRow(plan.sourceY + y, reinterpret_cast<QRgb*>(source.scanLine(y)), plan.sourceWidth);
    if (plan.mirrorAcross || plan.mirrorDown)
        source = source.mirrored(plan.mirrorAcross, plan.mirrorDown);
    const QImage scaled = source.scaled(plan.destWidth, plan.destHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const int rows = std::min(scaled.height(), rh - plan.destY);
    const int columns = std::min(scaled.width(), rw - plan.destX);
    for (int y = 0; y < rows && columns > 0; ++y)
        std::memcpy(reinterpret_cast<QRgb*>(target.scanLine(plan.destY + y)) + plan.destX, scaled.constScanLine(y),
                    std::size_t(columns) * 4);
    blackAround(plan.destX, plan.destY, columns, rows);
}

bool CImageCard::AddImage(int totle)
{
    const DeviceEntries* e = Entries();
    // Averaging needs at least two frames.
    if (totle <= 1 || e == nullptr)
        return false;
    DeviceInfoBlock block;
    GetImageDeviceInfo(block);
    // Only 8-bit stores are averaged.
    if (block.StoreBitsPerPixel() != 8)
        return false;
    const int columns = block.StoreColumns();
    const int rows = block.StoreRows();
    const std::size_t n = std::size_t(columns) * rows;
    if (n == 0)
        return false;
    // 32-bit sums: 16-bit ones would overflow past 257 frames of 255.
    std::vector<std::uint32_t> sums(n, 0);
    std::vector<std::uint8_t> frame(n);
    for (int i = 0; i < totle; ++i) {
        // Cleared before each copy, so pixels the copy leaves unwritten count as 0.
        std::fill(frame.begin(), frame.end(), 0);
        e->HardwareContorl(VXD_CMD_COPY_FRAME, i, reinterpret_cast<std::intptr_t>(frame.data()));
        for (std::size_t k = 0; k < n; ++k)
            sums[k] += frame[k];
    }
    e->HardwareContorl(VXD_CMD_ALLOCATE, -1, -1);
    for (std::size_t k = 0; k < n; ++k)
        frame[k] = std::uint8_t(sums[k] / std::uint32_t(totle));
    // Coordinates are inclusive, so the last column and row are count - 1.
    e->WriteGrayRect(0, 0, columns - 1, rows - 1, frame.data());
    e->UpDate();
    return true;
}

platform::Handle CImageCard::GetIcon()
{
    if (!HasPicture())
        return 0;
    const std::size_t stride = Stride();
    // The row callback addresses stored rows, which run bottom-up, at the frame's stride.
    return MakeFrameThumbnail(m_width, m_height, m_bitCount,
                              [this, stride](int row) { return m_bits + std::size_t(row) * stride; });
}

bool CImageCard::SetDIB(platform::Handle dib, int totle, int pos)
{
    const DeviceEntries* e = Entries();
    if (e == nullptr || dib == 0)
        return false;
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    if (!locked)
        return false;
    const platform::DibLayout layout = locked.Layout();
    DeviceInfoBlock block;
    GetImageDeviceInfo(block);
    // Only the first image (pos 0) can reformat the store or grow its frame count, and the store's
    // info is read again after each change. The format packs height and width: 640×480 gives (480
    // << 16) | 640.
    if (pos == 0) {
        if (layout.bitCount != block.StoreBitsPerPixel() || layout.height != block.StoreRows() ||
            layout.width != block.StoreColumns()) {
            e->HardwareContorl(VXD_CMD_FORMAT, layout.bitCount, (std::intptr_t(layout.height) << 16) | layout.width);
            GetImageDeviceInfo(block);
        }
        if (block.FramesHeld() < totle) {
            e->HardwareContorl(VXD_CMD_ALLOCATE, -1, totle);
            GetImageDeviceInfo(block);
        }
    }
    // An out-of-range pos selects nothing, so the rows go to the frame already selected.
    if (pos >= 0 && pos < block.FramesHeld())
        e->HardwareContorl(VXD_CMD_SELECT_FRAME, 0, pos);
    if (layout.bitCount == 8) {
        // Starts from an identity grey table; the DIB's palette entries, at most 256 of them,
        // overwrite its first entries byte for byte.
        std::array<std::uint8_t, 1024> lut{};
        for (int i = 0; i < 256; ++i)
            std::memset(lut.data() + 4 * i, i, 4);
        const platform::RgbQuad* palette = locked.Palette();
        for (std::uint32_t i = 0; palette != nullptr && i < std::min<std::uint32_t>(layout.paletteEntries, 256); ++i)
            std::memcpy(lut.data() + 4 * i, &palette[i], 4);
        e->WriteImageLut(lut.data());
    }
    const int storeRows = block.StoreRows();
    const int storeColumns = block.StoreColumns();
    // Pixels are written only when the DIB and the store have the same depth; otherwise only the
    // format, allocation and table steps take effect.
    const bool grey = layout.bitCount == 8 && block.StoreBitsPerPixel() == 8;
    const bool colour = layout.bitCount == 24 && block.StoreBitsPerPixel() == 24;
    const int columns = std::min(layout.width, storeColumns);
    if ((grey || colour) && columns > 0) {
        // Sized for three bytes per pixel, so one buffer serves both depths.
        std::vector<std::uint8_t> line(std::size_t(columns) * 3);
        // Only rows and columns the store has are written.
        for (int y = 0; y < std::min(layout.height, storeRows); ++y) {
            const std::uint8_t* row = locked.RowFromTop(y);
            if (grey) {
                std::memcpy(line.data(), row, std::size_t(columns));
                e->WriteGrayRow(0, y, columns - 1, line.data());
            } else {
                for (int x = 0; x < columns; ++x) {
                    // Reverses each pixel's three bytes from the DIB's order into the order given
                    // to WriteRGBRow.
                    line[3 * x] = row[3 * x + 2];
                    line[3 * x + 1] = row[3 * x + 1];
                    line[3 * x + 2] = row[3 * x];
                }
                e->WriteRGBRow(0, y, columns - 1, line.data());
            }
        }
    }
    // The DIB is unlocked before the device is updated.
    locked.Unlock();
    e->UpDate();
    if (pos == -1) {
        GetImageDeviceInfo(block);
        const int pixel = block.StoreBitsPerPixel() == 8 ? 1 : 3;
        // The whole store plus 3 × columns spare bytes: a 640×480 8-bit store gives 307,200 +
        // 1,920 = 309,120.
        const std::size_t size =
            std::size_t(block.StoreColumns()) * block.StoreRows() * pixel + 3 * std::size_t(block.StoreColumns());
        std::vector<std::uint8_t> whole(size);
        if (pixel == 1)
            e->ReadGrayRect(0, 0, block.StoreColumns() - 1, block.StoreRows() - 1, whole.data());
        else
            e->ReadRGBRect(0, 0, block.StoreColumns() - 1, block.StoreRows() - 1, whole.data());
        e->UpDate();
        e->HardwareContorl(VXD_CMD_PLAY, -1, reinterpret_cast<std::intptr_t>(whole.data()));
    }
    return true;
}

platform::Handle CImageCard::GetDIB()
{
    if (!HasPicture())
        return 0;
    const platform::Handle dib = platform::PackedDib::Create(m_width, m_height, m_bitCount, nullptr);
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    // If the new DIB cannot be locked, it is freed here, since the caller never receives it.
    if (!locked) {
        platform::GlobalMemory::Free(dib);
        return 0;
    }
    if (m_bitCount == 8) {
        platform::RgbQuad* palette = locked.Palette();
        for (int i = 0; i < 256; ++i)
            palette[i] = platform::RgbQuad{std::uint8_t(qBlue(m_colours[i])), std::uint8_t(qGreen(m_colours[i])),
                                           std::uint8_t(qRed(m_colours[i])), 0};
    }
    // Copies no more than either side holds: the DIB's bits size or stride × height of the frame.
    std::memcpy(locked.Bits(), m_bits, std::min(locked.Layout().bitsSize, Stride() * std::size_t(m_height)));
    return dib;
}

void CImageCard::GetImageDeviceInfo(DeviceInfoBlock& block)
{
    if (const DeviceEntries* e = Entries())
        e->GetImageDeviceInfo(block.bytes.data());
}

int CImageCard::HardwareContorl(int command, int first, std::intptr_t second)
{
    // Each pass-through returns 0 (or does nothing) while no library is bound, because Entries()
    // is then null.
    const DeviceEntries* e = Entries();
    return e != nullptr ? e->HardwareContorl(command, first, second) : 0;
}

int CImageCard::ReadGrayRow(int x, int row, int lastColumn, std::uint8_t* buffer)
{
    const DeviceEntries* e = Entries();
    return e != nullptr ? e->ReadGrayRow(x, row, lastColumn, buffer) : 0;
}

int CImageCard::ReadRGBRow(int x, int row, int lastColumn, std::uint8_t* buffer)
{
    const DeviceEntries* e = Entries();
    return e != nullptr ? e->ReadRGBRow(x, row, lastColumn, buffer) : 0;
}

int CImageCard::ReadGrayRect(int x, int y, int lastColumn, int lastRow, std::uint8_t* buffer)
{
    const DeviceEntries* e = Entries();
    return e != nullptr ? e->ReadGrayRect(x, y, lastColumn, lastRow, buffer) : 0;
}

int CImageCard::ReadRGBRect(int x, int y, int lastColumn, int lastRow, std::uint8_t* buffer)
{
    const DeviceEntries* e = Entries();
    return e != nullptr ? e->ReadRGBRect(x, y, lastColumn, lastRow, buffer) : 0;
}

void CImageCard::UpDate()
{
    if (const DeviceEntries* e = Entries())
        e->UpDate();
}
