#include "viewer/image/loading/CLutControl.h"

#include "platform/core/Log.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/DrawUtil.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/loading/ImageAttributes.h"
#include "viewer/image/loading/Thumbnail.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

size_t Align4(size_t n) { return (n + 3) / 4 * 4; }

constexpr size_t kTableSize = 65536;

// Quarter turns 1 and 3 move mapped bytes in 8 × 8 blocks: source row i of a
// block (at src + i × srcStep) becomes byte i of every output row j (at
// dst + j × dstStep), through three rounds of SSE2 interleaves.
void TurnBlock8(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i * srcStep));
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i columns[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                                _mm_unpackhi_epi32(b1, b3)};
    for (int j = 0; j < 4; ++j) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (2 * j) * dstStep), columns[j]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (2 * j + 1) * dstStep),
                         _mm_unpackhi_epi64(columns[j], columns[j]));
    }
}

// `count` bytes in reverse order, eight at a time.
void ReverseBytes(const uint8_t* __restrict in, uint8_t* __restrict out, size_t count)
{
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        uint64_t word;
        std::memcpy(&word, in + count - x - 8, 8);
        word = __builtin_bswap64(word);
        std::memcpy(out + x, &word, 8);
    }
    for (; x < count; ++x)
        out[x] = in[count - 1 - x];
}

// The window/level threads that ImagesReadyEverywhere wakes: a thread is listed
// from its start until its Stop, so the list never names a deleted object.
std::mutex g_runningLock;
std::vector<CLutControl*>& RunningLutControls()
{
    static std::vector<CLutControl*> running;
    return running;
}

bool NeedsRender(CImageObject* image)
{
    return image->IsLoaded() && ((image->Flags() & kImageRender) || image->m_windowWidth != image->m_appliedWidth ||
                                 image->m_windowCentre != image->m_appliedCentre);
}

}  // namespace

CLutControl::CLutControl() = default;

CLutControl::CLutControl(SeriesArray* series, IViewControl* owner) : m_series(series), m_owner(owner) {}

CLutControl::~CLutControl()
{
    Stop();
}

void CLutControl::SetState(uint32_t bits)
{
    m_state.fetch_or(bits);
}

void CLutControl::ClearState(uint32_t bits)
{
    m_state.fetch_and(~bits);
}

bool CLutControl::Start()
{
    if (!Launch())
        return false;
    WaitForWorkers([this] { return m_begun.load(); });
    return true;
}

bool CLutControl::Launch()
{
    if (m_started)
        return false;
    m_started = true;
    ++LutThreadCount();
    ClearState(kIdle);
    {
        std::lock_guard<std::mutex> running(g_runningLock);
        RunningLutControls().push_back(this);
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CLutControl::Run()
{
    try {
        WorkLoop();
    } catch (const std::exception& e) {
        LOG_ERROR("window/level thread: " << e.what());
    } catch (...) {
        LOG_ERROR("window/level thread: unknown failure");
    }
    SetState(kNotRunning);
    --LutThreadCount();
    NotifyWorkers();
}

int CLutControl::Pause()
{
    std::lock_guard<std::mutex> lock(m_lock);
    SetState(kPauseRequested);
    if (!Has(kIdle | kSuspended))
        return 0;
    m_startImage = nullptr;
    ClearState(kPauseRequested);
    return 1;
}

int CLutControl::Resume(CImageObject* image)
{
    CImageObject* head = nullptr;
    if (image) {
        std::lock_guard<std::recursive_mutex> images(ImageLock());
        head = image->GetHead();
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (head)
            m_startImage = head;
        ClearState(kIdle | kSuspended);
    }
    m_wake.notify_all();
    return 1;
}

void CLutControl::ImagesReady()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_imagesReady = true;
    }
    m_wake.notify_all();
}

void CLutControl::ImagesReadyEverywhere()
{
    std::lock_guard<std::mutex> running(g_runningLock);
    for (CLutControl* control : RunningLutControls())
        control->ImagesReady();
}

int CLutControl::Stop()
{
    {
        std::lock_guard<std::mutex> running(g_runningLock);
        auto& list = RunningLutControls();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        SetState(kPauseRequested | kStopRequested);
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        // The thread may be sending to the owner: serve those while waiting.
        WaitForWorkers([this] { return Has(kNotRunning); });
        m_thread.join();
    }
    ClearState(kIdle | kPauseRequested | kStopRequested | kSuspended);
    SetState(kNotRunning);
    return 1;
}

