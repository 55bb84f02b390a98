#pragma once
// Tab 2 of the tool palette ("窗宽/窗位") on screen: the preset frame whose
// caption is the device, the list WLName, the frame "编辑" with Text1(0-2) and
// the buttons "添加", "修改", "删除". A thin face over PresetTabLogic (not owned),
// redrawn after every change. UI thread only.

#include <QtWidgets/QWidget>

#include <array>

class PresetTabLogic;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CPresetPage : public QWidget {
    Q_OBJECT
public:
    CPresetPage(PresetTabLogic& logic, QWidget* parent = nullptr);

    QListWidget* NameList() const { return m_names; }
    QLineEdit* Text(int index) const { return m_texts[static_cast<std::size_t>(index)]; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* ModifyButton() const { return m_modify; }
    QPushButton* DeleteButton() const { return m_delete; }
    QGroupBox* Frame() const { return m_frame; }
    void Refresh();

private:
    PresetTabLogic& m_logic;
    QGroupBox* m_frame;
    QListWidget* m_names;
    std::array<QLineEdit*, 3> m_texts{};
    QPushButton* m_add;
    QPushButton* m_modify;
    QPushButton* m_delete;
    bool m_refreshing = false;
};
