// The view control as a host program runs it: made by ProgID in ControlHost, its
// members called by script lines and its events read back as the host's lines,
// shown with a multi-frame image, and worked by mouse events given to its
// window, so Qt finds the widget under the pointer as it does for a user's
// hand. Every drawing tool draws its shape into the annotation string the host
// gets back; the frame bar steps frames and starts the cine, whose bar stops
// it; zooms from the host stay within range; overlay scripts and thumbnail
// caches that are FIFOs or devices never hold a load up.

#include "outside/control_host/ControlHost.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/controls/cine/CCineBarDlg.h"
#include "viewer/controls/screens/CScreenBase.h"
#include "viewer/controls/screens/ScreensModule.h"
#include "viewer/controls/screens/tests/ScreenFiles.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/annotation/ShapeProperties.h"
#include "viewer/image/cells/CFrameBar.h"
#include "viewer/image/cells/CImageCell.h"

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kSide = 64;  // the test image is kSide × kSide pixels

// Answers the text tool's property sheet as a user typing "a|b" in red would.
class TypedText : public IShapePropertyEditor {
public:
    bool EditPen(PenPageData&, QWidget*) override { return false; }
    bool EditText(TextPageData& page, QWidget*) override
    {
        page.text = QStringLiteral("a|b");
        page.colour = 255;
        return true;
    }
};

class HostedViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_module::ResetForTests();
        CImageCell::SetPlaceholderDelayMs(0);
        ASSERT_TRUE(m_registry.AddModule(TessarinScreensModule()));
        ASSERT_TRUE(m_host.Create(QStringLiteral("TESSARIN3.TessarinCtrl.1")));
        m_widget = m_host.Control()->Widget();
        ASSERT_NE(m_widget, nullptr);
        m_widget->resize(400, 400);
        m_widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_widget));
        SetShapePropertyEditor(&m_typed);
    }
    void TearDown() override
    {
        Run({QStringLiteral("CloseDicom 0")});
        SetShapePropertyEditor(nullptr);
        view_module::ResetForTests();
    }

    // Runs script lines; the lines the host wrote. A refused line fails the case.
    QStringList Run(const QStringList& lines)
    {
        m_output.clear();
        EXPECT_EQ(m_host.RunLines(lines), 0) << m_output.join(QLatin1Char('\n')).toStdString();
        return m_output;
    }
    QString Q(const std::string& text) { return QString::fromStdString(text); }

    // Opens a study of one image with one frame per grey in a 1 × 1 grid and waits
    // for its load; its UID is 1.2.3.9.<instance>.
    void OpenImage(const std::vector<int>& greys, const QStringList& beforeOpen = {})
    {
        ++m_instance;
        const std::string file = screens_test::WriteFrames(m_folder, m_instance, greys, kSide);
        ASSERT_FALSE(file.empty());
        QStringList lines{QStringLiteral("currentpath = \"%1/\"").arg(Q(m_folder)), QStringLiteral("SetView 1 1"),
                          QStringLiteral("hd := NewDicom"), QStringLiteral("AddFile $hd \"%1\" 0").arg(Q(file))};
        lines << beforeOpen;
        lines << QStringLiteral("OpenDicom $hd") << QStringLiteral("waitfor \"StatusChange 0 1 0\" 1 60000");
        Run(lines);
        ASSERT_NE(Cell(), nullptr);
        ASSERT_TRUE(platform::PumpUntil([this] { return Cell()->Image() && Cell()->Image()->IsLoaded(); }, 60s));
    }
    QString Uid() const { return QStringLiteral("1.2.3.9.%1").arg(m_instance); }

    // The one cell of the shown screen's 1 × 1 grid.
    CImageCell* Cell() const { return ActiveCellTable() ? (*ActiveCellTable())[0].get() : nullptr; }
    // The window point of an image pixel: a picture that fits the cell's inner
    // area (its client area less one pixel all round) is shown unscaled, centred.
    QPoint AtPixel(QPoint pixel) const
    {
        const QRect inner = Cell()->rect().adjusted(1, 1, -1, -1 - (Cell()->FrameBar() ? CFrameBar::kHeight : 0));
        EXPECT_GE(std::min(inner.width(), inner.height()), kSide);
        const QPoint origin(inner.left() + (inner.width() - kSide) / 2, inner.top() + (inner.height() - kSide) / 2);
        return Cell()->mapTo(m_widget, origin + pixel);
    }
    QPoint AtWidget(QWidget* widget, QPoint point) const { return widget->mapTo(m_widget, point); }

    QWindow* Window() const { return m_widget->windowHandle(); }
    void Press(QPoint at) { QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, at); }
    void Release(QPoint at) { QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, at); }
    void Move(QPoint at) { QTest::mouseMove(Window(), at); }
    void Click(QPoint at)
    {
        Move(at);
        Press(at);
        Release(at);
    }
    // A drag through the points with the left button held.
    void Drag(const std::vector<QPoint>& points)
    {
        Move(points.front());
        Press(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Small steps, as a hand moves.
            const QPoint from = points[i - 1], to = points[i];
            for (int k = 1; k <= 4; ++k)
                Move(from + (to - from) * k / 4);
        }
        Release(points.back());
    }

    // The annotation string SaveModify hands the host when the study closes.
    QString ClosedOverlay()
    {
        const QStringList lines = Run({QStringLiteral("CloseDicom $hd")});
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("event SaveModify"))) {
                const int open = line.lastIndexOf(QLatin1String(" \""));
                return line.mid(open + 2, line.size() - open - 3).replace(QLatin1String("\\\\"), QLatin1String("\\"));
            }
        ADD_FAILURE() << "no SaveModify: " << lines.join(QLatin1Char('\n')).toStdString();
        return {};
    }
    // The fields of SaveModify: ID, zoom, measure, WW, WL, status, overlay.
    QStringList ClosedState()
    {
        const QStringList lines = Run({QStringLiteral("CloseDicom $hd")});
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("event SaveModify")))
                return line.split(QLatin1Char(' ')).mid(3);
        ADD_FAILURE() << "no SaveModify: " << lines.join(QLatin1Char('\n')).toStdString();
        return {};
    }

    int Frame()
    {
        const QStringList lines = Run({QStringLiteral("GetInfo 0 5")});
        return lines.isEmpty() ? -1 : lines.back().section(QLatin1Char(' '), -1).toInt();
    }

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
    int m_instance = 0;
    TypedText m_typed;
    platform::ClassRegistry m_registry;
    QStringList m_output;
    control_host::ControlHost m_host{m_registry, [this](const QString& line) { m_output << line; }};
    QWidget* m_widget = nullptr;
};

