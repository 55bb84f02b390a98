// How the desk's face paints (offscreen): tall widgets painted in bands leave the
// very pixels of one paint in the window's backing store, and the main window's
// frame waits while the wait box shows for the local peer's answer, until that
// answer or the hold's bound.
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/BandedPainting.h"
#include "workstation/desk/CDeskView.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/desk/LaidOutTextDelegate.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/forms/FramePictureStyle.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/loop/PumpingWait.h"

#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The window's pixels as painted into its backing store, after a full repaint now
// of it and every widget in it.
QImage Painted(QWidget& window)
{
    for (QWidget* child : window.findChildren<QWidget*>())
        child->update();
    window.repaint();
    QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage();
    return static_cast<QImage*>(device)->copy();
}

// Where two pictures differ, for the failure message.
std::string Difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    return std::to_string(count) + " pixels differ, the first at " + std::to_string(first.x()) + "," +
           std::to_string(first.y());
}

}  // namespace

TEST(BandedPainting, TallWidgetsPaintTheSamePixelsInBands)
{
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"tab widget with pages", [](QWidget* parent) {
             auto* tabs = new QTabWidget(parent);
             for (const char* caption : {"申请信息", "诊断报告", "附加内容"})
                 tabs->addTab(new QLabel(QString::fromUtf8(caption)), QString::fromUtf8(caption));
             return tabs;
         }},
        {"group box with a title", [](QWidget* parent) {
             auto* box = new QGroupBox(QStringLiteral("报告浏览"), parent);
             auto* layout = new QVBoxLayout(box);
             layout->addWidget(new QTreeWidget);
             return box;
         }},
        {"list with a frame", [](QWidget* parent) {
             auto* list = new QTreeWidget(parent);
             list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("项目"), QStringLiteral("内容")});
             list->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("0"), QStringLiteral("姓名")}));
             return list;
         }},
        {"vertical scroll bar", [](QWidget* parent) {
             auto* bar = new QScrollBar(Qt::Vertical, parent);
             bar->setRange(0, 105);
             bar->setPageStep(29);
             bar->setValue(40);
             return bar;
         }},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* widget = c.make(&window);
        layout->addWidget(widget);
        window.resize(320, 5 * BandedPainting::kBandRows + 17);  // bands and a last, short one
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        const QImage whole = Painted(window);
        ASSERT_FALSE(whole.isNull()) << c.name;

        BandedPainting banded;
        banded.Watch(widget);
        PaintCounter counter(widget);
        const QImage inBands = Painted(window);
        EXPECT_GE(counter.paints, widget->height() / BandedPainting::kBandRows) << c.name << ": not painted in bands";
        EXPECT_EQ(inBands, whole) << c.name << ": " << Difference(inBands, whole);
    }
}

