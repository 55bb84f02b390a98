#pragma once
// The main window's secondary forms of the image and capture tabs, modeless and
// owned by the window: the delete dialog frmDeleteSelect, the send dialog frmSend
// (the window's host lists while it is loaded: the local peer's host rows go into
// it) and the exam sheet frmExam over the capture control, with its own input
// method Plinthos. Made after the window and gone before it. UI thread only.

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

struct HostedControls;
struct WorkstationState;
class CDeleteForm;
class CExamForm;
class CMainWindow;
class IPlinthosCtrl;
class CSendForm;
class GrapnelExamCapture;
class IPaletteViewer;
class IPanelFace;
class IPanelLink;
class PlinthosExamInput;

namespace grapnel {
class CGrapnelCtrl;
}

class SecondaryForms : public QObject {
public:
    struct Parts {
        IPanelLink& link;
        IPaletteViewer& viewer;
        IPanelFace& face;  // the image panel's series list
        grapnel::CGrapnelCtrl& capture;
        // The capture thrown away as the capture control's Close event does.
        std::function<void()> abandonCapture;
    };

    SecondaryForms(CMainWindow& window, WorkstationState& state, const HostedControls& controls, Parts parts);
    ~SecondaryForms() override;

    void ShowDeleteDialog();
    void ShowSendDialog(const QString& studyUid);
    void ShowExamSheet();

    CDeleteForm& DeleteDialog() { return *m_delete; }
    CSendForm& SendDialog() { return *m_send; }
    CExamForm& ExamSheet() { return *m_exam; }
    IPlinthosCtrl& InputMethod() { return *m_plinthos; }

protected:
    // The send dialog hidden (closed, sent or deactivated): the host rows stop.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ExamHost;

    CMainWindow& m_window;
    std::unique_ptr<IPlinthosCtrl> m_plinthos;
    std::unique_ptr<PlinthosExamInput> m_input;
    std::unique_ptr<GrapnelExamCapture> m_examCapture;
    std::unique_ptr<ExamHost> m_examHost;
    std::unique_ptr<CDeleteForm> m_delete;
    std::unique_ptr<CSendForm> m_send;
    std::unique_ptr<CExamForm> m_exam;
};