// The numbers of a token, in order.
std::vector<int> Numbers(const QString& token)
{
    std::vector<int> numbers;
    static const QRegularExpression number(QStringLiteral("-?\\d+"));
    for (auto it = number.globalMatch(token); it.hasNext();)
        numbers.push_back(it.next().captured().toInt());
    return numbers;
}

bool Near(QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1; }

TEST_F(HostedViewTest, EveryDrawingToolDrawsItsShapeFromTheMouse)
{
    enum Gesture { kDrag, kFreehand, kClicks, kClick };
    struct Case {
        int code;          // CallAPI(3, code, 0)
        const char* token; // what the annotation string must begin with
        Gesture gesture;
        std::vector<QPoint> pixels;
    };
    const Case cases[] = {
        {1, "|L(", kDrag, {{10, 12}, {40, 30}}},          // arrow: its tip where the drag ends
        {2, "|R(", kDrag, {{8, 9}, {50, 44}}},
        {3, "|E(", kDrag, {{20, 10}, {45, 52}}},
        {4, "|P", kFreehand, {{10, 10}, {30, 12}, {40, 30}, {20, 40}}},
        {5, "|T255(", kClick, {{32, 20}}},
        {6, "|M(", kDrag, {{5, 50}, {55, 20}}},
        {7, "|A3(", kClicks, {{30, 30}, {50, 30}, {30, 10}}},  // vertex, then the arm ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        OpenImage({40, 80, 120});
        Run({QStringLiteral("CallAPI 3 %1 0").arg(c.code)});
        std::vector<QPoint> at;
        for (QPoint pixel : c.pixels)
            at.push_back(AtPixel(pixel));
        switch (c.gesture) {
        case kDrag:
        case kFreehand: Drag(at); break;
        case kClicks:
            for (QPoint point : at)
                Click(point);
            break;
        case kClick: Click(at.front()); break;
        }
        if (c.gesture == kFreehand)
            QTest::mouseDClick(Window(), Qt::LeftButton, Qt::NoModifier, at.back());  // finishes it
        // The text's property sheet answers after the click.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        Run({QStringLiteral("CallAPI 1 7 0")});
        const QString overlay = ClosedOverlay();
        ASSERT_TRUE(overlay.startsWith(QLatin1String(c.token))) << overlay.toStdString();
        ASSERT_TRUE(overlay.endsWith(QLatin1String("|O"))) << overlay.toStdString();
        EXPECT_EQ(overlay.count(QLatin1Char('|')) - overlay.count(QLatin1String("||")) * 2, 2)
            << "one shape: " << overlay.toStdString();
        // After the token's letter: a polygon's or an angle's count, a text's colour,
        // then the rectangle and the points.
        const std::vector<int> n = Numbers(overlay.mid(2));
        switch (c.gesture) {
        case kDrag:
            // The corner that follows the mouse is the first: (l, t) where the drag ended.
            ASSERT_GE(n.size(), 4u);
            EXPECT_TRUE(Near({n[0], n[1]}, c.pixels[1])) << overlay.toStdString();
            EXPECT_TRUE(Near({n[2], n[3]}, c.pixels[0])) << overlay.toStdString();
            break;
        case kFreehand: {
            // "|P" n "(" rect ")(" points ")": the drag's points, from the press on.
            ASSERT_GE(n.size(), 5u);
            const int count = n[0];
            ASSERT_GE(count, int(c.pixels.size()));
            ASSERT_EQ(n.size(), std::size_t(5 + 2 * count));
            EXPECT_TRUE(Near({n[5], n[6]}, c.pixels.front())) << overlay.toStdString();
            EXPECT_TRUE(Near({n[5 + 2 * (count - 1)], n[6 + 2 * (count - 1)]}, c.pixels.back()))
                << overlay.toStdString();
            break;
        }
        case kClicks: {
            ASSERT_EQ(n.size(), 5u + 6u);
            for (QPoint pixel : c.pixels) {
                bool found = false;
                for (std::size_t i = 5; i + 1 < n.size(); i += 2)
                    found = found || Near({n[i], n[i + 1]}, pixel);
                EXPECT_TRUE(found) << pixel.x() << "," << pixel.y() << " in " << overlay.toStdString();
            }
            break;
        }
        case kClick:
            // Its box starts where it was clicked; the typed wording ("|" written "||").
            ASSERT_GE(n.size(), 5u);
            EXPECT_TRUE(Near({n[1], n[2]}, c.pixels.front())) << overlay.toStdString();
            EXPECT_TRUE(overlay.endsWith(QLatin1String(")a||b|O"))) << overlay.toStdString();
            break;
        }
    }
}

