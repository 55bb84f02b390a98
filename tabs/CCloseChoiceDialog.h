#pragma once
// The close dialog "关闭方式" of the study tabs: group "选择" with two radio
// buttons, "关闭所有打开的检查组" (choice 0) and "关闭当前选定的检查组" (choice 1),
// preset to a given choice, and the buttons "确定" and "取消". UI thread; Ask
// shows it modally and returns the choice, or nothing on "取消".

#include <QtWidgets/QDialog>

#include <optional>

class QRadioButton;

class CCloseChoiceDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 222;
    static constexpr int kCloseAllId = 201;
    static constexpr int kCloseCurrentId = 202;

    explicit CCloseChoiceDialog(int preset, QWidget* owner = nullptr);

    int Choice() const;
    void SetChoice(int choice);

    // Shows the dialog modally, owned by `owner`.
    static std::optional<int> Ask(int preset, QWidget* owner);

private:
    QRadioButton* m_closeAll;
    QRadioButton* m_closeCurrent;
};
