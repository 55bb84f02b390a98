/*
 * Stands in for the main window in tests, keeping the state a real window would show so the logic
 * under test can read it back. Tabs, the tab strip, buttons, the status line and the login box's
 * user list, text and flags are plain fields. Calls that leave nothing to read back (the splash,
 * tree roots, input options, login shown or unloaded, logged in, program ended) go to the
 * inherited CallLog instead. ApplyLayout is only counted. A test sets m_currentTab directly to
 * choose the tab the logic sees.
 */
#pragma once
// A main-window face for tests: keeps the tab strip's and buttons' states, the
// status line, the login box's list and state, and logs the calls that have no
// state (splash, layout applied, login shown, program ended).

#include "workstation/core/IMainWindowFace.h"
#include "workstation/testing/CallLog.h"

#include <QtCore/QStringList>

#include <array>
#include <map>
#include <optional>

class RecordingMainWindowFace : public IMainWindowFace, public CallLog {
public:
    void ShowSplash() override { Add("ShowSplash"); }
    int CurrentTab() const override { return m_currentTab; }
    // The tab index goes straight into the six-entry m_tabs, so only 0 to 5 are in range.
    void SetTabEnabled(int tab, bool enabled) override { m_tabs[std::size_t(tab)] = enabled; }
    bool TabEnabled(int tab) const override { return m_tabs[std::size_t(tab)]; }
    void SetTabStripEnabled(bool enabled) override { m_stripEnabled = enabled; }
    bool TabStripEnabled() const override { return m_stripEnabled; }
    void SetStatusText(const QString& text) override { m_status = text; }
    QString StatusText() const override { return m_status; }
    void SetButtonEnabled(const QString& name, bool enabled) override { m_buttons[name] = enabled; }
    // A button that was never set counts as enabled: with no SetButtonEnabled call for a name, the
    // lookup misses and the answer is true.
    bool ButtonEnabled(const QString& name) const override
    {
        auto it = m_buttons.find(name);
        return it == m_buttons.end() || it->second;
    }
    void AddTreeRoot(const QString& key, const QString& text, int image) override { Add("AddTreeRoot", key, text, image); }
    void SelectInputOption(int index) override { Add("SelectInputOption", index); }
    // Counted rather than logged, so a test can ask how often the layout ran without sifting the
    // call list.
    void ApplyLayout() override { ++m_layoutsApplied; }

    // Each load starts the box hidden with its OK button enabled, whatever an earlier load or
    // SetLoginOkEnabled left.
    void LoadLogin() override
    {
        Add("LoadLogin");
        m_loginLoaded = true;
        m_loginShown = false;
        m_okEnabled = true;
    }
    // The typed user text is emptied along with the list, so an old name does not survive a
    // refill.
    void ClearLoginUsers() override { m_users.clear(); m_userText.clear(); }
    void AddLoginUser(const QString& name) override { m_users << name; }
    int LoginUserCount() const override { return int(m_users.size()); }
    // QStringList::value(0) gives an empty text when the list is empty, so this is harmless before
    // any AddLoginUser.
    void SelectFirstLoginUser() override { m_userText = m_users.value(0); }
    void SetLoginUserText(const QString& name) override { m_userText = name; }
    QString LoginUserText() const override { return m_userText; }
    void ShowLogin() override { Add("ShowLogin"); m_loginShown = true; }
    void UnloadLogin() override
    {
        Add("UnloadLogin");
        // Unloading clears both flags, so a later ShowLogin without LoadLogin would leave
        // m_loginShown true while m_loginLoaded is false.
        m_loginLoaded = m_loginShown = false;
    }
    void SetLoginOkEnabled(bool enabled) override { m_okEnabled = enabled; }
    void LoggedIn(const QString& line) override { Add("LoggedIn", line); }
    void EndProgram(int exitCode, const QString& message) override
    {
        Add("EndProgram", exitCode, message);
        // The code is kept as well as logged; m_exitCode stays empty until this runs, so a test
        // tells "not ended" apart from an end with code 0.
        m_exitCode = exitCode;
    }

    int m_currentTab = 0;
    // All six tabs start enabled; the logic under test has to disable them itself.
    std::array<bool, 6> m_tabs{true, true, true, true, true, true};
    bool m_stripEnabled = true;
    QString m_status;
    std::map<QString, bool> m_buttons;
    int m_layoutsApplied = 0;
    bool m_loginLoaded = false;
    bool m_loginShown = false;
    bool m_okEnabled = true;
    QStringList m_users;
    QString m_userText;
    // Empty until EndProgram records the exit code.
    std::optional<int> m_exitCode;
};
