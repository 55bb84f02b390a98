// A property change in the format designer on the real report document: the
// in-place editor committed (SetProperty through the designer), Redraw(0) and the
// control's paint of its current page, on a two-page format with 60 objects in
// design mode; beside a plain QPainter drawing of the same texts and rectangles
// into an image of the control's size, in the same run. Prints milliseconds per
// change (median of the runs) and the ratio.
//
//   designer_bench [RUNS]     (default 200)
#include "bench/common/BenchTools.h"
#include "workstation/designer/FoliumFormatAdapter.h"
#include "workstation/designer/FormatDesigner.h"
#include "workstation/designer/testing/RecordingDesignerFace.h"

#include "outside/report_controls/folium/CReportFormatCtrl.h"
#include "outside/report_controls/folium/FormatFile.h"
#include "outside/report_controls/folium/ReportRenderer.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using folium::ObjectKind;
using folium::ReportDocument;
using folium::ReportObject;

namespace {

// Two pages, each: the root split into 3 rows of 2 columns (9 regions with
// borders) and 21 variables and texts in the 6 cells: 30 objects per page.
ReportDocument MakeFormat()
{
    ReportDocument doc;
    doc.fonts = {{QStringLiteral("WenQuanYi Micro Hei"), 10}, {QStringLiteral("WenQuanYi Micro Hei"), 14}};
    doc.AddPage();
    for (auto& page : doc.pages) {
        doc.Split(*page, 3, 1);
        for (auto& row : page->children) {
            row->border = true;
            doc.Split(*row, 2, 0);
            for (auto& cell : row->children)
                cell->border = true;
        }
        int n = 0, cellIndex = 0;
        for (auto& row : page->children)
            for (auto& cell : row->children) {
                const int count = cellIndex++ < 3 ? 4 : 3;
                for (int k = 0; k < count; ++k, ++n) {
                    ReportObject* o = doc.Insert(*cell, k % 2 ? ObjectKind::Text : ObjectKind::Variable);
                    o->font = n % 2;
                    o->align = n % 3;
                    if (o->kind == ObjectKind::Text)
                        o->text = QStringLiteral("检查所见：肝脏大小形态正常，实质密度均匀。");
                    else
                        o->name = QStringLiteral("姓名");
                }
            }
    }
    return doc;
}

struct PlainItem {
    QRectF rect;
    QFont font;
    int flags = 0;
    QString text;
    bool border = false;
};

// The current page's texts and rectangles in the control's coordinates.
std::vector<PlainItem> PlainItems(const CReportFormatCtrl& ctrl)
{
    const ReportDocument& doc = ctrl.Document();
    const QRectF page = ctrl.PageRectOnScreen();
    const double sx = page.width() / doc.pageWidth, sy = page.height() / doc.pageHeight;
    std::vector<PlainItem> items;
    static_cast<const ReportObject&>(*doc.pages[ctrl.CurrentPage() - 1]).Walk([&](const ReportObject& o) {
        PlainItem item;
        item.rect = QRectF(page.left() + o.rect.left() * sx, page.top() + o.rect.top() * sy, o.rect.width() * sx,
                           o.rect.height() * sy);
        item.border = o.border || o.kind == ObjectKind::Region;
        if (o.kind == ObjectKind::Text || o.kind == ObjectKind::Variable) {
            item.font = folium::ReportRenderer::ObjectFont(doc, o);
            item.font.setPixelSize(std::max(1, int(item.font.pixelSize() * sy)));
            item.flags = (o.align == 1 ? Qt::AlignHCenter : o.align == 2 ? Qt::AlignRight : Qt::AlignLeft) |
                         Qt::AlignTop | Qt::TextWordWrap;
            item.text = o.kind == ObjectKind::Text ? o.text : o.value;
        }
        items.push_back(item);
    });
    return items;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessSet();
    QApplication app(argc, argv);
    const int runs = bench::CountArg(argc, argv, 1, 200);

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("bench.rep"));
    if (!folium::WriteFormat(file.toStdString(), MakeFormat()).ok())
        return 1;
    CReportFormatCtrl ctrl;
    ctrl.resize(620, 877);
        FoliumFormatAdapter adapter(ctrl);
    RecordingDesignerFace face;
    face.design = true;
    HostedControls controls;
    controls.reportFormat = &adapter;
    FormatDesigner designer(face, controls, folder.path(), [] { return QStringLiteral("CT"); });
    adapter.SetEvents(&designer);
    if (!ctrl.OpenFormat(file))
        return 1;
    ctrl.SetEditMode(1, 0);
    ctrl.SetVariable(QStringLiteral("姓名"), QStringLiteral("张三 男 45岁 CT平扫 000000012_33"));
    int objects = 0, regions = 0;
    for (const auto& page : ctrl.Document().pages)
        page->Walk([&](const ReportObject& o) {
            if (o.parent) {  // the page's own region is the page
                ++objects;
                regions += o.kind == ObjectKind::Region;
            }
        });
    // A text of page 1 selected: the grid lists its properties.
    int textId = 0;
    ctrl.Document().pages[0]->Walk([&](const ReportObject& o) {
        if (!textId && o.kind == ObjectKind::Text)
            textId = o.id;
    });
    ctrl.Select(textId);
    int textRow = -1;
    for (int i = 0; i < face.GridRowCount(); ++i)
        if (face.GridRowName(i) == QStringLiteral("文字"))
            textRow = i;
    if (textRow < 0)
        return 1;
    std::printf("format: %zu pages, %d objects (%d regions with borders, %d variables and texts); control %dx%d, "
                "design mode\n",
                ctrl.Document().pages.size(), objects, regions, objects - regions, ctrl.width(), ctrl.height());

    QImage image(ctrl.size(), QImage::Format_ARGB32_Premultiplied);
    // A first run untimed warms the glyph caches.
    const double change = bench::MedianMs(runs, [&](int i) {
        face.selectedRow = textRow;
        designer.PropertySelect();
        face.editorText = QStringLiteral("检查所见：肝脏大小形态正常 %1").arg(i);
        designer.CommitEditor();  // SetProperty, Redraw(0)
        ctrl.render(&image);      // the paint Redraw(0) asks for
    }, bench::Warm::Once);
    const std::vector<PlainItem> plain = PlainItems(ctrl);
    const double base = bench::MedianMs(runs, [&] {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (const PlainItem& item : plain) {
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
    }, bench::Warm::Once);
    std::printf("property change + Redraw(0) into a %dx%d image: %.3f ms; plain QPainter %.3f ms; ratio %.2f\n",
                image.width(), image.height(), change, base, change / base);
    adapter.SetEvents(nullptr);
    return 0;
}
