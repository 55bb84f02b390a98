#pragma once
// The send dialog frmSend ("发送") on screen: the tab strip SSTab1 with the
// pages "PACS调度图象" (LsvRemote, the send options, CmdSend1) and
// "发送到DICOM节点" (LsvRemote1, Command1); both lists in three columns. A thin
// face over SendDialogLogic, which it owns and which the main window fills as
// the send dialog's host lists. Closes itself when it loses activation and on
// Escape. UI thread.

#include "workstation/palette/SendDialogLogic.h"

#include <QtWidgets/QWidget>

#include <array>

class QPushButton;
class QTabWidget;
class QTreeWidget;

class CSendForm : public QWidget {
    Q_OBJECT
public:
    CSendForm(WorkstationState& state, IPanelLink& link, QWidget* owner);
    ~CSendForm() override;

    SendDialogLogic& Logic() { return m_logic; }
    // Load and show, modeless, with the study UID to send.
    void LoadAndShow(const QString& studyUid);
    void SetCloseOnDeactivate(bool on) { m_closeOnDeactivate = on; }
    QTabWidget* Tabs() const { return m_tabs; }
    QTreeWidget* List(int page) const { return m_lists[page == 0 ? 0 : 1]; }
    QPushButton* SendButton(int page) const { return m_send[page == 0 ? 0 : 1]; }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Refresh();
    void Unload();

    SendDialogLogic m_logic;
    QTabWidget* m_tabs;
    std::array<QTreeWidget*, 2> m_lists{};
    std::array<QPushButton*, 2> m_send{};
    bool m_loaded = false;
    bool m_closeOnDeactivate = true;
    bool m_refreshing = false;
};
