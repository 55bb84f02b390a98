// Where boxes and dialogs open (offscreen): centred on their owner's window
// wherever it stands, kept on the screen, on the screen without a shown owner;
// a box without owner belongs to the modal dialog in front, else the main window.
#include "platform/loop/QtMessageBox.h"
#include "platform/loop/WindowPlacement.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A shown top-level window at rect.
std::unique_ptr<QWidget> ShownWindow(const QRect& rect)
{
    auto window = std::make_unique<QWidget>();
    window->setGeometry(rect);
    window->show();
    return window;
}

// Centres of rectangles of even and odd sizes differ by a pixel's rounding.
bool Near(QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; }

}  // namespace

TEST(WindowPlacement, FormsOpenCentredOnTheirOwnersWindowAndStayOnTheScreen)
{
    const QRect screen = Available();
    ASSERT_GE(screen.width(), 640);
    ASSERT_GE(screen.height(), 480);
    struct Case {
        QRect owner;
        QPoint centre;  // where the form's centre must land
    };
    const Case cases[] = {
        {QRect(screen.left() + 20, screen.top() + 30, 300, 200), QPoint(screen.left() + 170, screen.top() + 130)},
        {QRect(screen.right() - 320, screen.bottom() - 250, 300, 200),
         QPoint(screen.right() - 170, screen.bottom() - 150)},
    };
    for (const Case& c : cases) {
        auto owner = ShownWindow(c.owner);
        QDialog form(owner.get());
        form.resize(120, 60);
        CentreOnOwner(form);
        EXPECT_TRUE(Near(form.frameGeometry().center(), c.centre)) << "owner at " << c.owner.x() << "," << c.owner.y();
        // A child of a form on the owner: the owner's window counts.
        QWidget inner(owner.get());
        QDialog nested(&inner);
        nested.resize(80, 40);
        CentreOnOwner(nested);
        EXPECT_TRUE(Near(nested.frameGeometry().center(), c.centre));
    }
    // An owner that reaches past the screen: the form stays inside it.
    auto edge = ShownWindow(QRect(screen.right() - 100, screen.bottom() - 80, 400, 300));
    QDialog large(edge.get());
    large.resize(300, 200);
    CentreOnOwner(large);
    EXPECT_TRUE(screen.contains(large.frameGeometry())) << large.x() << "," << large.y();
    // No owner shown: the middle of the screen.
    QWidget hidden;
    hidden.setGeometry(screen.left() + 10, screen.top() + 10, 200, 100);
    QDialog orphan(&hidden);
    orphan.resize(100, 50);
    CentreOnOwner(orphan);
    EXPECT_TRUE(Near(orphan.frameGeometry().center(), screen.center()));
}

namespace {

// A dialog that places itself as it shows, as the program's sheets and boxes do.
class SelfPlacingDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        CentreOnOwnerUnlessPlaced(*this);
    }
};

}  // namespace

TEST(WindowPlacement, ShownFormsFollowTheirOwnerUnlessTheCallerPlacedThem)
{
    const QRect screen = Available();
    auto owner = ShownWindow(QRect(screen.left() + 40, screen.top() + 40, 300, 200));
    SelfPlacingDialog form(owner.get());
    form.resize(100, 60);
    form.show();
    EXPECT_TRUE(Near(form.frameGeometry().center(), owner->frameGeometry().center()));
    form.hide();
    // The owner moves: the next showing follows it.
    owner->move(screen.right() - 340, screen.bottom() - 240);
    form.show();
    EXPECT_TRUE(Near(form.frameGeometry().center(), owner->frameGeometry().center()));
    form.hide();
    // Placed by its caller, it stays where it was put.
    SelfPlacingDialog placed(owner.get());
    placed.setGeometry(screen.left() + 5, screen.top() + 7, 100, 60);
    placed.show();
    EXPECT_EQ(placed.geometry().topLeft(), QPoint(screen.left() + 5, screen.top() + 7));
}

TEST(WindowPlacement, BoxesWithoutOwnerBelongToTheDialogInFrontElseTheMainWindow)
{
    EXPECT_EQ(DefaultOwner(), nullptr);
    const QRect screen = Available();
    auto main = ShownWindow(QRect(screen.right() - 420, screen.bottom() - 330, 400, 300));
    SetMainWindow(main.get());
    EXPECT_EQ(MainWindow(), main.get());
    EXPECT_EQ(DefaultOwner(), main.get());

    // A box with no owner opens as a child of the main window, over it.
    QWidget* parent = nullptr;
    QRect box;
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        parent = shown->parentWidget();
        box = shown->frameGeometry();
        shown->reject();
    });
    QtMessageBox().Show(QStringLiteral("请先选择一个模板。"), QStringLiteral("Merevane"), 0);
    EXPECT_EQ(parent, main.get());
    EXPECT_TRUE(main->frameGeometry().contains(box)) << box.x() << "," << box.y();
    EXPECT_TRUE(Near(box.center(), main->frameGeometry().center()));

    // With a modal dialog in front, a box belongs to that dialog.
    {
        QDialog dialog(main.get());
        dialog.resize(200, 100);
        QWidget* owner = nullptr;
        QTimer::singleShot(0, [&] {
            owner = DefaultOwner();
            QTimer::singleShot(0, [&] {
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (shown != nullptr) {
                    parent = shown->parentWidget();
                    shown->reject();
                }
                dialog.reject();
            });
            QtMessageBox().Show(QStringLiteral("t"), QString(), 0);
        });
        dialog.exec();
        EXPECT_EQ(owner, &dialog);
        EXPECT_EQ(parent, &dialog);
    }

    // The main window gone: no owner, the screen.
    main.reset();
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_EQ(DefaultOwner(), nullptr);
}
