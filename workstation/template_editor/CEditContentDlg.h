#pragma once
// The template code editor editcontentdlg ("编辑模板代码 ...") on screen: the frames
// "摸板源代码" (Text1) and "选项编辑" (List1, Text2 and the option buttons), "保存"
// and "放弃". A thin face over TemplateCodeEditor, which it owns. A modeless tool
// window owned by the main window and opened over it: losing activation hides it with its state,
// "保存" and "放弃" close and delete it. UI thread only.

#include "workstation/template_editor/TemplateCodeEditor.h"

#include <QtWidgets/QWidget>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class CEditContentDlg : public QWidget {
    Q_OBJECT
public:
    CEditContentDlg(IReportContentControl& content, const QString& templatePath, QWidget* owner);

    TemplateCodeEditor& Logic() { return m_logic; }
    // Loads TemplateCode and shows the editor centred on the screen.
    void LoadAndShow();
    // Shows the hidden editor again with its text and state.
    void ShowAgain();
    // Closed by "保存", "放弃" or the window's own close (deleted later).
    bool Closed() const { return m_closed; }

    QPlainTextEdit* Text1() const { return m_text1; }
    QListWidget* List1() const { return m_list1; }
    QLineEdit* Text2() const { return m_text2; }
    QPushButton* Button(const char* name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The text box's caret and selection into the logic before it acts.
    void TakeCaret();
    // The logic's state onto the widgets.
    void Refresh();
    // Runs a logic step with the window kept open while it shows a message.
    template <class F> void Run(F&& step);
    QString WidgetText() const;

    TemplateCodeEditor m_logic;
    QPlainTextEdit* m_text1;
    QListWidget* m_list1;
    QLineEdit* m_text2;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_change;
    QPushButton* m_insertLiteral;
    QPushButton* m_insertObject;
    QPushButton* m_save;
    QPushButton* m_cancel;
    bool m_refreshing = false;
    bool m_busy = false;
    bool m_closed = false;
};