TEST_F(HostedViewTest, FrameBarStepsAndPlaysByMouseInTheModesThatShowIt)
{
    // Mode 0 shows the stack; mode 1 shows the image once it is placed in a cell.
    for (int mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        OpenImage({10, 40, 70, 100, 130, 160, 190, 220, 240, 250});
        if (mode == 1) {
            Click(AtPixel({32, 32}));  // marks the image, so GetInfo 0 names it
            Run({QStringLiteral("image := GetInfo 0 10"), QStringLiteral("CallAPI 2 0 1"),
                 QStringLiteral("CallAPI 2 1 $image")});
            ASSERT_NE(Cell(), nullptr);
            Click(AtPixel({32, 32}));
            ASSERT_NE(Cell()->Image(), nullptr);
        }
        CFrameBar* bar = Cell()->FrameBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        const auto button = [&](int command) {
            return AtWidget(bar, QPoint((command - ID_FRAME_FIRST) * 17 + 8, CFrameBar::kHeight / 2));
        };
        struct Step {
            int command;
            int frame;
        };
        const Step steps[] = {
            {ID_FRAME_NEXT, 1}, {ID_FRAME_NEXT, 2}, {ID_FRAME_PREV, 1}, {ID_FRAME_LAST, 9},
            {ID_FRAME_NEXT, 0},  // past the last: the first
            {ID_FRAME_PREV, 9},  // before the first: the last
            {ID_FRAME_FIRST, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.command);
            Click(button(step.command));
            EXPECT_EQ(Frame(), step.frame);
        }

        // Play: the bar gives way to the cine bar and the host hears that a player
        // starts; the cine bar's stop ends it and the frame bar comes back.
        Click(button(ID_PLAY_FORWARD));
        Run({QStringLiteral("waitfor \"StatusChange 9 0 1\" 1 30000")});
        auto* cine = dynamic_cast<CCineBarDlg*>(Cell()->CineBar());
        ASSERT_NE(cine, nullptr);
        EXPECT_FALSE(bar->isVisible());
        ASSERT_TRUE(platform::PumpUntil([&] { return cine->Player() != nullptr; }, 30s));
        CImageObject* image = Cell()->Image();
        ASSERT_TRUE(platform::PumpUntil([&] { return image->m_currentFrame > 0; }, 30s)) << "the cine never stepped";
        QPushButton* stop = cine->StopButton();
        Click(AtWidget(stop, stop->rect().center()));
        Run({QStringLiteral("waitfor \"StatusChange 9 0 0\" 1 30000")});
        ASSERT_TRUE(platform::PumpUntil([&] { return Cell()->CineBar() == nullptr; }, 30s));
        EXPECT_TRUE(bar->isVisible());
        Run({QStringLiteral("CloseDicom $hd")});
    }
}

