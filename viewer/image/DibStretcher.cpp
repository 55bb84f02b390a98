#include "viewer/image/DibStretcher.h"

#include "platform/handles/DibImage.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

std::atomic<bool> g_enabled{true};

// The raster engine steps through the source in 16.16 fixed point and fetches a
// row in runs of this many pixels, setting its position anew at each run.
constexpr double kFixedScale = 65536.0;
constexpr int kRunLength = 2048;

// What the own scaling needs: the target image, the device pixels to write and
// the device → picture mapping the raster engine samples with.
struct Plan {
    QImage* image = nullptr;
    QRect visible;
    QTransform inverse;
    bool fastMatrix = false;  // the engine may step in fixed point
};

bool IsWholeNumber(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < (1 << 30); }

// Fills plan when the drawing can be scaled here; false sends it to QPainter.
bool MakePlan(const QPainter& painter, const platform::LockedDib& dib, const QRect& target, bool flipHorizontal,
              bool flipVertical, Plan& plan) {
    if (!g_enabled.load(std::memory_order_relaxed) || !painter.isActive() || !dib.ok()) return false;
    const int width = dib.Layout().width, height = dib.Layout().height;
    const int bitCount = dib.Layout().bitCount;
    if ((bitCount != 8 && bitCount != 24) || width < 1 || height < 1 || (width == 1 && height == 1)) return false;
    if (target.width() < 1 || target.height() < 1 || target.width() > 0x7fff || target.height() > 0x7fff)
        return false;
    const QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Writing into a shared image would part it from the painter's buffer.
    if (!image->isDetached() || image->devicePixelRatio() != 1.0) return false;
    if (painter.opacity() != 1.0 || painter.testRenderHint(QPainter::Antialiasing) ||
        painter.testRenderHint(QPainter::SmoothPixmapTransform))
        return false;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source) return false;
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate || !IsWholeNumber(toDevice.dx()) || !IsWholeNumber(toDevice.dy()))
        return false;
    const QRect placed = target.translated(int(toDevice.dx()), int(toDevice.dy()));
    if (std::abs(placed.left()) > 0x7fff || std::abs(placed.top()) > 0x7fff) return false;

    QRect visible = placed & image->rect();
    if (painter.hasClipping()) {
        const QRegion clip = toDevice.map(painter.clipRegion());
        if (clip.rectCount() > 1) return false;
        visible &= clip.boundingRect();
    }

    // The mapping the raster engine samples a mirrored, stretched picture with,
    // built by the same steps so that every value has the same bits: the
    // painter's mirroring, the placing and stretching of the picture, and the
    // engine's nudge of 1/65536 pixel before inverting.
    QTransform matrix = toDevice;
    if (flipHorizontal || flipVertical) matrix.scale(flipHorizontal ? -1 : 1, flipVertical ? -1 : 1);
    matrix.translate(flipHorizontal ? -(target.x() + target.width()) : target.x(),
                     flipVertical ? -(target.y() + target.height()) : target.y());
    if (target.width() != width || target.height() != height)
        matrix.scale(qreal(target.width()) / qreal(width), qreal(target.height()) / qreal(height));
    QTransform nudge;
    nudge.translate(1.0 / kFixedScale, 1.0 / kFixedScale);
    bool invertible = false;
    plan.inverse = (nudge * matrix).inverted(&invertible);
    const QTransform& inv = plan.inverse;
    if (!invertible || !inv.isAffine() || inv.m12() != 0 || inv.m21() != 0) return false;
    const double f1 = inv.m11() * inv.m11() + inv.m21() * inv.m21();
    const double f2 = inv.m12() * inv.m12() + inv.m22() * inv.m22();
    plan.fastMatrix = f1 < 1e4 && f2 < 1e4 && f1 > 1.0 / 65536 && f2 > 1.0 / 65536 && std::fabs(inv.dx()) < 1e4 &&
                      std::fabs(inv.dy()) < 1e4;
    plan.image = image;
    plan.visible = visible;
    return true;
}

