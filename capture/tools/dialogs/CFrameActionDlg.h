#pragma once
// Dialog 202 "图像操作选择": load the selected frame into the system's frame store,
// delete it, or give up. Both choices end the dialog with OK; Choice() tells which.

#include <QtWidgets/QDialog>

namespace grapnel {

class CFrameActionDlg : public QDialog {
public:
    enum Choice { kLoad = 0, kDelete = 1 };
    explicit CFrameActionDlg(QWidget* parent);
    int Choice() const { return m_choice; }
    void Choose(int choice);

private:
    int m_choice = -1;
};

}  // namespace grapnel