TEST_F(HostedViewTest, ZoomFromTheHostStaysWithinWhatADragReaches)
{
    struct Case {
        const char* zoom;
        double expected;
    };
    const Case cases[] = {
        {"1e9", CImageObject::kMaxZoom}, {"1e300", CImageObject::kMaxZoom}, {"-5", CImageObject::kMinZoom},
        {"0", CImageObject::kMinZoom},   {"2.5", 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        OpenImage({90});
        Run({QStringLiteral("ModifyObject \"%1\" %2 0.5 200 100 0 \"\"").arg(Uid(), QLatin1String(c.zoom)),
             QStringLiteral("CallAPI 1 1 0")});
        // A zoom press and release without a move draws the image at that zoom and
        // marks it modified, so the host gets its state when the study closes.
        Click(AtPixel({32, 32}));
        const QStringList state = ClosedState();
        ASSERT_GE(state.size(), 2);
        EXPECT_NEAR(state[1].toDouble(), c.expected, 1e-9) << state.join(QLatin1Char(' ')).toStdString();
        Run({QStringLiteral("CallAPI 1 7 0")});
    }
}

TEST_F(HostedViewTest, ScriptsAndCachesThatAreNoRegularFilesNeverHoldALoadUp)
{
    struct Case {
        const char* name;
        const char* script;  // made as the SC script (the test image's), or null
        const char* icon;    // made as the image's thumbnail cache, or null
    };
    const Case cases[] = {
        {"script FIFO", "fifo", nullptr},
        {"script link to /dev/zero", "zero", nullptr},
        {"thumbnail cache FIFO", nullptr, "fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scripts = m_folder + "/script";
        std::filesystem::remove_all(scripts);
        std::filesystem::create_directories(scripts);
        const std::string fifo = m_folder + "/named.fifo";
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const auto make = [&](const char* kind, const std::string& path) {
            std::filesystem::remove(path);
            std::filesystem::create_symlink(std::string(kind) == "fifo" ? fifo : "/dev/zero", path);
        };
        if (c.script) {
            make(c.script, scripts + "/SC.script");
            make(c.script, scripts + "/default.script");
        }
        QStringList beforeOpen;
        if (c.icon) {
            make(c.icon, m_folder + "/icon.cache");
            beforeOpen << QStringLiteral("SetIcon \"1.2.3.9.%1\" \"%2/icon.cache\"").arg(m_instance + 1).arg(Q(m_folder));
        }
        // A read that waits for a writer is let go after a while, and the case fails.
        std::atomic<bool> done{false}, rescued{false};
        std::thread watchdog([&] {
            const auto deadline = std::chrono::steady_clock::now() + 90s;
            while (!done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            while (!done) {
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    rescued = true;
                    ::close(writer);
                }
                std::this_thread::sleep_for(50ms);
            }
        });
        OpenImage({60, 120});
        const QStringList closed = Run({QStringLiteral("CloseDicom $hd")});
        done = true;
        watchdog.join();
        EXPECT_FALSE(rescued) << "a read waited on the FIFO";
        EXPECT_TRUE(closed.contains(QStringLiteral("result CloseDicom = True"))) << closed.join(' ').toStdString();
    }
}

}  // namespace
