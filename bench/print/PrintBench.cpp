// Print page rendering: a full Render of every cell of a 4 × 4 page of 512 × 512
// images and of a 1 × 1 page with a 2048 × 2048 image, each beside a plain
// QPainter drawImage of the same pixels to the same sizes, and RenderQuick of one
// cell as during a drag. Prints the median of each in milliseconds.
// Run: QT_QPA_PLATFORM=offscreen build/bin/print_bench

#include "bench/common/BenchTools.h"
#include "viewer/controls/print/CPrintPageViewCtrl.h"

#include "platform/handles/DibImage.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

std::shared_ptr<CImageObject> MakeImage(int side)
{
    auto image = std::make_shared<CImageObject>("bench");
    image->m_displayDib = platform::PackedDib::Create(side, side, 8);
    platform::LockedDib dib = platform::PackedDib::Lock(image->m_displayDib);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            dib.RowFromTop(y)[x] = std::uint8_t((x ^ y) & 0xFF);
    image->m_samplesPerPixel = 1;
    image->m_numberOfFrames = 1;
    image->SetFlags(kImageLoaded);
    return image;
}

void Case(const char* name, int rows, int cols, int side)
{
    std::vector<std::shared_ptr<CImageObject>> images;
    CPrintPageViewCtrl page;
    page.resize(1024, 1024);
    page.show();
    page.SetPrintPage(rows, cols, 0);
    for (int i = 0; i < rows * cols; ++i) {
        images.push_back(MakeImage(side));
        page.SetImage(std::int32_t(platform::HandleTable::Instance().Add(platform::HandleKind::Image, images.back())), 1);
    }
    const double render = bench::MedianMs(15, [&] {
        for (int i = 0; i < rows * cols; ++i)
            page.CellWindow(i)->Render();
    });
    // The same pixels with a plain drawImage into same-sized off-screen pictures.
    std::vector<QImage> sources;
    for (auto& image : images) {
        platform::LockedDib dib = platform::PackedDib::Lock(image->m_displayDib);
        sources.push_back(platform::DibImage::ToQImage(dib).copy());
    }
    const QSize cell = page.CellWindow(0)->size();
    QImage target(cell, QImage::Format_RGB32);
    const double plain = bench::MedianMs(15, [&] {
        for (const QImage& source : sources) {
            QImage pixels = source;  // the conversion the render also makes
            QPainter painter(&target);
            painter.fillRect(target.rect(), Qt::black);
            painter.drawImage(QRect(QPoint(1, 1), cell - QSize(2, 2)), pixels);
        }
    });
    page.CallAPI(1, 0, 0);  // the zoom tool shows the drag caption
    const double quick = bench::MedianMs(30, [&] { page.CellWindow(0)->RenderQuick(); });
    std::printf("%-28s Render %8.2f ms   drawImage %8.2f ms   ratio %5.2f   RenderQuick(one cell) %6.2f ms\n",
                name, render, plain, plain > 0 ? render / plain : 0.0, quick);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Case("4 x 4 page, 512 x 512", 4, 4, 512);
    Case("1 x 1 page, 2048 x 2048", 1, 1, 2048);
    return 0;
}
