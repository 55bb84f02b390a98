#pragma once
// The font table editor fontdlg ("编辑字体表") on screen: ListView1 with "序号",
// "字体名" and "字高", the edit box Text1 laid over a "字高" cell on a double
// click, "插入新字体", "删除字体", "放弃" and "保存"/"确定". A fixed modal dialog
// centred on the screen, a thin face over FontTableLogic, which it owns.
// UI thread only.

#include "workstation/format_dialogs/FontTableLogic.h"

#include <QtWidgets/QDialog>

class QLineEdit;
class QPushButton;
class QTreeWidget;

class CFontDlg : public QDialog {
    Q_OBJECT
public:
    CFontDlg(IReportFormatControl& format, IFontChooser& fonts, QWidget* owner);

    FontTableLogic& Logic() { return m_logic; }
    // Loads the list (ListFonts, rows through AddFontRow) and the buttons.
    void Load();
    // A FontEntry row while the dialog loads.
    void AddFontRow(const QString& name, std::int32_t size);

    QTreeWidget* ListView1() const { return m_list; }
    QLineEdit* Text1() const { return m_text1; }
    QPushButton* Button(const char* name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Refresh();
    void SizeColumns();
    void OpenOverlay();

    FontTableLogic m_logic;
    QTreeWidget* m_list;
    QLineEdit* m_text1;
    QPushButton* m_insert;
    QPushButton* m_delete;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    bool m_refreshing = false;
};
