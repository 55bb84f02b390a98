#pragma once
// The capture control ("GRAPNEL.GrapnelCtrl.1"): keeps the study being captured in
// the library-wide state (CaptureLibrary), hosts at most one panel (general, DSA or
// playback, made by CreateTools from the device name) and turns host calls into
// notices to the panel and panel results into events. Owns its panel. The host's
// UI thread only; members answer FALSE or 0 without a panel, as the interface says.

#include "capture/tools/control/ICapturePanel.h"
#include "platform/automation/DispatchObject.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace grapnel {

class CGrapnelCtrl;

// Makes the panel for a device name ("" playback, "XRA" DSA, any other general);
// the panel is a child widget of the control. Null when it cannot be made.
using PanelFactory = std::function<ICapturePanel*(CGrapnelCtrl& control, const QString& device)>;

class CGrapnelCtrl : public QWidget, public platform::DispatchObject<CGrapnelCtrl> {
public:
    // Events.
    static constexpr platform::DispId kClose = 1;
    static constexpr platform::DispId kCallAPI = 2;
    static constexpr platform::DispId kEvenParam = 3;
    static constexpr platform::DispId kLoadFile = 4;
    static constexpr platform::DispId kSaveFile = 5;
    static constexpr platform::DispId kSaveOK = 6;

    CGrapnelCtrl();
    ~CGrapnelCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();
    // Replaces the process's panel factory (tests); returns the previous one.
    static PanelFactory SetPanelFactory(PanelFactory factory);

    QString GetCurrentPath() const { return m_currentPath; }        // 1
    void SetCurrentPath(const QString& path) { m_currentPath = path; }
    long GetTotleFrame() const { return m_totleFrame; }             // 2
    void SetTotleFrame(long totle) { m_totleFrame = totle; }
    QString GetImagePath() const { return m_imagePath; }            // 3
    void SetImagePath(const QString& path) { m_imagePath = path; }
    long GetEnableflags() const { return m_enableflags; }           // 4
    void SetEnableflags(long flags);

    bool PassCommand(long command, const QString& lptext);          // 5
    long AllocFrame(long totle);                                    // 6
    bool SetDIB(long hDib, long totle, long pos);                   // 7
    bool CreateTools(const QString& device, long totle);            // 8
    bool EvenParam();                                               // 9
    bool GetSeries(long seriesno);                                  // 10
    bool SaveSeries(const QString& transferSyntax, const QString& description);  // 11
    bool AddSeries();                                               // 12
    bool ChangeMode(long flags);                                    // 13
    bool SaveStudy();                                               // 14
    bool Clear();                                                   // 15
    bool CloseTools();                                              // 16
    void AboutBox();                                                // -552

    // For the panels.
    ICapturePanel* Panel() const { return m_panelWidget ? m_panel : nullptr; }
    // Sends code 4 with 0, empties the record and the series (files stay).
    void EmptyCapture();
    void FireCallAPI(long index, long wparam, long lparam) { FireEvent(kCallAPI, index, wparam, lparam); }
    void FireClose() { FireEvent(kClose); }
    void FireEvenParam(long code, const QString& text) { FireEvent(kEvenParam, code, text); }
    void FireLoadFile(const QString& file) { FireEvent(kLoadFile, file); }
    void FireSaveFile(const QString& file) { FireEvent(kSaveFile, file); }
    void FireSaveOK() { FireEvent(kSaveOK); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void NewStudy();
    // Retires the panel and deletes it: at once when the control goes, else later.
    void DestroyPanel(bool now = false);
    void SendNotice(CaptureNotify code, std::intptr_t arg);
    void PostNotice(CaptureNotify code, std::intptr_t arg);

    QString m_currentPath;
    QString m_imagePath;
    long m_totleFrame = 0;
    long m_enableflags = 0;
    ICapturePanel* m_panel = nullptr;
    QPointer<QWidget> m_panelWidget;  // the panel's widget, a child of this control
};

}  // namespace grapnel
