#pragma once
// The region split dialog groupboxdlg ("区域拆分") on screen: the frames "拆分方向"
// ("横向", "纵向") and "指定网格数目" (HScroll1 with Label1), "确定" and "取消". A
// fixed modal dialog centred on the screen, a thin face over RegionSplitLogic,
// which it owns. UI thread only.

#include "workstation/format_dialogs/RegionSplitLogic.h"

#include <QtWidgets/QDialog>

#include <array>

class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

class CGroupBoxDlg : public QDialog {
    Q_OBJECT
public:
    CGroupBoxDlg(IReportFormatControl& format, QWidget* owner);

    RegionSplitLogic& Logic() { return m_logic; }
    QScrollBar* HScroll1() const { return m_scroll; }
    QLabel* Label1() const { return m_label; }
    QRadioButton* Option1(int index) const { return m_options[static_cast<std::size_t>(index)]; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    RegionSplitLogic m_logic;
    std::array<QRadioButton*, 2> m_options{};
    QScrollBar* m_scroll;
    QLabel* m_label;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
