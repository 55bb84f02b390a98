// Render of a two-page report format with 60 objects (regions with borders,
// variables with values, texts), on screen size and into a PDF, beside a plain
// QPainter drawing of the same texts and rectangles into the same device in the
// same run. Prints milliseconds per document (median of the runs) and the ratio.
//
//   report_render_bench [RUNS]
#include "bench/common/BenchTools.h"
#include "outside/report_controls/folium/ReportDocument.h"
#include "outside/report_controls/folium/ReportRenderer.h"

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using folium::ObjectKind;
using folium::ReportDocument;
using folium::ReportObject;

namespace {

// Two pages, each: the root split into 3 rows, each row split into 2 columns
// (9 regions with borders), and 21 variables and texts in the 6 cells: 30 per page.
ReportDocument MakeFormat()
{
    // Builds the format on whatever pages the document has after AddPage, so the per-page counts
    // below repeat for each page. The returned count in made is 3 rows plus 3 × 2 cells plus 21
    // objects, which gives 30 for each page.
    ReportDocument doc;
    doc.fonts = {{QString::fromUtf8("WenQuanYi Micro Hei"), 10}, {QString::fromUtf8("WenQuanYi Micro Hei"), 14}};
    doc.AddPage();
    int made = 0;
    for (auto& page : doc.pages) {
        doc.Split(*page, 3, 1);
        made += 3;
        for (auto& row : page->children) {
            doc.Split(*row, 2, 0);
            made += 2;
        }
        int n = 0, cellIndex = 0;
        for (auto& row : page->children)
            for (auto& cell : row->children) {
                // cellIndex and n restart on each page. Cells 0 to 2 take 4 objects and cells 3 to
                // 5 take 3, so 12 + 9 = 21 objects per page.
                const int count = cellIndex++ < 3 ? 4 : 3;
                for (int k = 0; k < count; ++k, ++n) {
                    // Even k makes a Variable and odd k a Text, so a cell of four holds Variable,
                    // Text, Variable, Text.
                    ReportObject* o = doc.Insert(*cell, k % 2 ? ObjectKind::Text : ObjectKind::Variable);
                    // n runs on across the cells of the page, so the two fonts alternate and align
                    // cycles 0, 1, 2 regardless of where a cell starts.
                    o->font = n % 2;
                    o->align = n % 3;
                    if (o->kind == ObjectKind::Text)
                        o->text = QString::fromUtf8("检查所见：肝脏大小形态正常，实质密度均匀。");
                    else
                        o->value = QString::fromUtf8("张三 男 45岁 CT平扫 000000012_33");
                    ++made;
                }
            }
    }
    std::printf("format: %zu pages, %d objects and %zu page regions\n", doc.pages.size(), made, doc.pages.size());
    return doc;
}

// The same drawing without the document: precomputed device rectangles, fonts, texts.
struct PlainItem {
    QRectF rect;
    QFont font;
    int flags = 0;
    QString text;
    bool border = false;
};

std::vector<std::vector<PlainItem>> PlainItems(const ReportDocument& doc, const QSizeF& device)
{
    std::vector<std::vector<PlainItem>> pages;
    // These are the scale factors from document page units to device units. Rectangles are scaled
    // on each axis separately, so a device of another aspect stretches the layout.
    const double sx = device.width() / doc.pageWidth, sy = device.height() / doc.pageHeight;
    for (const auto& page : doc.pages) {
        std::vector<PlainItem> items;
        // Walk visits every object of the page, regions included, and each becomes an item.
        // Regions carry no text, so DrawPlain only draws their border.
        static_cast<const ReportObject&>(*page).Walk([&](const ReportObject& o) {
            PlainItem item;
            item.rect = QRectF(o.rect.left() * sx, o.rect.top() * sy, o.rect.width() * sx, o.rect.height() * sy);
            item.border = o.border;
            if (o.kind == ObjectKind::Text || o.kind == ObjectKind::Variable) {
                item.font = folium::ReportRenderer::ObjectFont(doc, o);
                // Only the vertical scale sets the pixel size. The max keeps it at least 1, so a
                // very small device never asks for a zero-pixel font.
                item.font.setPixelSize(std::max(1, int(item.font.pixelSize() * sy)));
                // These are the same three align values that MakeFormat assigns (n % 3): 1
                // centres, 2 right-aligns, and any other value aligns left.
                item.flags = (o.align == 1 ? Qt::AlignHCenter : o.align == 2 ? Qt::AlignRight : Qt::AlignLeft) |
                             Qt::AlignTop | Qt::TextWordWrap;
                item.text = o.kind == ObjectKind::Text ? o.text : o.value;
            }
            items.push_back(item);
        });
        pages.push_back(std::move(items));
    }
    return pages;
}

void DrawPlain(QPainter& p, const std::vector<PlainItem>& items)
{
    for (const PlainItem& item : items) {
        // Text is drawn before the border, item by item. This is the order the engine's output is
        // compared against.
        if (!item.text.isEmpty()) {
            p.setFont(item.font);
            p.setPen(Qt::black);
            p.drawText(item.rect, item.flags, item.text);
        }
        if (item.border) {
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(item.rect);
        }
    }
}

// A4 at 300 dpi without margins.
void SetUpA4(QPdfWriter& writer)
{
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
}

// Writes into an in-memory QBuffer, so no file I/O is timed. Each page after the first starts with
// newPage. The painter and writer finish the PDF when they leave scope, which happens inside the
// timed call.
void Pdf(const std::function<void(QPainter&, QPdfWriter&, int)>& drawPage, int pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    SetUpA4(writer);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        drawPage(painter, writer, i);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = bench::CountArg(argc, argv, 1, 50);
    const ReportDocument doc = MakeFormat();
    const int pages = static_cast<int>(doc.pages.size());

    // 620 × 877 keeps the A4 aspect of about 1.414. Both pages are drawn into this one image,
    // refilled white before each page.
    QImage screen(620, 877, QImage::Format_ARGB32_Premultiplied);
    const auto plainScreen = PlainItems(doc, screen.size());
    const double engineScreen = bench::MedianMs(runs, [&] {
        for (int i = 0; i < pages; ++i) {
            screen.fill(Qt::white);
            QPainter p(&screen);
            folium::ReportRenderer::DrawPage(p, doc, i, QRectF(screen.rect()));
        }
    }, bench::Warm::Once);
    const double baseScreen = bench::MedianMs(runs, [&] {
        for (int i = 0; i < pages; ++i) {
            screen.fill(Qt::white);
            QPainter p(&screen);
            DrawPlain(p, plainScreen[i]);
        }
    }, bench::Warm::Once);

    // A throwaway writer with the same setup gives the PDF device size. This lets PlainItems
    // precompute the plain drawing for exactly that size outside the timed runs.
    QSizeF pdfSize;
    {
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        QPdfWriter w(&b);
        SetUpA4(w);
        pdfSize = QSizeF(w.width(), w.height());
    }
    const auto plainPdf = PlainItems(doc, pdfSize);
    const double enginePdf = bench::MedianMs(runs, [&] {
        Pdf([&](QPainter& p, QPdfWriter& w, int i) {
            folium::ReportRenderer::DrawPage(p, doc, i, QRectF(0, 0, w.width(), w.height()));
        }, pages);
    }, bench::Warm::Once);
    const double basePdf = bench::MedianMs(
        runs, [&] { Pdf([&](QPainter& p, QPdfWriter&, int i) { DrawPlain(p, plainPdf[i]); }, pages); },
        bench::Warm::Once);

    // The ratio is engine time over plain time, so a value above 1 means the engine is slower.
    std::printf("screen 620x877, both pages: engine %.3f ms, plain QPainter %.3f ms, ratio %.2f\n", engineScreen,
                baseScreen, engineScreen / baseScreen);
    std::printf("PDF A4 300 dpi, both pages: engine %.3f ms, plain QPainter %.3f ms, ratio %.2f\n", enginePdf,
                basePdf, enginePdf / basePdf);
    return 0;
}
