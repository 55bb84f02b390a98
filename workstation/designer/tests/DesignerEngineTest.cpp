// The designer on the real report document (Folium's control) and the real record
// control, its face in the main window (offscreen): insertion into a region and a
// beep outside, a property committed only when changed (a logging adapter counts
// SetProperty), a font chosen through a scripted font dialog, a saved format read
// back equal, parts written, inserted and deleted on disk, the right-click menu,
// variables showing the record's values, the page strip.
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/designer/CDesignerView.h"
#include "workstation/designer/FoliumFormatAdapter.h"
#include "workstation/designer/FormatDesigner.h"
#include "workstation/designer/testing/RecordingFormatDialogs.h"
#include "workstation/testing/RecordingPageStrip.h"

#include "message_link/CCorvinaCtrl.h"
#include "outside/report_controls/folium/CReportFormatCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

using folium::ObjectKind;
using folium::ReportObject;

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// The real document's adapter, logging what the designer sends that changes it.
class LoggingAdapter : public FoliumFormatAdapter {
public:
    using FoliumFormatAdapter::FoliumFormatAdapter;
    QStringList log;
    void SetProperty(std::int32_t id, const QString& name, const QString& value) override
    {
        log << QStringLiteral("SetProperty(%1,%2,%3)").arg(id).arg(name, value);
        FoliumFormatAdapter::SetProperty(id, name, value);
    }
    void Redraw(std::int32_t flags) override
    {
        log << QStringLiteral("Redraw(%1)").arg(flags);
        FoliumFormatAdapter::Redraw(flags);
    }
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
        QProcess script;
        script.start(QStringLiteral("/usr/bin/python3"),
                     {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), folder.filePath(QStringLiteral("data"))});
        ASSERT_TRUE(script.waitForFinished(30000));
        ASSERT_EQ(script.exitCode(), 0);
        ASSERT_TRUE(larder.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
        controls.record = &record;
        controls.reportFormat = &adapter;
        controls.reportPages = &strip;
        window = std::make_unique<CMainWindow>(state, link, controls);
        auto* fill = new QVBoxLayout(window->Control(QStringLiteral("ReportFormat1")));
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(ctrl);
        view = std::make_unique<CDesignerView>(*window);
        designer = std::make_unique<FormatDesigner>(*view, controls, folder.path(), [] { return QStringLiteral("CT"); });
        designer->SetDialogs(&dialogs);
        dialogs.document = &adapter;
        view->Bind(*designer);
        adapter.SetEvents(designer.get());
        designer->Start();
        window->resize(1200, 900);
        window->show();
        window->TabStrip()->setCurrentIndex(2);  // first entry: NewFormat, design off, ListParts
        platform::PumpPast(std::chrono::milliseconds(0));  // the layouts the showing posted
        Widget<QCheckBox>("Check1")->click();  // design mode
    }
    void TearDown() override
    {
        adapter.SetEvents(nullptr);
        designer.reset();
        view.reset();
        window.reset();
        platform::SetProgramFolder(std::nullopt);
    }

    template <class T> T* Widget(const char* name) { return qobject_cast<T*>(window->Control(Q(name))); }
    const folium::ReportDocument& Doc() const { return ctrl->Document(); }
    ReportObject* Selected() const { return Doc().Find(ctrl->GetCurrentObject()); }
    QTreeWidget* Grid() { return Widget<QTreeWidget>("ListView2"); }
    QLineEdit* Editor() { return Widget<QLineEdit>("Text2"); }
    QString PartFile(const char* name) const { return folder.filePath(Q("data/format/part/") + Q(name) + ".dat"); }

    // Double-clicks the grid row of that property; false when there is none.
    bool ChooseRow(const char* property)
    {
        QTreeWidget* grid = Grid();
        for (int i = 0; i < grid->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = grid->topLevelItem(i);
            if (item->text(0) != Q(property))
                continue;
            grid->setCurrentItem(item);
            const QPoint at = grid->visualItemRect(item).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            return true;
        }
        return false;
    }
    QString RowValue(const char* property)
    {
        for (int i = 0; i < Grid()->topLevelItemCount(); ++i)
            if (Grid()->topLevelItem(i)->text(0) == Q(property))
                return Grid()->topLevelItem(i)->text(1);
        return QStringLiteral("<none>");
    }
    void LoseFocus()
    {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(Editor(), &out);
    }
    // The current page's root region selected, then a text inserted into it.
    ReportObject* InsertText()
    {
        ctrl->Select(0);
        designer->MenuChosen(FormatMenuEntry::LevelDown);
        EXPECT_EQ(ctrl->GetObjectKind(ctrl->GetCurrentObject()), 1);
        designer->MenuChosen(FormatMenuEntry::InsertText);
        ReportObject* text = Selected();
        EXPECT_TRUE(text && text->kind == ObjectKind::Text);
        return text;
    }

    QTemporaryDir folder;
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped{boxes};
    WorkstationState state;
    CCorvinaCtrl link;
    CLarderCtrl larder;
    ILarderCtrl& record{larder};
    CReportFormatCtrl* ctrl = new CReportFormatCtrl;  // the window takes it
    LoggingAdapter adapter{*ctrl};
    RecordingPageStrip strip;
    RecordingFormatDialogs dialogs;
    HostedControls controls;
    std::unique_ptr<CMainWindow> window;
    std::unique_ptr<CDesignerView> view;
    std::unique_ptr<FormatDesigner> designer;
};

