#pragma once
// The print page control PrintPageView: one page of a film as a grid of cell
// windows holding placed images of a view control (by image-object handle), the
// page operations of its automation interface, the shared print configuration
// (LoadConfig, SaveConfig with the settings dialog, ChangeLayout) and printing on
// paper or, with the film flag, on a DICOM film printer (TRUE only when every
// request of the job succeeded). The page keeps its own tool and display-mode
// bits. User-interface thread only; a film job blocks it until the printer answers.

#include "viewer/controls/print/CPrintPageWnd.h"
#include "viewer/controls/print/PrintPaper.h"

#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"

#include <QWidget>

#include <functional>
#include <vector>

class PrintConfig;

class CPrintPageViewCtrl : public QWidget, public platform::DispatchObject<CPrintPageViewCtrl> {
public:
    enum EventId : platform::DispId { EVENT_Layout = 1 };

    explicit CPrintPageViewCtrl(QWidget* parent = nullptr);
    ~CPrintPageViewCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    std::int32_t GetViewNo() const { return m_viewNo; }
    void SetViewNo(std::int32_t viewNo);
    bool SetPrintPage(std::int32_t row, std::int32_t col, std::int32_t direct);
    bool Update(std::int32_t hd);
    bool Add();
    bool Sub();
    bool CallAPI(std::int32_t index, std::int32_t wParam, std::int32_t lParam);
    bool PrintDoc();
    bool ViewMode(std::int32_t modeFlags);
    bool LoadConfig(const QString& path);
    bool SaveConfig(const QString& path);
    bool ChangeLayout(const QString& title);
    bool SetImage(std::int32_t hd, std::int32_t index);
    void AboutBox();

    // Seams: where paper prints go, and how the settings dialog runs (tests).
    void SetPrintTarget(PrintTarget target) { m_target = std::move(target); }
    void SetDialogRunner(std::function<bool(PrintConfig&, QWidget*)> runner) { m_runDialog = std::move(runner); }

    PrintPageModel& Page() { return m_page; }
    CPrintPageWnd* CellWindow(int index) const;

    // Called by the cells.
    void RubberBand(const QRect& band);  // in page coordinates
    void UnmarkOthers(const CPrintCell* keep);
    void HotItem(const CPrintCell* hot);
    void ToggleSingle(int index);
    void StepCell(int delta);
    void CopyZoom(const CPrintCell& from);
    void CopyPan(const CPrintCell& from);
    void FramesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Relayout();
    void RenderChanged();
    void SyncWindows();

    PrintPageModel m_page;
    std::vector<CPrintPageWnd*> m_windows;
    std::int32_t m_viewNo = 0;
    PrintTarget m_target;
    std::function<bool(PrintConfig&, QWidget*)> m_runDialog;
};
