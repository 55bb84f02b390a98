#pragma once
// A notification-area icon of one host window: add it (Show), change its icon and
// tool tip, delete it (Hide), and hear clicks on it. Faces: the system tray, and a
// fallback that shows the host window minimised where no tray exists (see
// TrayIconFactory). UI thread only; failures are reported by Show's result.

#include <QtCore/QString>

#include <functional>

class QIcon;
class QPixmap;

namespace platform {

// What the user did to the icon. The fallback reports a user restoring the minimised
// host window as LeftClick: it stands for a click on the icon.
enum class TrayActivation {
    LeftClick,
    RightClick,
    DoubleClick,
    MiddleClick,
};

enum class TrayFace {
    SystemTray,       // a real notification-area icon
    MinimisedWindow,  // no tray: the host window stays on the task bar, minimised
};

class ITrayIcon {
public:
    using ActivationHandler = std::function<void(TrayActivation)>;

    virtual ~ITrayIcon() = default;

    virtual TrayFace Face() const = 0;

    // Adds the icon (or makes it visible again) with the current icon and tool tip.
    // Returns true when the icon is shown. In the fallback the host window is shown
    // minimised instead, and kept so while the icon is shown even if the host hides it.
    virtual bool Show() = 0;
    // Deletes the icon. The fallback restores the host window it minimised.
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;

    // Changes the icon shown (takes effect at once when visible).
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetIcon(const QPixmap& pixmap) = 0;
    // Changes the tool tip (text as given, UTF-16).
    virtual void SetToolTip(const QString& tip) = 0;
    virtual QString ToolTip() const = 0;

    // Receives activations on the UI thread; replaces the previous handler.
    virtual void SetActivationHandler(ActivationHandler handler) = 0;
};

}  // namespace platform
