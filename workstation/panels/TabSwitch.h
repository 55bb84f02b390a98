#pragma once
// The main tab switch SSTab1_Click and the inner page strips SSTab2/3/4/6_Click:
// leaving tab 1 writes Text1 back into the record; each tab hides the palette (tabs
// 0-2), lays itself out when stale, and loads what it needs for the open report:
// the template roots of the user's device group (tab 1), the group's formats and
// the study change (tab 2), the study's images from the local peer (tab 3), the
// capture tool and the report's fields (tab 5, once per exam). Tab 3 waits for the
// peer's images with SSTab1 disabled, at most StudyWaitMs; then SSTab1 is enabled
// again with a message, so a silent peer cannot lock the window. UI thread only;
// reports nothing else itself.

#include "workstation/core/HostedControls.h"

#include <QtCore/QString>
#include <QtCore/QTimer>

#include <cstdint>
#include <functional>

struct WorkstationState;
class IMainWindowFace;
class IPanelFace;
class IPanelLink;
class IToolPalette;

class TabSwitch {
public:
    static constexpr int kDefaultStudyWaitMs = 120000;
    static inline const QString kStudyWaitMessage =
        QStringLiteral("本地服务没有送来检查的图象，请稍后重新打开“观察图象”。");

    struct Hooks {
        // The lazy layout of a tab (MainWindowLogic::TabShown).
        std::function<void(int tab)> layoutIfStale;
        // The value list's click handling ListView5_Click; RefreshFieldPage of tab 0.
        std::function<void()> valueListClick;
        std::function<void()> refreshFieldPage;
    };

    TabSwitch(WorkstationState& state, IMainWindowFace& face, IPanelFace& panelFace, HostedControls controls,
              IToolPalette& palette, IPanelLink& link, QString programFolder, Hooks hooks);

    // The longest wait for the local peer's images after tab 3 asked for them.
    void SetStudyWaitMs(int ms) { m_studyWaitMs = ms; }
    // The images are there (CMD_STUDY_LOADED or the viewer's loading finished):
    // the bounded wait ends.
    void StudyWaitEnded() { m_studyWait.stop(); }
    bool StudyWaitRunning() const { return m_studyWait.isActive(); }

    // SSTab1_Click: the face already shows the new tab (IMainWindowFace::CurrentTab).
    void SSTab1_Click(int previousTab);
    void SSTab2_Click(int shownPage);
    void SSTab3_Click(int previousPage);
    void SSTab4_Click();
    void SSTab6_Click();

    const QString& FormatGroup() const { return m_formatGroup; }

private:
    void HidePalette();
    void ReportWritingTab();
    void FormatTab();
    void StudyImagesTab();
    void CaptureTab();
    void StudyWaitExpired();

    WorkstationState& m_state;
    IMainWindowFace& m_face;
    IPanelFace& m_panel;
    HostedControls m_controls;
    IToolPalette& m_palette;
    IPanelLink& m_link;
    QString m_programFolder;  // with its trailing separator
    Hooks m_hooks;

    QString m_formatStudy;     // CurrentStudyUID when tab 2 was last chosen
    QString m_formatGroup;     // FormatGroup
    QString m_captureExam;     // the exam last passed to capture
    int m_studyWaitMs = kDefaultStudyWaitMs;
    QTimer m_studyWait;
};