// Whether the engine steps a run from device (x, y) over length pixels in
// fixed point: only while the position stays within an int; otherwise it steps
// in floating point.
bool StepsInFixedPoint(const Plan& plan, int x, int y, int length) {
    if (!plan.fastMatrix) return false;
    const QTransform& inv = plan.inverse;
    const double cx = x + 0.5, cy = y + 0.5;
    double fx = (inv.m21() * cy + inv.m11() * cx + inv.dx()) * kFixedScale;
    double fy = (inv.m22() * cy + inv.m12() * cx + inv.dy()) * kFixedScale;
    double low = std::min(fx, fy), high = std::max(fx, fy);
    fx += std::trunc(inv.m11() * kFixedScale) * length;
    fy += std::trunc(inv.m12() * kFixedScale) * length;
    low = std::min(low, std::min(fx, fy));
    high = std::max(high, std::max(fx, fy));
    return low >= double(std::numeric_limits<int>::min()) && high <= double(std::numeric_limits<int>::max());
}

// Source columns of the run of `length` visible columns from device column x,
// both ways the engine may step; the row does not enter them.
void RunColumns(const QTransform& inv, int x, int length, int width, int* fixedPoint, int* floating) {
    const double start = inv.m11() * (x + 0.5) + inv.dx();
    if (fixedPoint != nullptr) {
        const int step = int(inv.m11() * kFixedScale);
        int fx = int(start * kFixedScale);
        for (int i = 0; i < length; ++i, fx += step) fixedPoint[i] = std::clamp(fx >> 16, 0, width - 1);
    }
    double fx = start;
    for (int i = 0; i < length; ++i, fx += inv.m11()) floating[i] = std::clamp(int(std::floor(fx)), 0, width - 1);
}

// The source row shown on device row y, as a run starting at device column x
// samples it.
int SourceRow(const QTransform& inv, int y, int x, bool fixedPoint, int height) {
    const double cx = x + 0.5, cy = y + 0.5;
    const double fy = inv.m22() * cy + inv.m12() * cx + inv.dy();
    const int row = fixedPoint ? int(fy * kFixedScale) >> 16 : int(std::floor(fy));
    return std::clamp(row, 0, height - 1);
}

void DrawThroughQPainter(QPainter& painter, const platform::LockedDib& dib, const QRect& target, bool flipHorizontal,
                         bool flipVertical) {
    const QImage picture = platform::DibImage::ToQImage(dib);
    if (picture.isNull()) return;
    painter.save();
    painter.scale(flipHorizontal ? -1 : 1, flipVertical ? -1 : 1);
    const int x = flipHorizontal ? -(target.x() + target.width()) : target.x();
    const int y = flipVertical ? -(target.y() + target.height()) : target.y();
    painter.drawImage(QRect(x, y, target.width(), target.height()), picture);
    painter.restore();
}

}  // namespace

bool DibStretcher::ScalesItself(const QPainter& painter, const platform::LockedDib& dib, const QRect& target,
                                bool flipHorizontal, bool flipVertical) {
    Plan plan;
    return MakePlan(painter, dib, target, flipHorizontal, flipVertical, plan);
}

void DibStretcher::SetEnabled(bool enabled) { g_enabled.store(enabled); }