TEST(LaidOutTextDelegate, RowsPaintTheSamePixelsAsTheStyleAndKeepTheirLayouts)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // A tree as the worklist (icons, an expanded root, a selected row with the
    // focus, a disabled row) and a list as the record pages (three columns, a
    // value too long for its column, which the style elides, and empty values).
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    auto* root = new QTreeWidgetItem(QStringList{QStringLiteral("待写报告")});
    root->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    tree->addTopLevelItem(root);
    for (int i = 0; i < 12; ++i) {
        auto* row = new QTreeWidgetItem(
            QStringList{QStringLiteral("9000000%1_15、病人%1、2026/12/14").arg(i)});
        row->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_FileIcon));
        if (i == 7)
            row->setDisabled(true);
        root->addChild(row);
    }
    root->setExpanded(true);
    auto* list = new QTreeWidget;
    list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("项目"), QStringLiteral("内容")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    const char* values[][2] = {{"姓名", "张伟"}, {"性别", ""}, {"出生日期", "1968/05/12"},
                               {"检查UID", "1.2.826.0.1.3680043.9.7.101.1.2.826.0.1.3680043.9.7.101"}, {"CT号", ""}};
    for (int i = 0; i < 5; ++i)
        list->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::number(i), QString::fromUtf8(values[i][0]), QString::fromUtf8(values[i][1])}));
    list->header()->resizeSection(2, 120);
    layout->addWidget(tree);
    layout->addWidget(list);
    window.resize(360, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tree->setFocus();
    tree->setCurrentItem(root->child(3));
    QCoreApplication::processEvents();
    const QImage byStyle = Painted(window);
    ASSERT_FALSE(byStyle.isNull());

    LaidOutTextDelegate delegate;
    tree->setItemDelegate(&delegate);
    list->setItemDelegate(&delegate);
    const QImage laidOut = Painted(window);
    EXPECT_EQ(laidOut, byStyle) << Difference(laidOut, byStyle);
    // Every row text was laid out once (the long UID elided as the style elides
    // it); a second paint takes them all from the kept ones.
    const int made = delegate.Made();
    EXPECT_GE(made, 13 + 5 + 5 + 3);
    const int reused = delegate.Reused();
    const QImage again = Painted(window);
    EXPECT_EQ(again, byStyle) << Difference(again, byStyle);
    EXPECT_EQ(delegate.Made(), made);
    EXPECT_GE(delegate.Reused() - reused, made);

    // A changed text is laid out anew and painted as the style paints it.
    root->child(2)->setText(0, QStringLiteral("9000000X_15、李娜、2026/12/14"));
    list->topLevelItem(1)->setText(2, QStringLiteral("女"));
    QCoreApplication::processEvents();
    const QImage changed = Painted(window);
    EXPECT_GT(delegate.Made(), made);
    QStyledItemDelegate styles;
    tree->setItemDelegate(&styles);
    list->setItemDelegate(&styles);
    const QImage changedByStyle = Painted(window);
    EXPECT_EQ(changed, changedByStyle) << Difference(changed, changedByStyle);
}

TEST(FramePictureStyle, TabPanesAndGroupBoxesPaintTheStylesPixels)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outer = new QTabWidget;
    auto* inner = new QTabWidget;
    for (const char* caption : {"申请信息", "诊断报告", "附加内容"})
        inner->addTab(new QLabel(QString::fromUtf8(caption)), QString::fromUtf8(caption));
    auto* page = new QWidget;
    auto* pageLayout = new QHBoxLayout(page);
    auto* titled = new QGroupBox(QStringLiteral("报告浏览"));
    (new QVBoxLayout(titled))->addWidget(new QTreeWidget);
    auto* untitled = new QGroupBox;
    (new QVBoxLayout(untitled))->addWidget(new QLabel(QStringLiteral("用户")));
    pageLayout->addWidget(titled);
    pageLayout->addWidget(untitled);
    pageLayout->addWidget(inner);
    outer->addTab(page, QStringLiteral("报告管理"));
    outer->addTab(new QWidget, QStringLiteral("编写报告"));
    outer->addTab(new QWidget, QStringLiteral("图象采集"));
    outer->setTabEnabled(2, false);
    layout->addWidget(outer);
    window.resize(560, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage byStyle = Painted(window);
    ASSERT_FALSE(byStyle.isNull());

    FramePictureStyle frames;
    QWidget* framed[] = {outer, inner, titled, untitled};
    for (QWidget* widget : framed)
        widget->setStyle(&frames);
    const QImage copied = Painted(window);
    EXPECT_EQ(copied, byStyle) << Difference(copied, byStyle);
    EXPECT_EQ(frames.Drawn(), 2);  // one picture per tab pane
    const QImage again = Painted(window);
    EXPECT_EQ(again, byStyle) << Difference(again, byStyle);
    EXPECT_EQ(frames.Drawn(), 2);
    // A part of the window painted again (over pixels spoilt first) comes out as
    // the whole did: the frames paint all of that part and nothing is missed
    // (parts beside the tree, whose view keeps its pixels when its window
    // repaints).
    for (const QRect& part : {QRect(0, 100, 30, 40), QRect(282, 40, 70, 300), QRect(0, 334, 560, 26)}) {
        {
            QPainter spoil(window.backingStore()->paintDevice());
            spoil.fillRect(part, Qt::magenta);
        }
        window.repaint(part);
        const QImage repainted = static_cast<QImage*>(window.backingStore()->paintDevice())->copy();
        EXPECT_EQ(repainted, byStyle) << Difference(repainted, byStyle);
    }

    // Other sizes are drawn anew, and still as the style draws them.
    window.resize(520, 300);
    QCoreApplication::processEvents();
    const QImage resized = Painted(window);
    EXPECT_EQ(frames.Drawn(), 4);
    for (QWidget* widget : framed)
        widget->setStyle(nullptr);
    const QImage resizedByStyle = Painted(window);
    EXPECT_EQ(resized, resizedByStyle) << Difference(resized, resizedByStyle);
}

