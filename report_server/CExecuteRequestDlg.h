#pragma once
// The request execution dialog ("执行检查单"): the Qt face of ExecuteRequestModel:
// the examination class (1020, read-only), the number field (1021) under its
// label (1046, "CT号" ...), the executing department (1022) with dictionary quick
// input, "确定" and "取消". A request that cannot be found ends it at once with
// cancel. A refused store is said in the dialog's own status line. UI thread only.

#include <QDialog>

class ExecuteRequestModel;

class DictQuickInputBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CExecuteRequestDlg : public QDialog {
    Q_OBJECT
public:
    CExecuteRequestDlg(ExecuteRequestModel& model, QWidget* parent = nullptr);

    // Runs the dialog on the model: false at once when the request is not found,
    // else true exactly when it ended with the row stored.
    static bool Run(ExecuteRequestModel& model, QWidget* parent);

    QLineEdit* ClassEdit() const { return m_class; }
    QLabel* NumberLabel() const { return m_numberLabel; }
    QLineEdit* NumberEdit() const { return m_number; }
    QLineEdit* DepartmentEdit() const { return m_department; }
    DictQuickInputBox* QuickInputBox() const { return m_quick; }
    QPushButton* OkButton() const { return m_ok; }
    QLabel* StatusLine() const { return m_status; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refresh();
    void AddPhrases();

    ExecuteRequestModel& m_model;
    QLineEdit* m_class = nullptr;
    QLabel* m_numberLabel = nullptr;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_department = nullptr;
    DictQuickInputBox* m_quick = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_status = nullptr;
};