TEST_F(Engine, DesignModeShowsItsControlsAndTheFirstEntryListedTheParts)
{
    EXPECT_TRUE(ctrl->DesignMode());
    for (const char* frame : {"Frame5", "Frame7"})
        EXPECT_TRUE(Widget<QWidget>(frame)->isVisible()) << frame;
    for (const char* button : {"Command15", "Command14", "Command21", "Command20"})
        EXPECT_TRUE(Widget<QPushButton>(button)->isEnabled()) << button;
    Widget<QCheckBox>("Check1")->click();
    EXPECT_FALSE(ctrl->DesignMode());
    for (const char* frame : {"Frame5", "Frame7"})
        EXPECT_FALSE(Widget<QWidget>(frame)->isVisible()) << frame;
    for (const char* button : {"Command15", "Command14", "Command21", "Command20"})
        EXPECT_FALSE(Widget<QPushButton>(button)->isEnabled()) << button;
    EXPECT_TRUE(Widget<QPushButton>("Command8")->isEnabled());
    EXPECT_EQ(Grid()->headerItem()->text(0), Q("项目"));
    EXPECT_EQ(Grid()->headerItem()->text(1), Q("内容"));
    // The first entry sized the columns: a quarter of the grid, and the rest less 50 twips.
    const double width = window->Logic().Layout().Rects().at("ListView2").Width;
    EXPECT_NEAR(Grid()->header()->sectionSize(0), width / 4 / 15, 1);
    EXPECT_NEAR(Grid()->header()->sectionSize(1), (width - width / 4 - 50) / 15, 2);  // the last one fills the view
}

TEST_F(Engine, InsertsIntoARegionAndBeepsOutside)
{
    const int before = Doc().ObjectCount();
    ReportObject* text = InsertText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Doc().ObjectCount(), before + 1);
    EXPECT_EQ(RowValue("文字"), text->text);  // the grid lists the new object
    designer->MenuChosen(FormatMenuEntry::InsertVariable);  // a text is selected: refused
    EXPECT_EQ(Doc().ObjectCount(), before + 1);
    EXPECT_EQ(boxes.Beeps().size(), 1u);
    designer->MenuChosen(FormatMenuEntry::LevelUp);
    designer->MenuChosen(FormatMenuEntry::InsertVariable);
    EXPECT_EQ(Doc().ObjectCount(), before + 2);
    EXPECT_EQ(boxes.Beeps().size(), 1u);
}

