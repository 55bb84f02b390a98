#pragma once
// The Qt face of the main window mainwin: caption "Merevane(单屏版)  v1.00.01a",
// the tab strip SSTab1 with its six tabs and every panel control as a named
// widget (hosted controls of later panels are empty frames named after them),
// the splash and login boxes. It owns the window's logic (MainWindowLogic), hands
// it the window's events and puts the layout model's geometry on the widgets.
// UI thread only.

#include "workstation/core/IMainWindowFace.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>

class CCorvinaCtrl;
class CLoginForm;
class CSplashForm;
class MainWindowLogic;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
struct HostedControls;
struct WorkstationState;

class CMainWindow : public QWidget, public IMainWindowFace {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Merevane(单屏版)  v1.00.01a");

    CMainWindow(WorkstationState& state, CCorvinaCtrl& link, const HostedControls& controls);
    ~CMainWindow() override;

    MainWindowLogic& Logic() { return *m_logic; }
    QTabWidget* TabStrip() const { return m_strip; }
    CLoginForm* LoginForm() const;
    CSplashForm* SplashForm() const;
    // A panel control by its name, null when there is none.
    QWidget* Control(const QString& name) const;
    // Called with the exit code when the program ends (default: the event loop exits).
    void SetEndHandler(std::function<void(int)> handler) { m_endHandler = std::move(handler); }

    // IMainWindowFace
    void ShowSplash() override;
    int CurrentTab() const override;
    void SetTabEnabled(int tab, bool enabled) override;
    bool TabEnabled(int tab) const override;
    void SetTabStripEnabled(bool enabled) override;
    bool TabStripEnabled() const override;
    void SetStatusText(const QString& text) override;
    QString StatusText() const override;
    void SetButtonEnabled(const QString& name, bool enabled) override;
    bool ButtonEnabled(const QString& name) const override;
    void AddTreeRoot(const QString& key, const QString& text, int image) override;
    void SelectInputOption(int index) override;
    void ApplyLayout() override;
    void LoadLogin() override;
    void ClearLoginUsers() override;
    void AddLoginUser(const QString& name) override;
    int LoginUserCount() const override;
    void SelectFirstLoginUser() override;
    void SetLoginUserText(const QString& name) override;
    QString LoginUserText() const override;
    void ShowLogin() override;
    void UnloadLogin() override;
    void SetLoginOkEnabled(bool enabled) override;
    void LoggedIn(const QString& line) override;
    void EndProgram(int exitCode, const QString& message) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPanels();
    // Form_Resize with the size the strip's pages got.
    void PageResized(QSize page);
    void MakeLoginBox();
    QWidget* Make(QWidget* widget, const QString& name);
    QWidget* ParentFor(const std::string& name);

    std::map<QString, QWidget*> m_controls;
    std::map<std::string, QWidget*> m_pages;  // container name + tab -> page widget
    QTabWidget* m_strip = nullptr;
    QLabel* m_status = nullptr;
    QTreeWidget* m_tree = nullptr;
    // Kept, hidden, from its closing until the login box shows (see ShowLogin).
    QPointer<CSplashForm> m_splash;
    // The login box is made once, hidden, while the splash box shows; loading and
    // unloading it only mark it (m_loginLoaded) and reset it.
    QPointer<CLoginForm> m_login;
    bool m_loginLoaded = false;
    std::unique_ptr<MainWindowLogic> m_logic;
    std::function<void(int)> m_endHandler;
    bool m_unloaded = false;
};
