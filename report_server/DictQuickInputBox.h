#pragma once
// The face of one window's dictionary quick input: a group with the key shown
// as the list's caption, the phrase list and "添加". The list never takes the
// focus, so the field being typed in keeps its caret and selection while a
// phrase is clicked. Mirrors a DictQuickInput; reports a chosen line and the
// "添加" click to its window. UI thread only.

#include <QFont>
#include <QGroupBox>

class DictQuickInput;
class QLabel;
class QListWidget;
class QPushButton;

// The font of the desk and its dialogs: 宋体 9 points (a CJK font stands in
// where 宋体 is not installed).
QFont DeskFont();

class DictQuickInputBox : public QGroupBox {
    Q_OBJECT
public:
    // ids: the control ids of the caption text, the list and "添加" (for tests
    // and for finding them by name: "id<n>").
    DictQuickInputBox(const QString& title, int captionId, int listId, int addId, QWidget* parent = nullptr);

    void Refresh(const DictQuickInput& quick);

    QLabel* Caption() const { return m_caption; }
    QListWidget* List() const { return m_list; }
    QPushButton* AddButton() const { return m_add; }

signals:
    void LineChosen(int line);
    void AddClicked();

private:
    QLabel* m_caption = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    bool m_refreshing = false;
};
