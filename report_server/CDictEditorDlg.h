#pragma once
// The dictionary editor ("字典编辑器", group "字典"): the Qt face of
// DictEditorModel for one key: the key over the phrase list, the phrase edit,
// "添加", "删除" and "关闭". Run modally; its result is not used. UI thread only.

#include <QDialog>

#include <string>

class CDictRecord;
class DictEditorModel;

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CDictEditorDlg : public QDialog {
    Q_OBJECT
public:
    CDictEditorDlg(DictEditorModel& model, QWidget* parent = nullptr);

    // Edits the phrases of key modally; with no key nothing is shown.
    static void Run(CDictRecord& dictionary, const std::string& key, QWidget* parent);

    QLabel* KeyText() const { return m_key; }
    QListWidget* List() const { return m_list; }
    QLineEdit* Edit() const { return m_edit; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }

private:
    void Refresh();

    DictEditorModel& m_model;
    QLabel* m_key = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_refreshing = false;
};
