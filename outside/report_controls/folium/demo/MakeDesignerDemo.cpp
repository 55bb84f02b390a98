// Writes the format designer's demo files with the report document control's own
// members: a two-page CT report format and a signature part.
//
//   MakeDesignerDemo DATA_FOLDER
//     DATA_FOLDER/format/CT/CT增强报告.rep   page 1: title, patient line, findings,
//                                            impression; page 2: image row and the
//                                            signature row (two columns)
//     DATA_FOLDER/format/part/签名栏.dat     the signature row of page 2
// Exits 1 when a member refuses what it is given or a file is not written.
#include "outside/report_controls/folium/CReportFormatCtrl.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Records a refusal and carries on, so a single run reports every refused step before main returns
// 1.
struct Maker {
    CReportFormatCtrl& ctrl;
    bool ok = true;

    void Check(bool result, const char* what)
    {
        if (!result) {
            std::fprintf(stderr, "MakeDesignerDemo: %s refused\n", what);
            ok = false;
        }
    }
    void Set(int id, const char* name, const QString& value)
    {
        Check(ctrl.SetProperty(id, QString::fromUtf8(name), value), name);
    }
    // An object of kind in region at (left, top, width, height); its id.
    int Put(int region, int kind, const char* content, QRect r, int font = 0, int align = 0)
    {
        // The id is whatever the control reports as current right after the insert.
        Check(ctrl.InsertObject(region, kind), "InsertObject");
        const int id = ctrl.GetCurrentObject();
        // Kind 3 takes its words through 文字 and kind 2 its item name through 变量, matching the
        // document's property rows.
        if (kind == 3)
            Set(id, "文字", QString::fromUtf8(content));
        else if (kind == 2)
            Set(id, "变量", QString::fromUtf8(content));
        Set(id, "左", QString::number(r.left()));
        Set(id, "上", QString::number(r.top()));
        Set(id, "宽", QString::number(r.width()));
        Set(id, "高", QString::number(r.height()));
        // Pictures have no font or alignment rows, so SetProperty would refuse them.
        if (kind != 4) {
            Set(id, "字体", QString::number(font));
            Set(id, "对齐", QString::number(align));
        }
        return id;
    }
    int Root(int page)
    {
        // The control's current object after these three calls is used as the page's root region.
        ctrl.SetCurrentPage(page);
        ctrl.Select(0);
        ctrl.ChangeLevel(1);
        return ctrl.GetCurrentObject();
    }
    std::vector<int> Split(int region, int count, int direction)
    {
        ctrl.Select(region);
        ctrl.SplitRegion(count, direction);
        std::vector<int> parts;
        // Collects the ids of the region's children after the split, in the order they were made;
        // the count check catches a split that was refused.
        for (const auto& child : ctrl.Document().Find(region)->children)
            parts.push_back(child->id);
        Check(int(parts.size()) == count, "SplitRegion");
        for (int id : parts)
            Set(id, "边框", QStringLiteral("1"));
        return parts;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeDesignerDemo DATA_FOLDER\n");
        return 2;
    }
    // Chooses the offscreen Qt platform only when none is set, so the tool runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString data = QString::fromLocal8Bit(argv[1]);
    for (const char* sub : {"format/CT", "format/part"})
        if (!QDir().mkpath(data + QLatin1Char('/') + QString::fromLatin1(sub))) {
            std::fprintf(stderr, "MakeDesignerDemo: cannot make %s/%s\n", argv[1], sub);
            return 1;
        }

    CReportFormatCtrl ctrl;
    Maker m{ctrl};
    ctrl.NewFormat();
    m.Check(ctrl.AddFont(QStringLiteral("SimSun"), 10), "AddFont");
    m.Check(ctrl.AddFont(QStringLiteral("SimHei"), 18), "AddFont");
    m.Check(ctrl.AddFont(QStringLiteral("SimSun"), 12), "AddFont");

    // Page 1: the request's lines and the two report sections.
    const int page1 = m.Root(1);
    // The font arguments are indices into the control's font table, and the last argument 1
    // centres the title.
    m.Put(page1, 3, "CT增强扫描报告单", {150, 170, 1800, 130}, 1, 1);
    m.Put(page1, 3, "姓名：", {150, 340, 180, 80});
    m.Put(page1, 2, "姓名", {330, 340, 420, 80}, 2);
    m.Put(page1, 3, "性别：", {780, 340, 180, 80});
    m.Put(page1, 2, "性别", {960, 340, 200, 80}, 2);
    m.Put(page1, 3, "检查号：", {1200, 340, 240, 80});
    m.Put(page1, 2, "检查号", {1440, 340, 500, 80});
    m.Put(page1, 3, "检查项目：", {150, 450, 300, 80});
    m.Put(page1, 2, "检查项目", {450, 450, 1490, 80});
    m.Put(page1, 3, "检查所见：", {150, 600, 1800, 80}, 2);
    m.Put(page1, 2, "检查所见", {150, 700, 1800, 1000});
    m.Put(page1, 3, "诊断意见：", {150, 1760, 1800, 80}, 2);
    m.Put(page1, 2, "诊断意见", {150, 1860, 1800, 700});

    // Page 2: an image row above, the signature row below in two columns.
    ctrl.AddPage();
    const int page2 = m.Root(2);
    // Direction 1 stacks rows. The guard below keeps Find from being used on parts that were never
    // made.
    const std::vector<int> rows = m.Split(page2, 2, 1);
    if (rows.size() == 2) {
        const QRect top = ctrl.Document().Find(rows[0])->rect;
        m.Put(rows[0], 3, "图像：", {top.left() + 20, top.top() + 20, 400, 80}, 2);
        m.Put(rows[0], 4, "", {top.left() + 20, top.top() + 120, top.width() - 40, top.height() - 140});
        // Direction 0 splits the lower row into side-by-side columns.
        const std::vector<int> columns = m.Split(rows[1], 2, 0);
        const char* const labels[][2] = {{"报告医生：", "报告医生"}, {"报告日期：", "报告日期"}};
        for (std::size_t i = 0; i < columns.size() && i < 2; ++i) {
            const QRect r = ctrl.Document().Find(columns[i])->rect;
            m.Put(columns[i], 3, labels[i][0], {r.left() + 20, r.top() + 40, 300, 80});
            m.Put(columns[i], 2, labels[i][1], {r.left() + 320, r.top() + 40, r.width() - 340, 80}, 2);
        }
        // The signature part is saved from the selected lower row.
        ctrl.Select(rows[1]);
        m.Check(ctrl.SavePart(data + QStringLiteral("/format/part/签名栏.dat")), "SavePart");
    }
    ctrl.SetCurrentPage(1);
    m.Check(ctrl.SaveFormat(data + QStringLiteral("/format/CT/CT增强报告.rep")), "SaveFormat");
    // Returns 1 when any step was refused, though files written before the refusal stay on disk.
    if (!m.ok)
        return 1;
    std::printf("MakeDesignerDemo: %d objects on %zu pages\n", ctrl.Document().ObjectCount(),
                ctrl.Document().pages.size());
    return 0;
}
