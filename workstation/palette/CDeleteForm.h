#pragma once
// The delete dialog frmDeleteSelect ("删除确认") on screen: the frame "删除选择"
// with its two options, the warning, "确认" and "取消". A thin face over
// DeleteDialogLogic, which it owns. Closes itself when it loses activation.
// UI thread only.

#include "workstation/palette/DeleteDialogLogic.h"

#include <QtWidgets/QWidget>

#include <array>

class QPushButton;
class QRadioButton;

class CDeleteForm : public QWidget {
    Q_OBJECT
public:
    CDeleteForm(WorkstationState& state, IPaletteViewer& viewer, IThumbnailStrip& thumbnails, IStudyTabs& studyTabs,
                IPanelFace& seriesList, IPanelLink& link, QWidget* owner);

    DeleteDialogLogic& Logic() { return m_logic; }
    void LoadAndShow();
    void SetCloseOnDeactivate(bool on) { m_closeOnDeactivate = on; }
    QRadioButton* Option(int index) const { return m_options[static_cast<std::size_t>(index)]; }
    QPushButton* OkButton() const { return m_ok; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void Refresh();

    DeleteDialogLogic m_logic;
    std::array<QRadioButton*, 2> m_options{};
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_closeOnDeactivate = true;
};