TEST(DeskView, FrameWaitsForThePeersAnswerAtMostTheHold)
{
    WorkstationState state;
    CCorvinaCtrl link;
    HostedControls controls;
    CMainWindow window(state, link, controls);
    DeskAssembly assembly(window, state, link, controls);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView2")));
    ASSERT_NE(tree, nullptr);
    CDeskView& view = assembly.View();
    view.SyncNow();
    platform::PumpPast(std::chrono::milliseconds(0));  // the relayouts and paints the showing posted
    PaintCounter counter(tree->viewport());
    auto changeAndTurn = [&] {
        tree->viewport()->update();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };

    // No answer due: the change is painted in the next turn.
    int before = counter.paints;
    changeAndTurn();
    EXPECT_GT(counter.paints, before);

    // The answer due: the frame waits, and comes once the answer is in.
    view.SetAnswerFrameHold(60000);
    view.ShowWait(true);
    changeAndTurn();
    before = counter.paints;
    changeAndTurn();
    EXPECT_EQ(counter.paints, before);
    EXPECT_TRUE(view.FrameHeld());
    view.ShowWait(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > before; }, 2000));
    EXPECT_FALSE(view.FrameHeld());

    // An answer that does not come holds the frame no longer than the bound.
    view.SetAnswerFrameHold(30);
    view.ShowWait(true);
    before = counter.paints;
    changeAndTurn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > before; }, 2000));
    EXPECT_FALSE(view.FrameHeld());
    view.ShowWait(false);
    before = counter.paints;
    changeAndTurn();
    EXPECT_GT(counter.paints, before);
}

TEST(DeskView, FrameHeldWhenTheFaceGoesIsPaintedAfterwards)
{
    WorkstationState state;
    CCorvinaCtrl link;
    HostedControls controls;
    CMainWindow window(state, link, controls);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView2")));
    ASSERT_NE(tree, nullptr);
    PaintCounter counter(tree->viewport());
    {
        DeskAssembly assembly(window, state, link, controls);
        assembly.View().SyncNow();
        platform::PumpPast(std::chrono::milliseconds(0));  // the relayouts and paints the showing posted
        assembly.View().SetAnswerFrameHold(60000);
        assembly.View().ShowWait(true);
        tree->viewport()->update();
        QCoreApplication::processEvents();
        ASSERT_TRUE(assembly.View().FrameHeld());
    }
    const int before = counter.paints;
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > before; }, 2000));
    // The tree paints its rows with its own delegate again.
    ASSERT_NE(tree->itemDelegate(), nullptr);
    EXPECT_EQ(dynamic_cast<LaidOutTextDelegate*>(tree->itemDelegate()), nullptr);
    // Its group box and the tab strip have the application's style again.
    EXPECT_EQ(tree->parentWidget()->style(), QApplication::style());
    EXPECT_EQ(window.TabStrip()->style(), QApplication::style());
    // And the window paints its changes as before.
    const int after = counter.paints;
    tree->viewport()->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > after; }, 2000));
}