void CLutControl::WorkLoop()
{
    ClearState(kIdle | kNotRunning);
    m_begun = true;
    NotifyWorkers();
    int seriesIndex = -1;
    bool worked = true;  // a pass that found images to render
    // Loaders mark their images before they end, so a pass that began after the
    // last loader ended and found nothing to do saw every image there will be.
    bool loadersDoneAtPassStart = LoaderCount().load() == 0;
    for (;;) {
        if (Has(kStopRequested))
            return;
        if (!Has(kIdle)) {
            CImageObject* image = nullptr;
            bool passEnd = false;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                image = m_startImage;
            }
            if (image) {
                passEnd = true;  // with a start image every walk of its stack is a pass
            } else {
                std::lock_guard<std::recursive_mutex> images(ImageLock());
                ++seriesIndex;
                if (!m_series || m_series->empty()) {
                    passEnd = true;
                } else if (size_t(seriesIndex) < m_series->size()) {
                    image = (*m_series)[size_t(seriesIndex)];
                } else {
                    passEnd = true;
                    seriesIndex = 0;
                    image = (*m_series)[0];
                }
            }
            if (passEnd) {
                const bool loadersDone = loadersDoneAtPassStart;
                loadersDoneAtPassStart = LoaderCount().load() == 0;
                if (!worked) {
                    std::unique_lock<std::mutex> lock(m_lock);
                    if (loadersDone) {
                        // Nothing changed in a whole pass and nothing is loading: wait for Resume.
                        SetState(kSuspended);
                        NotifyWorkers();
                        m_wake.wait(lock, [this] { return !Has(kSuspended) || Has(kStopRequested); });
                        ClearState(kSuspended);
                        seriesIndex = -1;
                        worked = true;
                        loadersDoneAtPassStart = LoaderCount().load() == 0;
                        continue;
                    }
                    // Loaders still bring images: look again when one is ready (or the
                    // last loader ended), or shortly. The pass that follows begins now.
                    m_wake.wait_for(lock, std::chrono::milliseconds(10),
                                    [this] { return m_imagesReady || Has(kPauseRequested | kStopRequested); });
                    m_imagesReady = false;
                    loadersDoneAtPassStart = LoaderCount().load() == 0;
                }
                worked = false;
            }
            // Walk the stack; links are read under ImageLock, rendering happens outside it.
            while (image && !Has(kPauseRequested)) {
                bool needsRender = false;
                {
                    // The user-interface thread writes windows under the lock (ModifyObject).
                    std::lock_guard<std::recursive_mutex> images(ImageLock());
                    needsRender = NeedsRender(image);
                }
                if (needsRender) {
                    worked = true;
                    int changed = 0;
                    bool madeThumbnail = false;
                    if (RenderHeld(image, changed, madeThumbnail)) {
                        std::lock_guard<std::recursive_mutex> images(ImageLock());
                        if (m_owner && madeThumbnail && image->GetPrev() == nullptr)
                            m_owner->SendViewMessage(ViewMessage::Update, VU_PROGRESS, seriesIndex);
                        if (m_owner && changed)
                            m_owner->SendViewMessage(ViewMessage::Update, VU_IMAGE_CHANGED, intptr_t(image));
                    }
                }
                // Images with nothing to render are passed over under one hold of
                // the lock: a loader waiting for it to send is not kept out image by image.
                std::lock_guard<std::recursive_mutex> images(ImageLock());
                image = image->GetNext();
                while (image && !NeedsRender(image) && !Has(kPauseRequested))
                    image = image->GetNext();
            }
        }
        std::unique_lock<std::mutex> lock(m_lock);
        if (Has(kStopRequested))
            return;
        if (Has(kPauseRequested) && !Has(kIdle)) {
            SetState(kIdle);  // the pause is in force
            NotifyWorkers();
        }
        if (Has(kIdle))
            m_wake.wait(lock, [this] { return !Has(kIdle) || Has(kStopRequested); });
    }
}

bool CLutControl::RenderHeld(CImageObject* image, int& changed, bool& madeThumbnail)
{
    if (!image->TryAcquireBusy())
        return false;
    changed = ApplyWindow(image);
    image->ClearFlags(kImageRender);
    madeThumbnail = false;
    if (image->m_thumbnailDib == 0) {
        MakeThumbnail(image);
        madeThumbnail = image->m_thumbnailDib != 0;
    }
    image->ReleaseBusy();
    return true;
}