TEST_F(Engine, EditorCommitsOnlyAChangedValue)
{
    ReportObject* text = InsertText();
    ASSERT_NE(text, nullptr);
    const QString original = text->text;
    ASSERT_TRUE(ChooseRow("文字"));
    ASSERT_TRUE(Editor()->isVisible());  // the control answered PropertySelect
    EXPECT_EQ(Editor()->text(), original);
    EXPECT_EQ(Editor()->selectedText(), original);
    // Over the value cell: right of the name column, on the row.
    const QRect cell = Grid()->visualItemRect(Grid()->currentItem());
    const QPoint cellAt = Grid()->viewport()->mapTo(Editor()->parentWidget(), cell.topLeft());
    EXPECT_GE(Editor()->x(), cellAt.x() + Grid()->header()->sectionSize(0));
    EXPECT_NEAR(Editor()->y(), cellAt.y() + 3, 1);
    adapter.log.clear();
    LoseFocus();
    EXPECT_FALSE(Editor()->isVisible());
    EXPECT_TRUE(adapter.log.isEmpty()) << adapter.log.join(' ').toStdString();

    ASSERT_TRUE(ChooseRow("文字"));
    Editor()->setText(Q("胆囊未见异常"));
    LoseFocus();
    const QString id = QString::number(text->id);
    EXPECT_EQ(adapter.log, (QStringList{"SetProperty(" + id + Q(",文字,胆囊未见异常)"), "Redraw(0)"}));
    EXPECT_EQ(text->text, Q("胆囊未见异常"));
    EXPECT_EQ(RowValue("文字"), Q("胆囊未见异常"));
    // Return commits as well; a value the document refuses leaves it as it was.
    ASSERT_TRUE(ChooseRow("对齐"));
    Editor()->setText(Q("2"));
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(text->align, 2);
}

TEST_F(Engine, FontChosenThroughTheFontDialog)
{
    ASSERT_TRUE(ctrl->AddFont(Q("SimSun"), 10));
    ASSERT_TRUE(ctrl->AddFont(Q("SimHei"), 16));
    ReportObject* text = InsertText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font, 0);
    dialogs.fontChoice = 1;
    adapter.log.clear();
    ASSERT_TRUE(ChooseRow("字体"));
    EXPECT_EQ(dialogs.Calls(), QStringList{"EditFonts(0)"});
    EXPECT_EQ(dialogs.fontRows, (QStringList{"0 SimSun 10", "1 SimHei 16"}));
    EXPECT_EQ(text->font, 1);
    EXPECT_EQ(RowValue("字体"), Q("1"));
    EXPECT_EQ(adapter.log, (QStringList{"SetProperty(" + QString::number(text->id) + ",字体,1)", "Redraw(0)"}));
    // Cancelled: nothing changes. A colour is shown, never edited here.
    dialogs.fontChoice.reset();
    adapter.log.clear();
    ASSERT_TRUE(ChooseRow("字体"));
    ASSERT_TRUE(ChooseRow("颜色"));
    EXPECT_TRUE(adapter.log.isEmpty());
    EXPECT_FALSE(Editor()->isVisible());
    EXPECT_EQ(text->font, 1);
}

TEST_F(Engine, SavedFormatReopensEqualAndPagesReachTheStrip)
{
    InsertText();
    Widget<QPushButton>("Command21")->click();  // 添加一页
    EXPECT_EQ(strip.Totle(), 2);
    EXPECT_EQ(strip.Select(), 1);  // counted from 0
    InsertText();
    designer->MenuChosen(FormatMenuEntry::LevelUp);
    designer->MenuChosen(FormatMenuEntry::InsertVariable);
    ASSERT_EQ(Doc().pages.size(), 2u);
    designer->PageLable2_CurrentPage(0);
    EXPECT_EQ(ctrl->CurrentPage(), 1);
    EXPECT_EQ(strip.Select(), 0);

    QDir(folder.path()).mkpath(QStringLiteral("data/format/CT"));
    designer->AppendFormat(Q("双页"));
    view->SelectFormat(0);
    Widget<QPushButton>("Command14")->click();  // 保存
    const QString file = folder.filePath(Q("data/format/CT/双页.rep"));
    ASSERT_TRUE(QFile::exists(file));
    CReportFormatCtrl other;
    ASSERT_TRUE(other.OpenFormat(file));
    EXPECT_TRUE(other.Document().SameAs(Doc()));

    // A click on the list opens it again (over a new, empty format).
    ctrl->NewFormat();
    ASSERT_EQ(Doc().pages.size(), 1u);
    designer->SelectFormat(0);
    EXPECT_TRUE(other.Document().SameAs(Doc()));
    // 删除一页 deletes the strip's page.
    strip.SetSelect(1);
    Widget<QPushButton>("Command20")->click();
    EXPECT_EQ(Doc().pages.size(), 1u);
    EXPECT_EQ(strip.Totle(), 1);
}

