#pragma once
// The send dialog frmSend ("发送") without its window: two pages of destinations
// (0 "PACS调度图象": workstations, LsvRemote; 1 "发送到DICOM节点": DICOM nodes,
// LsvRemote1) requested from the local peer with 11 at load and at every change
// of page, filled by the main window through ISendHostLists, and the send of the
// chosen row with the study UID: 1200, 1201, 1202 (integer), 17 on the local
// link. SendDialogOpen is 1 from Load to Unload. A port outside 1-65535 is
// refused with a message. UI thread only.

#include "workstation/controls/ISendHostLists.h"

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct WorkstationState;
class IPanelLink;

class SendDialogLogic : public ISendHostLists {
public:
    struct Row {
        QString text;
        QString address;  // first sub-item
        QString port;     // second sub-item
    };

    SendDialogLogic(WorkstationState& state, IPanelLink& link);

    // Public send_studyuid, set by the main window before Load.
    QString send_studyuid;

    void Load();
    void Unload();
    // The tab strip now shows `page`.
    void TabChanged(int page);
    // A click in the list of `page` on `row` (-1: no row hit).
    void ListClicked(int page, int row);
    // CmdSend1 (page 0) or Command1 (page 1).
    void SendClicked(int page);

    // ISendHostLists
    std::int32_t VisiblePage() const override { return m_shown; }
    void AddRow(int list, const QString& text) override;
    int RowCount(int list) const override;
    void SetSubItem(int list, int row, int column, const QString& text) override;

    const std::vector<Row>& Rows(int page) const { return m_rows[Index(page)]; }
    bool SendEnabled(int page) const { return m_sendEnabled[Index(page)]; }
    int CurrentRow(int page) const { return m_current[Index(page)]; }

    std::function<void()> changed;
    std::function<void()> close;

private:
    static std::size_t Index(int page) { return page == 0 ? 0 : 1; }
    void Changed();

    WorkstationState& m_state;
    IPanelLink& m_link;
    std::array<std::vector<Row>, 2> m_rows;
    std::array<bool, 2> m_sendEnabled{false, false};
    std::array<int, 2> m_current{-1, -1};
    int m_shown = 0;
    int m_remembered = 0;
};