int CLutControl::RenderMarked(CImageObject* image)
{
    if (!image)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> images(ImageLock());
        if (!NeedsRender(image))
            return 0;
    }
    int changed = 0;
    bool madeThumbnail = false;
    return RenderHeld(image, changed, madeThumbnail) && changed ? 1 : 0;
}

int CLutControl::ApplyNow(CImageObject* image)
{
    if (!image || !image->TryAcquireBusy())
        return 0;
    ApplyWindow(image);
    image->ReleaseBusy();
    return 1;
}

void CLutControl::PaletteWindow(CImageObject* image, uint8_t* palette)
{
    // A palette shows at most 256 steps: the width is narrowed to that. Image
    // cells draw the window caption on the user-interface thread while this one
    // holds the image, so a narrowed width is stored atomically, as the caption
    // reads it, and only when it changes.
    if (const int narrowed = std::clamp(image->m_windowWidth, 1, 256); narrowed != image->m_windowWidth)
        std::atomic_ref<int>(image->m_windowWidth).store(narrowed, std::memory_order_relaxed);
    image->m_appliedWidth = image->m_windowWidth;
    image->m_appliedCentre = image->m_windowCentre;
    const int width = image->m_windowWidth, centre = image->m_windowCentre;
    int lo = std::max(centre - width / 2, 0);
    const int hi = std::min(centre + width / 2, 255);
    if (hi < lo)
        lo = hi;
    const auto* own = image->m_palette ? image->m_palette->data() : nullptr;
    for (int i = 0; i < 256; ++i) {
        uint8_t* entry = palette + 4 * i;
        const int v = std::clamp(MulDiv(i - lo, 255, hi - lo + 1), 0, 255);
        if (!own) {
            const uint8_t grey = i < lo ? 0 : i > hi ? 255 : uint8_t(v);
            entry[0] = entry[1] = entry[2] = grey;
        } else {
            const platform::RgbQuad& q = i < lo ? own[0] : i > hi ? own[255] : own[v];
            std::memcpy(entry, &q, 4);
        }
    }
}

int CLutControl::EnsureDisplayDib(CImageObject* image)
{
    if (!image || image->m_bitsAllocated <= 8)
        return 0;
    const int samples = image->m_samplesPerPixel;
    if (samples != 1 && samples != 3)
        return 0;
    const size_t W = size_t(image->m_decodedWidth), H = size_t(image->m_decodedHeight);
    if (W == 0 || H == 0)
        return 0;
    const bool sideways = image->QuarterTurns() == 1 || image->QuarterTurns() == 3;
    const int bitCount = samples == 3 ? 24 : 8;
    if (image->m_displayDib) {
        platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
        platform::BitmapInfoHeader header;
        if (dib && dib.Size() >= 40) {
            std::memcpy(&header, dib.Data(), 40);
            if (header.biWidth == int32_t(sideways ? H : W) && header.biHeight == int32_t(sideways ? W : H) &&
                header.biBitCount == bitCount)
                return 1;
        }
        // Laid out for other turns or another picture: made anew.
        dib.Unlock();
        platform::GlobalMemory::Free(image->m_displayDib);
        image->m_displayDib = 0;
    }
    const size_t b = samples == 3 ? 3 : 1;
    const size_t bits = std::max(Align4(b * W) * H, Align4(b * H) * W);
    const size_t size = 40 + (samples == 1 ? 1024 : 0) + bits + W * 6;
    image->m_displayDib = platform::GlobalMemory::Alloc(size, true);
    platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
    if (!dib)
        return 0;
    platform::BitmapInfoHeader header;
    header.biWidth = int32_t(sideways ? H : W);
    header.biHeight = int32_t(sideways ? W : H);
    header.biBitCount = uint16_t(bitCount);
    header.biSizeImage = uint32_t(W * H * b);
    std::memcpy(dib.Data(), &header, 40);
    if (samples == 1)
        for (int i = 0; i < 256; ++i) {
            const platform::RgbQuad q{uint8_t(i), uint8_t(i), uint8_t(i), 0};
            std::memcpy(dib.Data() + 40 + 4 * i, &q, 4);
        }
    if (image->m_offsetTable.size() < std::max(W, H))
        image->m_offsetTable.assign(std::max(W, H), 0);
    return 1;
}