void DibStretcher::Draw(QPainter& painter, const platform::LockedDib& dib, const QRect& target, bool flipHorizontal,
                        bool flipVertical) {
    if (target.width() < 1 || target.height() < 1) return;
    Plan plan;
    if (!MakePlan(painter, dib, target, flipHorizontal, flipVertical, plan)) {
        DrawThroughQPainter(painter, dib, target, flipHorizontal, flipVertical);
        return;
    }
    if (plan.visible.isEmpty()) return;
    const int width = dib.Layout().width, height = dib.Layout().height;
    const int left = plan.visible.left(), count = plan.visible.width();
    const int top = plan.visible.top(), bottom = plan.visible.bottom();

    // The engine fetches each row in runs; a run steps in fixed point when its
    // positions fit, the same for every row but at the far ends of a huge zoom.
    // Stretches of a run whose columns go c, c + 1, c + 2 ... (offset, length):
    // copied through the colour table without looking columns up. Only kept
    // when they are long on average; an enlargement repeats columns instead.
    using Stretches = std::vector<std::pair<int, int>>;
    struct Run {
        int start, length;
        bool fixedEverywhere, floatingEverywhere;
        Stretches fixedStretches, floatingStretches;
    };
    std::vector<Run> runs;
    for (int start = 0; start < count; start += kRunLength) {
        const int length = std::min(kRunLength, count - start);
        const bool atTop = StepsInFixedPoint(plan, left + start, top, length);
        const bool atBottom = StepsInFixedPoint(plan, left + start, bottom, length);
        runs.push_back({start, length, atTop && atBottom, !atTop && !atBottom, {}, {}});
    }
    bool anyFixed = false;
    for (const Run& run : runs) anyFixed = anyFixed || !run.floatingEverywhere;
    std::vector<int> fixedColumns(anyFixed ? size_t(count) : size_t(0));
    std::vector<int> floatingColumns(static_cast<size_t>(count));
    auto stretchesOf = [](const int* columns, int length) {
        Stretches stretches;
        for (int i = 0; i < length;) {
            int n = 1;
            while (i + n < length && columns[i + n] == columns[i] + n) ++n;
            stretches.emplace_back(i, n);
            i += n;
        }
        if (stretches.size() * 16 > size_t(length)) stretches.clear();
        return stretches;
    };
    for (Run& run : runs) {
        RunColumns(plan.inverse, left + run.start, run.length, width,
                   anyFixed ? fixedColumns.data() + run.start : nullptr, floatingColumns.data() + run.start);
        if (anyFixed) run.fixedStretches = stretchesOf(fixedColumns.data() + run.start, run.length);
        run.floatingStretches = stretchesOf(floatingColumns.data() + run.start, run.length);
    }

    const bool indexed = dib.Layout().bitCount == 8;
    QRgb colours[256];
    if (indexed) {
        const platform::RgbQuad* palette = dib.Palette();
        const uint32_t entries = palette != nullptr ? std::min<uint32_t>(dib.Layout().paletteEntries, 256) : 0;
        for (uint32_t i = 0; i < 256; ++i)
            colours[i] = i < entries ? qRgb(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue) : qRgb(0, 0, 0);
    }
    QImage& image = *plan.image;
    uchar* bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const QRgb* previous = nullptr;
    int previousRow = -1;
    bool previousFixed = false;
    for (int y = top; y <= bottom; ++y) {
        auto* out = reinterpret_cast<QRgb*>(bits + y * bytesPerLine) + left;
        for (const Run& run : runs) {
            const bool fixed = run.fixedEverywhere ||
                               (!run.floatingEverywhere && StepsInFixedPoint(plan, left + run.start, y, run.length));
            const int row = SourceRow(plan.inverse, y, left + run.start, fixed, height);
            QRgb* target = out + run.start;
            if (runs.size() == 1 && row == previousRow && fixed == previousFixed) {
                // An enlarged picture shows the same source row on several rows.
                std::memcpy(target, previous, size_t(run.length) * sizeof(QRgb));
                continue;
            }
            const int* columns = (fixed ? fixedColumns.data() : floatingColumns.data()) + run.start;
            const uint8_t* source = dib.RowFromTop(row);
            const Stretches& stretches = fixed ? run.fixedStretches : run.floatingStretches;
            if (indexed && !stretches.empty()) {
                for (const auto& [offset, length] : stretches) {
                    const uint8_t* from = source + columns[offset];
                    QRgb* to = target + offset;
                    for (int i = 0; i < length; ++i) to[i] = colours[from[i]];
                }
            } else if (indexed) {
                for (int i = 0; i < run.length; ++i) target[i] = colours[source[columns[i]]];
            } else {
                for (int i = 0; i < run.length; ++i) {
                    const uint8_t* p = source + 3 * columns[i];
                    target[i] = qRgb(p[2], p[1], p[0]);
                }
            }
            previous = target;
            previousRow = row;
            previousFixed = fixed;
        }
    }
}