TEST_F(Engine, PartsSavedInsertedAndDeletedOnDisk)
{
    ReportObject* text = InsertText();
    ASSERT_NE(text, nullptr);
    text->text = Q("签名：");
    auto* name = Widget<QLineEdit>("Text3");
    auto* parts = Widget<QListWidget>("List2");
    // Unsafe and empty names write nothing.
    for (const char* bad : {"", "../逃逸", "a:b"}) {
        name->setText(Q(bad));
        Widget<QPushButton>("Command12")->click();
    }
    EXPECT_EQ(boxes.Texts(), (QStringList{FormatDesigner::kEnterName, FormatDesigner::kBadPartName,
                                          FormatDesigner::kBadPartName}));
    EXPECT_EQ(parts->count(), 0);
    EXPECT_EQ(QDir(folder.filePath("data/format/part")).entryList(QDir::Files), QStringList{});
    EXPECT_FALSE(QFile::exists(folder.filePath(Q("data/format/逃逸.dat"))));

    name->setText(Q("签名栏"));
    Widget<QPushButton>("Command12")->click();
    ASSERT_TRUE(QFile::exists(PartFile("签名栏")));
    ASSERT_EQ(parts->count(), 1);
    EXPECT_EQ(parts->item(0)->text(), Q("签名栏"));
    // Saved again under the listed name: refused with the message.
    Widget<QPushButton>("Command12")->click();
    EXPECT_EQ(boxes.Texts().last(), FormatDesigner::kPartExists);

    // Double-click while a text is selected: nothing; on the region: a copy inside it.
    parts->setCurrentRow(0);
    const int before = Doc().ObjectCount();
    QTest::mouseDClick(parts->viewport(), Qt::LeftButton, {}, parts->visualItemRect(parts->item(0)).center());
    EXPECT_EQ(Doc().ObjectCount(), before);
    designer->MenuChosen(FormatMenuEntry::LevelUp);
    QTest::mouseDClick(parts->viewport(), Qt::LeftButton, {}, parts->visualItemRect(parts->item(0)).center());
    EXPECT_EQ(Doc().ObjectCount(), before + 1);
    int copies = 0;
    Doc().pages[0]->Walk([&](const ReportObject& o) { copies += o.kind == ObjectKind::Text && o.text == Q("签名："); });
    EXPECT_EQ(copies, 2);

    parts->setCurrentRow(0);
    Widget<QPushButton>("Command13")->click();
    EXPECT_FALSE(QFile::exists(PartFile("签名栏")));
    EXPECT_EQ(parts->count(), 0);
}

