#pragma once
// The print settings dialog "打印设置 ...": a thin Qt face over PrintSettingsLogic.
// Every control change goes to the logic's handler and the controls are then set
// from the logic's members. Modal, user-interface thread; Exec answers true for OK.

#include "viewer/controls/print/PrintSettingsLogic.h"

#include <QDialog>

#include <map>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CPrintSettingsDlg : public QDialog {
public:
    CPrintSettingsDlg(PrintConfig& config, QWidget* parent = nullptr);

    PrintSettingsLogic& Logic() { return m_logic; }
    // Control by its template id (204 … 241, 1, 2); null for an unknown id.
    QWidget* Control(int id) const;

private:
    void Refresh();
    QComboBox* AddCombo(int id, const QStringList& entries, int* member);

    PrintSettingsLogic m_logic;
    bool m_refreshing = false;
    QButtonGroup* m_output = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_calledTitle = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_modify = nullptr;
    std::vector<std::pair<QComboBox*, int*>> m_combos;
    std::map<int, QWidget*> m_controls;
};
