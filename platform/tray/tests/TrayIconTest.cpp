// Tray icon faces: which face is chosen, the minimised-window fallback, animation.
#include "platform/tray/AnimatedTrayIcon.h"
#include "platform/tray/ITrayIcon.h"
#include "platform/tray/MinimisedWindowTray.h"
#include "platform/tray/SystemTrayIcon.h"
#include "platform/tray/TrayIconFactory.h"

#include "platform/loop/PumpingWait.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using namespace platform;

namespace {

QIcon SolidIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Records what is set on the icon, to watch the animation.
class RecordingTrayIcon final : public ITrayIcon {
public:
    TrayFace Face() const override { return TrayFace::SystemTray; }
    bool Show() override { return m_visible = true; }
    void Hide() override { m_visible = false; }
    bool IsVisible() const override { return m_visible; }
    void SetIcon(const QIcon& icon) override { icons.push_back(icon.cacheKey()); }
    void SetIcon(const QPixmap& pixmap) override { SetIcon(QIcon(pixmap)); }
    void SetToolTip(const QString& tip) override { m_tip = tip; }
    QString ToolTip() const override { return m_tip; }
    void SetActivationHandler(ActivationHandler) override {}

    std::vector<qint64> icons;

private:
    bool m_visible = false;
    QString m_tip;
};

}  // namespace

TEST(TrayIconFactory, OffscreenHasNoTraySoTheFallbackIsChosen)
{
    ASSERT_FALSE(SystemTrayAvailable()) << "tests run on the offscreen platform";
    QWidget host;
    for (auto face : {std::optional<TrayFace>(), std::optional(TrayFace::SystemTray),
                      std::optional(TrayFace::MinimisedWindow)}) {
        auto icon = CreateTrayIcon(&host, face);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->Face(), TrayFace::MinimisedWindow);
    }
    // The system-tray face itself reports that it could not show.
    SystemTrayIcon tray;
    tray.SetToolTip(QString::fromUtf8("SorvantaRIS服务器"));
    EXPECT_FALSE(tray.Show());
    EXPECT_FALSE(tray.IsVisible());
    EXPECT_EQ(tray.ToolTip(), QString::fromUtf8("SorvantaRIS服务器"));
}

TEST(MinimisedWindowTray, HostStaysMinimisedWhileShownAndUserRestoreCountsAsClick)
{
    QWidget host;
    host.show();
    auto icon = CreateTrayIcon(&host);
    std::vector<TrayActivation> activations;
    // Like a control's show routine: a click removes the icon.
    icon->SetActivationHandler([&](TrayActivation a) {
        activations.push_back(a);
        icon->Hide();
    });
    icon->SetToolTip(QString::fromUtf8("SorvantaPACS"));

    ASSERT_TRUE(icon->Show());
    EXPECT_TRUE(icon->IsVisible());
    EXPECT_TRUE(host.isMinimized());

    // The host hides itself to the tray: without one it comes back minimised.
    host.hide();
    ASSERT_TRUE(PumpUntil([&] { return host.isVisible(); }, 5s));
    EXPECT_TRUE(host.isMinimized());
    EXPECT_TRUE(activations.empty());

    // The user restores the window from the task bar.
    host.showNormal();
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0], TrayActivation::LeftClick);
    EXPECT_FALSE(icon->IsVisible());
    EXPECT_FALSE(host.isMinimized());

    // With the icon gone the host may hide for good.
    host.hide();
    PumpPast(0ms);  // a minimising it posted has run
    EXPECT_FALSE(host.isVisible());
    EXPECT_EQ(activations.size(), 1u);
}

TEST(MinimisedWindowTray, DeletingTheIconRestoresTheWindowAndItsIcon)
{
    QWidget host;
    const QIcon own = SolidIcon(Qt::red);
    const QIcon trayImage = SolidIcon(Qt::blue);
    host.setWindowIcon(own);
    host.show();
    MinimisedWindowTray icon(&host);
    icon.SetIcon(trayImage);
    int clicks = 0;
    icon.SetActivationHandler([&](TrayActivation) { ++clicks; });

    ASSERT_TRUE(icon.Show());
    EXPECT_TRUE(host.isMinimized());
    EXPECT_EQ(host.windowIcon().cacheKey(), trayImage.cacheKey());

    icon.Hide();
    EXPECT_FALSE(icon.IsVisible());
    EXPECT_FALSE(host.isMinimized());
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.windowIcon().cacheKey(), own.cacheKey());
    EXPECT_EQ(clicks, 0);  // our own restore is no click

    // Shown again and again: the same one icon.
    ASSERT_TRUE(icon.Show());
    ASSERT_TRUE(icon.Show());
    icon.Hide();
    EXPECT_FALSE(host.isMinimized());
}

TEST(MinimisedWindowTray, GoneHostCannotShow)
{
    auto host = std::make_unique<QWidget>();
    MinimisedWindowTray icon(host.get());
    ASSERT_TRUE(icon.Show());
    host.reset();
    icon.Hide();  // must not touch the dead window
    EXPECT_FALSE(icon.Show());
    EXPECT_FALSE(icon.IsVisible());
}

TEST(AnimatedTrayIcon, StepsCyclicallyOnlyWhileTheConditionHolds)
{
    RecordingTrayIcon icon;
    QList<QIcon> frames;
    for (auto color : {Qt::red, Qt::green, Qt::blue})
        frames << SolidIcon(color);
    AnimatedTrayIcon animation(icon, frames);
    bool connected = false;
    animation.SetAdvanceCondition([&] { return connected; });

    animation.SetFrame(0);
    EXPECT_FALSE(animation.Tick());
    EXPECT_EQ(animation.Frame(), 0);
    EXPECT_EQ(icon.icons.size(), 1u);  // only the initial frame was set

    connected = true;
    for (int expected : {1, 2, 0, 1}) {
        EXPECT_TRUE(animation.Tick());
        EXPECT_EQ(animation.Frame(), expected);
        EXPECT_EQ(icon.icons.back(), frames[expected].cacheKey());
    }
    animation.SetFrame(-1);
    EXPECT_EQ(animation.Frame(), 2);
}

TEST(AnimatedTrayIcon, TimerDrivesTheFramesUntilStopped)
{
    RecordingTrayIcon icon;
    AnimatedTrayIcon animation(icon, {SolidIcon(Qt::red), SolidIcon(Qt::green)});
    animation.Start(5ms);
    EXPECT_TRUE(animation.IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return icon.icons.size() >= 4; }, 5s));
    animation.Stop();
    const size_t set = icon.icons.size();
    PumpPast(5ms);  // the next frame's tick was due by then
    EXPECT_EQ(icon.icons.size(), set);
    EXPECT_FALSE(animation.IsRunning());
}
