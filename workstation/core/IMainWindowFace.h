#pragma once
// What the main window's logic asks of its face: the tab strip and the shared
// buttons and status line of tab 0, the tree roots, the splash and login boxes,
// the layout applied to the widgets, and the end of the program. The Qt face
// (CMainWindow) implements it; tests use a recording face. UI thread only.

#include <QtCore/QString>

class IMainWindowFace {
public:
    virtual ~IMainWindowFace() = default;

    virtual void ShowSplash() = 0;

    virtual int CurrentTab() const = 0;
    virtual void SetTabEnabled(int tab, bool enabled) = 0;
    virtual bool TabEnabled(int tab) const = 0;
    virtual void SetTabStripEnabled(bool enabled) = 0;
    virtual bool TabStripEnabled() const = 0;
    // Label2, the status line of tab 0.
    virtual void SetStatusText(const QString& text) = 0;
    virtual QString StatusText() const = 0;
    // Buttons by control name ("Command4", "Command9").
    virtual void SetButtonEnabled(const QString& name, bool enabled) = 0;
    virtual bool ButtonEnabled(const QString& name) const = 0;
    virtual void AddTreeRoot(const QString& key, const QString& text, int image) = 0;
    virtual void SelectInputOption(int index) = 0;
    // Puts the layout model's rectangles on the widgets.
    virtual void ApplyLayout() = 0;

    // The login box: loaded hidden, filled, shown, unloaded by the main window.
    virtual void LoadLogin() = 0;
    virtual void ClearLoginUsers() = 0;
    virtual void AddLoginUser(const QString& name) = 0;
    virtual int LoginUserCount() const = 0;
    virtual void SelectFirstLoginUser() = 0;
    virtual void SetLoginUserText(const QString& name) = 0;
    virtual QString LoginUserText() const = 0;
    virtual void ShowLogin() = 0;
    virtual void UnloadLogin() = 0;
    virtual void SetLoginOkEnabled(bool enabled) = 0;

    // A login was accepted: the face tells whoever watches (a line on standard output).
    virtual void LoggedIn(const QString& line) = 0;
    // Ends the program with the exit code; a non-empty message is shown first.
    virtual void EndProgram(int exitCode, const QString& message) = 0;
};
