#pragma once
// The offline storage path dialog ("设置离线存储器路径"): one edit box holding the
// back path and a "关闭" button. However it is closed, Text() is what the user left
// in the edit box; the caller decides what to do with it. UI thread only.

#include <QDialog>

class QLineEdit;

class COfflinePathDlg : public QDialog {
    Q_OBJECT
public:
    COfflinePathDlg(const QString& backPath, QWidget* parent = nullptr);
    QString Text() const;
    QLineEdit* Edit() const { return m_edit; }

private:
    QLineEdit* m_edit = nullptr;
};