int CLutControl::BuildLut(CImageObject* image)
{
    if (!image || !image->IsLoaded() || image->m_bitsAllocated <= 8)
        return 0;
    const bool changed = SetRamp(image);
    if (!FillTable())
        return 0;
    return changed ? 1 : 0;
}

const uint8_t* CLutControl::Table()
{
    if (m_haveRamp)
        FillTable();
    return m_table.get();
}

bool CLutControl::SetRamp(CImageObject* image)
{
    image->m_appliedWidth = image->m_windowWidth;
    image->m_appliedCentre = image->m_windowCentre;
    double slope = RescaleSlopeOf(image);
    if (!(slope > 0) || !std::isfinite(slope))
        slope = 1.0;
    TableKey key;
    key.notMonochrome1 = image->m_photometric != "MONOCHROME1";
    key.intercept = image->m_rescaleIntercept;
    key.bitsStored = std::clamp<int>(image->m_bitsStored, 1, 16);
    key.width = image->m_windowWidth;
    key.centre = image->m_windowCentre;
    key.representation = image->m_pixelRepresentation;
    key.slope = slope;
    if (m_haveRamp && key == m_key)
        return false;
    m_key = key;
    const int64_t n = int64_t(1) << key.bitsStored;
    const int width = key.width;
    // Window edges in stored units: value = stored × slope + intercept; signed
    // samples were offset by n / 2 when decoded.
    const double offset = key.representation == 1 ? double(n / 2) : 0.0;
    // A vanishing slope from a file sends the edges far out: they are bounded
    // before they become integers (the stored range is clamped below anyway).
    auto toStored = [&](double value) {
        return int64_t(std::floor(std::clamp((value - key.intercept) / slope + offset, -1e12, 1e12)));
    };
    int64_t lo = toStored(double(key.centre) - double(width / 2));
    int64_t hi = toStored(double(key.centre) + double(width / 2));
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, n - 1);
    if (hi < lo)
        lo = hi;
    m_ramp = window_mapping::WindowRamp{lo, hi, key.bitsStored, !key.notMonochrome1};
    m_haveRamp = true;
    m_tableFilled = false;
    return true;
}

bool CLutControl::FillTable()
{
    if (m_tableFilled)
        return true;
    if (!m_table) {
        m_table.reset(new (std::nothrow) uint8_t[kTableSize]());
        if (!m_table)
            return false;
    }
    std::memset(m_table.get(), 0, kTableSize);
    const int64_t n = int64_t(1) << m_ramp.bitsStored;
    const int64_t lo = m_ramp.lo, hi = m_ramp.hi;
    for (int64_t i = 0; i < n; ++i) {
        int v;
        if (i < lo)
            v = 0;
        else if (i > hi)
            v = 255;
        else
            v = std::clamp(MulDiv(int(i - lo), 255, int(hi - lo + 1)), 0, 255);
        m_table[size_t(i)] = uint8_t(m_ramp.invert ? 255 - v : v);
    }
    m_tableFilled = true;
    return true;
}

