#pragma once
// The wait box frmWait: a small frameless tool window centred on its owner's
// window (on the screen while that is not shown), a frame with the wait
// control and the label "正在保存报告........". Showing it
// starts the control's animation (StartWait), closing it stops it (StopWait).
// Owned by the main window; UI thread only. No operation opens it yet.

#include <QtWidgets/QDialog>

#include <memory>

class IWaitControl;
class QLabel;

class CWaitForm : public QDialog {
    Q_OBJECT
public:
    // control: the wait control to drive; null hosts Tolvane's Waiting.
    explicit CWaitForm(QWidget* owner, IWaitControl* control = nullptr);
    ~CWaitForm() override;

    QLabel* Label() const { return m_label; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<IWaitControl> m_owned;
    IWaitControl* m_control;
    QLabel* m_label;
};
