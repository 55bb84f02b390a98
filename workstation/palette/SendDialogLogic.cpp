/*
 * Runs the send dialog's two destination pages. Load marks the dialog open and asks the local link
 * for page 0's host list; TabChanged asks again, with "DICOM" for page 1, whenever the page shown
 * changes. The main window fills rows back through AddRow and SetSubItem. ListClicked records the
 * row and enables sending once the list has rows, and SendClicked sends that row's name, address
 * and port and then the study UID. Every change of state runs `changed`.
 */
#include "workstation/palette/SendDialogLogic.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/panels/IPanelLink.h"

#include "message_link/CommandCodes.h"
#include "platform/loop/IMessageBox.h"
#include "platform/text/FormNumbers.h"

SendDialogLogic::SendDialogLogic(WorkstationState& state, IPanelLink& link) : m_state(state), m_link(link) {}

void SendDialogLogic::Load()
{
    m_state.SendDialogOpen = 1;
    // Both pages start at 0, so a first TabChanged(0) after Load sends no second request for the
    // list Load just asked for.
    m_remembered = m_shown = 0;
    m_link.SendText(m_state.LocalLinkTitle, link_commands::CMD_LIST_HOSTS, QString());
    Changed();
}

void SendDialogLogic::Unload()
{
    m_state.SendDialogOpen = 0;
}

void SendDialogLogic::TabChanged(int page)
{
    // Any page other than 0 counts as page 1, as in Index; e.g. page 5 gives 1.
    m_shown = page == 0 ? 0 : 1;
    // Reporting the same page again keeps the rows already shown and sends no request.
    if (m_shown == m_remembered)
        return;
    // The old rows go before the request so the answers arriving through AddRow are not appended
    // to them.
    m_rows[Index(m_shown)].clear();
    m_current[Index(m_shown)] = -1;
    m_link.SendText(m_state.LocalLinkTitle, link_commands::CMD_LIST_HOSTS,
                    m_shown == 1 ? QStringLiteral("DICOM") : QString());
    // Both send buttons go off until a click in a filled list turns its page's button back on.
    m_sendEnabled = {false, false};
    m_remembered = m_shown;
    Changed();
}

void SendDialogLogic::ListClicked(int page, int row)
{
    const std::size_t i = Index(page);
    // A row of -1 or past the end leaves the current row as it was, while the send button still
    // follows whether the list has rows.
    if (row >= 0 && row < static_cast<int>(m_rows[i].size()))
        m_current[i] = row;
    m_sendEnabled[i] = !m_rows[i].empty();
    Changed();
}

void SendDialogLogic::SendClicked(int page)
{
    const std::size_t i = Index(page);
    if (send_studyuid.isEmpty() || m_rows[i].empty())
        return;
    // With no row clicked yet, the first row is sent.
    const int current = m_current[i] >= 0 ? m_current[i] : 0;
    const Row& row = m_rows[i][static_cast<std::size_t>(current)];
    // Text that gives no number becomes 0 and is refused below; e.g. "104" gives 104 and "abc"
    // gives 0.
    const std::int32_t port = platform::CLng(platform::Val(row.port.toStdString())).value_or(0);
    if (port < 1 || port > 65535) {
        platform::ShowMessage(QStringLiteral("端口号应为 1 到 65535 的数。"), QStringLiteral("Merevane"));
        return;
    }
    using namespace link_commands;
    const QString& title = m_state.LocalLinkTitle;
    m_link.SendText(title, CMD_HOST_NAME, row.text);
    m_link.SendText(title, CMD_HOST_ADDRESS, row.address);
    m_link.SendLong(title, CMD_HOST_PORT, port);
    m_link.SendText(title, CMD_SEND_STUDY, send_studyuid);
    // `close` runs only after the four sends; a refused port, an empty UID or an empty list leave
    // the dialog open.
    if (close)
        close();
}

void SendDialogLogic::AddRow(int list, const QString& text)
{
    // The address and port start empty until SetSubItem fills columns 1 and 2.
    m_rows[Index(list)].push_back({text, {}, {}});
    Changed();
}

int SendDialogLogic::RowCount(int list) const
{
    return static_cast<int>(m_rows[Index(list)].size());
}

void SendDialogLogic::SetSubItem(int list, int row, int column, const QString& text)
{
    auto& rows = m_rows[Index(list)];
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    // A column other than 1 or 2 changes nothing but still runs `changed`.
    if (column == 1)
        rows[static_cast<std::size_t>(row)].address = text;
    else if (column == 2)
        rows[static_cast<std::size_t>(row)].port = text;
    Changed();
}

void SendDialogLogic::Changed()
{
    if (changed)
        changed();
}
