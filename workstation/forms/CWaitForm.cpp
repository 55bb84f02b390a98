#include "workstation/forms/CWaitForm.h"

#include "workstation/controls/IWaitControl.h"

#include "common/report_controls/IWaitingCtrl.h"
#include "platform/automation/CreateControl.h"
#include "platform/loop/WindowPlacement.h"

#include <QtGui/QShowEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

// Tolvane's Waiting behind the workstation's interface.
class TolvaneWait : public IWaitControl {
public:
    explicit TolvaneWait(IWaitingCtrl& waiting) : m_waiting(waiting) {}
    void StartWait() override { m_waiting.StartWait(); }
    void StopWait() override { m_waiting.StopWait(); }

private:
    IWaitingCtrl& m_waiting;
};

}  // namespace

CWaitForm::CWaitForm(QWidget* owner, IWaitControl* control)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint), m_control(control)
{
    setObjectName(QStringLiteral("frmWait"));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    // The frame owns the control's window, and with it the control.
    IWaitingCtrl* waiting = platform::CreateControl<IWaitingCtrl>(TolvaneModule(), kWaitingProgId).release();
    waiting->Automation().Widget()->setParent(frame);
    if (!m_control) {
        m_owned = std::make_unique<TolvaneWait>(*waiting);
        m_control = m_owned.get();
    }
    m_label = new QLabel(QStringLiteral("正在保存报告........"), frame);
    m_label->setObjectName(QStringLiteral("Label1"));
    auto* row = new QHBoxLayout(frame);
    row->addWidget(waiting->Automation().Widget());
    row->addWidget(m_label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(frame);
    adjustSize();
}

CWaitForm::~CWaitForm() = default;

void CWaitForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Over its owner's window when that is shown, else in the middle of the
    // screen (after the dialog's own placement, which guesses a frame).
    if (!event->spontaneous())
        platform::CentreOnOwnerUnlessPlaced(*this);
    m_control->StartWait();
}

void CWaitForm::hideEvent(QHideEvent* event)
{
    m_control->StopWait();
    QDialog::hideEvent(event);
}
