/*
 * Holds the rules of a vertical strip of page cells kCell pixels tall, starting kTop pixels down.
 * m_pos is the first page shown and m_select the selected one. Each setter reports through
 * m_events (Redraw, then Modified); only SetSelect and a selecting click raise CurrentPage. Click
 * hit-tests the cell column, turns the upper part of the first cell and the lower part of the last
 * into scroll arrows, and otherwise selects the page under the pointer.
 */
#include "tabs/PageStrip.h"

namespace {

// Set while a click of any page strip of the process is handled.
bool g_clickBusy = false;

}  // namespace

int PageStrip::CellCount() const
{
    // Integer division drops a partial cell; a height below kTop gives a negative count, which is
    // clamped to 0.
    const int n = (m_height - kTop) / kCell;
    return n > 0 ? n : 0;
}

void PageStrip::SetTotle(std::int32_t totle)
{
    m_totle = totle;
    // Scrolls back to the top once every page fits. totle itself is not range-checked, and no
    // CurrentPage is raised.
    if (m_pos != 0 && CellCount() >= m_totle)
        m_pos = 0;
    m_events.Redraw();
    m_events.Modified();
}

void PageStrip::SetPos(std::int32_t pos)
{
    // Stored unclamped; Click reads the position through ShownPos.
    m_pos = pos;
    m_events.Redraw();
    m_events.Modified();
}

void PageStrip::SetSelect(std::int32_t select)
{
    // Without pages there is nothing to select: the clamp would give -1.
    if (m_totle <= 0) {
        m_select = 0;
        m_events.Redraw();
        m_events.Modified();
        return;
    }
    // Clamped into the page range: with 5 pages, 9 becomes 4 and -3 becomes 0.
    if (select < 0)
        select = 0;
    if (select >= m_totle)
        select = m_totle - 1;
    m_select = select;
    const int n = CellCount();
    // Scrolls just enough to show the selection: with 4 cells, pos 0 and select 6, pos becomes 6 -
    // 4 + 1 = 3.
    if (n >= 1) {
        if (m_select >= m_pos + n)
            m_pos = m_select - n + 1;
        else if (m_select < m_pos)
            m_pos = m_select;
    }
    m_events.Redraw();
    m_events.CurrentPage(m_select);
    m_events.Modified();
}

void PageStrip::Click(int x, int y)
{
    // Ignores a click that comes while any strip in the process is still handling one, e.g. from a
    // CurrentPage handler.
    if (g_clickBusy)
        return;
    const int n = CellCount();
    if (n == 0 || m_height - kTop < kCell)
        return;
    if (x < kLeft || x >= kLeft + kCell || y < kTop || y >= m_height)
        return;
    // The flag is cleared on every return below, including the early ones.
    struct Busy {
        Busy() { g_clickBusy = true; }
        ~Busy() { g_clickBusy = false; }
    } busy;

    int hit = -1;
    for (int i = 0; i < n; ++i) {
        // Strict bounds, so a y exactly on a cell border hits no cell and the click is ignored.
        if (y > kTop + kCell * i && y < kTop + kCell + kCell * i) {
            hit = i;
            break;
        }
    }
    if (hit < 0)
        return;
    const std::int32_t pos = ShownPos();
    // The upper part of the top cell scrolls up one page instead of selecting, and raises no
    // CurrentPage.
    if (hit == 0 && pos > 0 && y < 30 && x > 17) {
        m_pos = pos - 1;
        m_events.Redraw();
        return;
    }
    // The lower part of the last cell scrolls down only when pages remain below; hit != 0 keeps a
    // one-cell strip from using this.
    if (hit == n - 1 && hit != 0 && pos + n < m_totle && y > 21 + kCell * (n - 1) && x > 17) {
        m_pos = pos + 1;
        m_events.Redraw();
        return;
    }
    // Cells past the last page are ignored. Unlike SetSelect, a click does not report Modified.
    if (pos + hit < m_totle) {
        m_select = pos + hit;
        m_events.Redraw();
        m_events.CurrentPage(m_select);
    }
}