int CLutControl::ApplyWindow(CImageObject* image)
{
    if (!image || !image->IsLoaded())
        return 0;
    if (!EnsureDisplayDib(image)) {
        if (!image->m_displayDib)
            return 0;
        if (image->m_samplesPerPixel != 1 || image->m_bitsAllocated != 8) {
            // An 8-bit colour picture shows its samples as they are: there is
            // no window to apply, so the current one counts as applied and the
            // thread does not come back to the picture on every pass.
            image->m_appliedWidth = image->m_windowWidth;
            image->m_appliedCentre = image->m_windowCentre;
            return 0;
        }
        platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
        if (!dib || dib.Size() < 40 + 1024)
            return 0;
        platform::BitmapInfoHeader header;
        std::memcpy(&header, dib.Data(), 40);
        if (header.biBitCount == 8) {
            PaletteWindow(image, dib.Data() + 40);
            return 1;
        }
        return 0;
    }
    // One-sample pictures are mapped by the ramp alone; the table is filled only
    // for colour ones (and for Table()), so a new window costs no table pass.
    SetRamp(image);
    platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
    platform::LockedMemory raw = platform::GlobalMemory::Lock(image->m_rawBuffer);
    if (!dib)
        return 0;
    const int samples = image->m_samplesPerPixel;
    if (!raw || (samples != 1 && !FillTable()))
        return 1;  // nothing to map: the DIB stays as it is
    const size_t W = size_t(image->m_decodedWidth), H = size_t(image->m_decodedHeight);
    if (raw.Size() < W * H * size_t(samples) * 2)
        return 0;
    const int q = image->QuarterTurns();
    const size_t b = size_t(samples);
    const size_t stride = Align4(b * ((q == 1 || q == 3) ? H : W));
    uint8_t* bits = dib.Data() + 40 + (samples == 1 ? 1024 : 0);
    const size_t available = dib.Size() - size_t(bits - dib.Data());
    if (stride * ((q == 1 || q == 3) ? W : H) > available)
        return 0;
    const auto* source = reinterpret_cast<const uint16_t*>(raw.Data());
    if (samples == 1)
        return MapGrey(source, W, H, q, bits, stride) ? 1 : 0;
    const uint8_t* table = m_table.get();
    for (size_t y = 0; y < H; ++y) {
        const uint16_t* in = source + y * W * b;
        for (size_t x = 0; x < W; ++x) {
            size_t row, column;
            switch (q) {
            default:
            case 0: row = H - 1 - y, column = x; break;
            case 1: row = x, column = y; break;
            case 2: row = y, column = W - 1 - x; break;
            case 3: row = W - 1 - x, column = H - 1 - y; break;
            }
            uint8_t* out = bits + row * stride + column * b;
            // Raw samples are red, green, blue; the DIB wants blue, green, red.
            out[0] = table[in[3 * x + 2]];
            out[1] = table[in[3 * x + 1]];
            out[2] = table[in[3 * x]];
        }
    }
    return 1;
}

bool CLutControl::MapGrey(const uint16_t* source, size_t W, size_t H, int quarterTurns, uint8_t* bits, size_t stride)
{
    const window_mapping::Kernel kernel = window_mapping::BestKernel(m_ramp);
    auto mapRow = [&](size_t y, uint8_t* out) { window_mapping::MapSamples(kernel, m_ramp, source + y * W, out, W); };
    if (quarterTurns == 0) {
        // Source rows straight into the bottom-up DIB rows.
        for (size_t y = 0; y < H; ++y)
            mapRow(y, bits + (H - 1 - y) * stride);
        return true;
    }
    try {
        m_turned.resize(quarterTurns == 2 ? W : W * H);
    } catch (const std::bad_alloc&) {
        LOG_WARNING("window/level: no memory to turn a " << W << " x " << H << " picture");
        return false;
    }
    if (quarterTurns == 2) {
        // Source row y is DIB row y, right to left.
        for (size_t y = 0; y < H; ++y) {
            mapRow(y, m_turned.data());
            ReverseBytes(m_turned.data(), bits + y * stride, W);
        }
        return true;
    }
    // Sideways: map every row, then source column x becomes DIB row x (one
    // turn, read downwards) or W - 1 - x (three turns, read upwards).
    const uint8_t* mapped = m_turned.data();
    for (size_t y = 0; y < H; ++y)
        mapRow(y, m_turned.data() + y * W);
    const bool once = quarterTurns == 1;
    auto target = [&](size_t x, size_t y) {
        return once ? bits + x * stride + y : bits + (W - 1 - x) * stride + (H - 1 - y);
    };
    const size_t W8 = W / 8 * 8, H8 = H / 8 * 8;
    const ptrdiff_t rowStep = ptrdiff_t(W), dibStep = ptrdiff_t(stride);
    for (size_t y0 = 0; y0 < H8; y0 += 8)
        for (size_t x0 = 0; x0 < W8; x0 += 8) {
            if (once)
                TurnBlock8(mapped + y0 * W + x0, rowStep, target(x0, y0), dibStep);
            else  // rows upwards, so each output row runs left to right
                TurnBlock8(mapped + (y0 + 7) * W + x0, -rowStep, target(x0, y0 + 7), -dibStep);
        }
    // The edges the blocks leave: the last columns, then the last rows.
    for (size_t y = 0; y < H8; ++y)
        for (size_t x = W8; x < W; ++x)
            *target(x, y) = mapped[y * W + x];
    for (size_t y = H8; y < H; ++y)
        for (size_t x = 0; x < W; ++x)
            *target(x, y) = mapped[y * W + x];
    return true;
}
