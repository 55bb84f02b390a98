// Timings of the image cells on the user-interface thread: a full Redraw
// (picture, corner texts, ruler, window caption and five shapes) and a paint of
// a 512² and a 2048² CT picture into 512² and 1024² cells, beside a plain blit
// of the same 8-bit frame scaled into a widget of the same size; and one window
// drag step (ApplyNow + Render) at 512². Both sides paint into an image of the
// window's size (QWidget::render), so the figures compare the drawing work.
// Times are wall-clock; the CPU column is the whole process's, as QPainter
// spreads large conversions over its thread pool. Offscreen platform.
// Run: QT_QPA_PLATFORM=offscreen build/bin/cells_bench
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/DibImage.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/DibStretcher.h"
#include "viewer/image/OutlinedTextCache.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/loading/CLutControl.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// A 16-bit CT-like picture: a disc of tissue with a brighter ring, rendered once.
std::unique_ptr<CImageObject> MakeCt(int side) {
    auto image = std::make_unique<CImageObject>("bench");
    image->m_columns = image->m_rows = uint16_t(side);
    image->m_decodedWidth = image->m_decodedHeight = side;
    image->m_samplesPerPixel = 1;
    image->m_bitsAllocated = 16;
    image->m_bitsStored = 12;
    image->m_highBit = 11;
    image->m_numberOfFrames = 1;
    image->m_windowWidth = 400;
    image->m_windowCentre = 1064;
    image->m_rescaleIntercept = -1024;
    image->m_rowSpacing = image->m_columnSpacing = 0.7;
    image->m_rawBuffer = platform::GlobalMemory::Alloc(size_t(side) * side * 2, true);
    {
        platform::LockedMemory raw = platform::GlobalMemory::Lock(image->m_rawBuffer);
        auto* samples = reinterpret_cast<uint16_t*>(raw.Data());
        const int c = side / 2;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int r2 = (x - c) * (x - c) + (y - c) * (y - c);
                samples[size_t(y) * side + x] = uint16_t(r2 < c * c * 8 / 10 ? 1040 + (x * 7 + y * 3) % 60
                                                         : r2 < c * c * 9 / 10 ? 2200 : 24);
            }
    }
    for (int i = 0; i < 8; ++i) {
        OverlayItem item;
        item.flags = (i & 1 ? COverlayConfig::kRightColumn : 0) | (i & 2 ? COverlayConfig::kBottom : 0);
        item.label = "Label %s";
        item.value = "value " + std::to_string(i);
        image->m_overlay.m_items.push_back(item);
    }
    image->m_overlayString = "|R(40,40,140,120)|E(200,60,300,140)|M(60,300,300,200)"
                             "|A3(300,300,380,300)(340,260,300,300,300,360)|T255(100,400,160,420)Nodule|O";
    image->SetFlags(kImageLoaded);
    CLutControl lut;
    lut.ApplyNow(image.get());
    return image;
}

// The plain blit: a widget that draws an 8-bit frame scaled into itself.
class BlitWidget : public QWidget {
public:
    explicit BlitWidget(QImage frame) : m_frame(std::move(frame)) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(rect(), m_frame);
    }

private:
    QImage m_frame;
};

void BM_CellRedrawAndPaint(benchmark::State& state) {
    const int picture = int(state.range(0)), cellSide = int(state.range(1));
    auto image = MakeCt(picture);
    QWidget parent;
    parent.resize(cellSide + 4, cellSide + 4);
    parent.show();
    RecordingCellHost host;
    CImageCell cell(&parent, &host, 1, 1, 0, image.get());
    QImage screen(cell.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        cell.Redraw();
        cell.render(&screen);  // the paint: what reaches the window
    }
    state.counters["shapes"] = double(cell.Layer() ? cell.Layer()->Shapes().size() : 0);
}
// The same with the information overlay hidden (ViewState bit 21): picture,
// frame and frame caption only.
void BM_CellRedrawOverlayHidden(benchmark::State& state) {
    auto image = MakeCt(int(state.range(0)));
    QWidget parent;
    parent.resize(int(state.range(1)) + 4, int(state.range(1)) + 4);
    RecordingCellHost host;
    host.m_state = kViewStateOverlayHidden;
    CImageCell cell(&parent, &host, 1, 1, 0, image.get());
    QImage screen(cell.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        cell.Redraw();
        cell.render(&screen);
    }
}
BENCHMARK(BM_CellRedrawOverlayHidden)->Args({512, 512})->Args({2048, 1024})->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK(BM_CellRedrawAndPaint)->Args({512, 512})->Args({512, 1024})->Args({2048, 512})->Args({2048, 1024})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// The same with every outlined text drawn directly (five text draws each, no
// glyph runs kept): what the text cache saves.
void BM_CellRedrawAndPaintDirectText(benchmark::State& state) {
    OutlinedTextCache::SetEnabled(false);
    BM_CellRedrawAndPaint(state);
    OutlinedTextCache::SetEnabled(true);
}
BENCHMARK(BM_CellRedrawAndPaintDirectText)->Args({512, 512})->Args({2048, 1024})->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

// The same with the picture scaled by QPainter from an indexed QImage made at
// each redraw (the cells' drawing before the own scaling): what that saves.
void BM_CellRedrawAndPaintQtScaling(benchmark::State& state) {
    DibStretcher::SetEnabled(false);
    BM_CellRedrawAndPaint(state);
    DibStretcher::SetEnabled(true);
}
BENCHMARK(BM_CellRedrawAndPaintQtScaling)->Args({512, 512})->Args({512, 1024})->Args({2048, 512})
    ->Args({2048, 1024})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A paint alone: the cached picture presented anew with the five shapes over it
// (what every invalidation of the layer costs).
void BM_CellPaint(benchmark::State& state) {
    const int picture = int(state.range(0)), cellSide = int(state.range(1));
    auto image = MakeCt(picture);
    QWidget parent;
    parent.resize(cellSide + 4, cellSide + 4);
    RecordingCellHost host;
    CImageCell cell(&parent, &host, 1, 1, 0, image.get());
    QImage screen(cell.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        cell.InvalidateAll();
        cell.render(&screen);
    }
}
BENCHMARK(BM_CellPaint)->Args({512, 512})->Args({512, 1024})->Args({2048, 512})->Args({2048, 1024})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

void BM_PlainBlit(benchmark::State& state) {
    const int picture = int(state.range(0)), cellSide = int(state.range(1));
    auto image = MakeCt(picture);
    const QImage frame = platform::DibImage::ToQImage(image->m_displayDib);
    BlitWidget widget(frame);
    widget.resize(cellSide, cellSide);
    QImage screen(widget.size(), QImage::Format_RGB32);
    for (auto _ : state) widget.render(&screen);
}
BENCHMARK(BM_PlainBlit)->Args({512, 512})->Args({512, 1024})->Args({2048, 512})->Args({2048, 1024})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

void BM_WindowDragStep(benchmark::State& state) {
    auto image = MakeCt(512);
    QWidget parent;
    parent.resize(516, 516);
    parent.show();
    RecordingCellHost host;
    host.m_state = uint32_t(ViewTool::Window);
    CImageCell cell(&parent, &host, 1, 1, 0, image.get());
    QImage screen(cell.size(), QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        image->m_windowWidth = 400 + (step++ % 50);
        CLutControl lut;
        lut.ApplyNow(image.get());
        cell.Render();
        cell.render(&screen);
    }
}
BENCHMARK(BM_WindowDragStep)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
