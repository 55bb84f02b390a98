#pragma once
// The list editor ("用户字典"): the Qt face of ListEditorModel over one list file.
// It has no OK or Cancel button: the close box and Enter end it with OK, which
// writes the file first; Esc ends it with Cancel. A write that fails is shown in a
// message box and the dialog ends with Cancel, so callers never reload a list that
// was not written. UI thread only.

#include "report_server/ListEditorModel.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

class CListEditorDlg : public QDialog {
    Q_OBJECT
public:
    CListEditorDlg(const QString& path, QWidget* parent = nullptr);

    ListEditorModel& Model() { return m_model; }
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Refresh();

    ListEditorModel m_model;
    QListWidget* m_list = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_refreshing = false;
};
