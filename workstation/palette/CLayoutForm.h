#pragma once
// The layout chooser frmLayout1 ("图象布局") on screen: the cell column
// picLayoutBack inside Picture1 with the scroll bar VS, the lists cobRows and
// cobCols, "添加(&A)", "删除(&D)", "确认(&O)", "取消(&C)". A thin face over
// LayoutChooserLogic, which it owns; it closes itself when the logic unloads it
// and when it loses activation. UI thread only.

#include "workstation/palette/LayoutChooserLogic.h"

#include <QtWidgets/QWidget>

#include <vector>

class CImageLayout;
class QComboBox;
class QPushButton;
class QScrollBar;

class CLayoutForm : public QWidget {
    Q_OBJECT
public:
    CLayoutForm(WorkstationState& state, IPaletteViewer& viewer, IParamFiles& files,
                std::filesystem::path programFolder, QWidget* owner);

    LayoutChooserLogic& Logic() { return m_logic; }
    // Form_Load and showing, modeless.
    void LoadAndShow();
    void SetUnloadOnDeactivate(bool on) { m_unloadOnDeactivate = on; }

    CImageLayout* Cell(int index) const;
    QWidget* CellColumn() const { return m_back; }
    QScrollBar* ScrollBar() const { return m_scroll; }
    QComboBox* RowsList() const { return m_rows; }
    QComboBox* ColsList() const { return m_cols; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* OkButton() const { return m_ok; }

signals:
    void Unloaded();

protected:
    void changeEvent(QEvent* event) override;

private:
    void Refresh();
    void Unload();

    LayoutChooserLogic m_logic;
    QWidget* m_window = nullptr;  // Picture1
    QWidget* m_back = nullptr;    // picLayoutBack
    QScrollBar* m_scroll = nullptr;
    std::vector<CImageLayout*> m_cells;
    QComboBox* m_rows = nullptr;
    QComboBox* m_cols = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_unloadOnDeactivate = true;
};