TEST_F(Engine, RightClickMenuFollowsTheObjectKind)
{
    ReportObject* text = InsertText();
    ASSERT_NE(text, nullptr);
    ctrl->resize(620, 877);
    auto at = [&](const QRect& r) {
        const QRectF page = ctrl->PageRectOnScreen();
        return QPointF(page.left() + (r.left() + 5) * page.width() / Doc().pageWidth,
                       page.top() + (r.top() + 5) * page.height() / Doc().pageHeight)
            .toPoint();
    };
    struct Case {
        const char* what;
        QPoint point;
        bool design;
        bool inserts;
        bool remove;
    } cases[] = {
        {"text in design mode", at(text->rect), true, false, true},
        {"region in design mode", at(QRect(Doc().pages[0]->rect.left(), Doc().pages[0]->rect.bottom() - 20, 1, 1)),
         true, true, true},
        {"region outside design mode", at(QRect(Doc().pages[0]->rect.left(), Doc().pages[0]->rect.bottom() - 20, 1, 1)),
         false, false, false},
    };
    for (const Case& c : cases) {
        if (Widget<QCheckBox>("Check1")->isChecked() != c.design)
            Widget<QCheckBox>("Check1")->click();
        QTest::mouseClick(ctrl, Qt::RightButton, {}, c.point);
        EXPECT_TRUE(view->Menu()->isVisible()) << c.what;
        for (FormatMenuEntry e : {FormatMenuEntry::InsertText, FormatMenuEntry::InsertVariable,
                                  FormatMenuEntry::InsertMacro, FormatMenuEntry::InsertPicture,
                                  FormatMenuEntry::SplitRegion})
            EXPECT_EQ(view->MenuAction(e)->isVisible(), c.inserts) << c.what << int(e);
        EXPECT_EQ(view->MenuAction(FormatMenuEntry::DeleteObject)->isVisible(), c.remove) << c.what;
        EXPECT_TRUE(view->MenuAction(FormatMenuEntry::LevelUp)->isVisible()) << c.what;
        view->Menu()->hide();
    }
    // A menu entry reaches the document: "插入文字" on the region.
    Widget<QCheckBox>("Check1")->click();
    const int before = Doc().ObjectCount();
    view->MenuAction(FormatMenuEntry::InsertText)->trigger();
    EXPECT_EQ(Doc().ObjectCount(), before + 1);
}

TEST_F(Engine, VariablesShowTheOpenRecord)
{
    larder.SetField(45, Q("张伟"));
    ASSERT_EQ(larder.GetValue(Q("姓名"), -1), Q("张伟"));
    InsertText();
    designer->MenuChosen(FormatMenuEntry::LevelUp);
    designer->MenuChosen(FormatMenuEntry::InsertVariable);
    ReportObject* variable = Selected();
    ASSERT_TRUE(variable && variable->kind == ObjectKind::Variable);
    ASSERT_TRUE(ctrl->SetProperty(variable->id, Q("变量"), Q("姓名")));
    adapter.UpdateVariables();
    EXPECT_EQ(variable->value, Q("张伟"));
    // The chooser's kind of row: "变量" asks for the variable chooser.
    ASSERT_TRUE(ChooseRow("变量"));
    EXPECT_EQ(dialogs.Calls().last(), Q("ChooseValue()"));
    EXPECT_EQ(designer->RowName(designer->SelectItem()), Q("变量"));
}

}  // namespace

TEST_F(Engine, TheGridFollowsTheChosenFormat)
{
    // Two formats: an empty one, and one with a text, open with its text selected.
    QDir(folder.path()).mkpath(QStringLiteral("data/format/CT"));
    designer->AppendFormat(Q("空白"));
    designer->AppendFormat(Q("带文字"));
    view->SelectFormat(0);
    Widget<QPushButton>("Command14")->click();
    ASSERT_NE(InsertText(), nullptr);
    view->SelectFormat(1);
    Widget<QPushButton>("Command14")->click();
    ASSERT_TRUE(QFile::exists(folder.filePath(Q("data/format/CT/带文字.rep"))));
    ASSERT_TRUE(ChooseRow("文字"));
    ASSERT_TRUE(Editor()->isVisible());

    // Choosing the other format in the list: nothing of the text is left in the grid.
    auto* list = Widget<QComboBox>("Combo1");
    list->setCurrentIndex(0);
    EXPECT_EQ(ctrl->GetCurrentObject(), 0);
    EXPECT_EQ(Grid()->topLevelItemCount(), 0);
    EXPECT_FALSE(Editor()->isVisible());
    // Back to the first: its objects show again once one is selected.
    list->setCurrentIndex(1);
    EXPECT_EQ(Grid()->topLevelItemCount(), 0);
    ASSERT_NE(InsertText(), nullptr);
    EXPECT_NE(RowValue("文字"), Q("<none>"));

    // The login of a user whose group has no formats: the tab switch empties the
    // list and makes a new format; nothing of the text is left in the grid.
    ASSERT_TRUE(ChooseRow("文字"));
    list->clear();
    adapter.NewFormat();
    EXPECT_EQ(Grid()->topLevelItemCount(), 0);
    EXPECT_FALSE(Editor()->isVisible());
}
