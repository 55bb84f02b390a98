#pragma once
// The name dialog addtitledlg's Qt face: a tool window owned by the main window,
// modeless, centred on the screen, captioned by oper_type, with the frame "输入"
// holding the name box Text1, "确定" (enabled only with a name) and "取消". It
// closes on "取消", on Escape, on losing activation, and after an OK its logic
// completes; a refusal keeps it open. Enter in a filled name box is an OK at every
// opening. UI thread only.

#include <QtWidgets/QDialog>

class AddTitleDialogLogic;
class QLineEdit;
class QPushButton;

class CAddTitleDlg : public QDialog {
public:
    CAddTitleDlg(AddTitleDialogLogic& logic, QWidget* owner);

    // Loads the dialog with oper_type (empty name) and shows it.
    void Open(int operType);

    QLineEdit* NameBox() const { return m_text; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void Confirm();

    AddTitleDialogLogic& m_logic;
    QLineEdit* m_text;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_confirming = false;  // a message box of the OK may take the activation
};
