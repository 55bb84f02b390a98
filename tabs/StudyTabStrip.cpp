/*
 * Keeps the study tabs and carries out the control's members on them. A study is built by
 * CreatePage, filled by SetParam* and SetStudy, and moved into the tabs by InsertPage. Readers act
 * on the record under construction if there is one, else on the current tab. Closing, deleting and
 * clicks are refused while building or while selectflags is set. Scrolling uses the slot count of
 * the last drawing, and two process-wide values are shared by every strip: the last close choice
 * and the click-busy flag.
 */
#include "tabs/StudyTabStrip.h"

#include "tabs/StudyParamCode.h"

#include <algorithm>

namespace {

// The last choice of the close dialog, shared by every strip of the process.
int g_lastCloseChoice = StudyTabStrip::CloseAll;
// Set while a click of any strip of the process is handled (a handler that pumps
// messages must not start a second one).
bool g_clickBusy = false;

}  // namespace

// Width 500 gives usable 498, 4 slots, pitch 124 and margin 2. Width 100 gives one slot of pitch
// 98, and width 0 gives one slot of pitch 0.
StudyTabGeometry StudyTabGeometry::ForWidth(int width)
{
    StudyTabGeometry g;
    const int usable = std::max(0, width - 2);
    g.slotCount = std::max(1, usable / 120);
    g.pitch = usable / g.slotCount;
    g.margin = (width - g.slotCount * g.pitch) / 2;
    return g;
}

StudyTabStrip::StudyTabStrip(IStudyTabEvents& events) : m_events(events) {}

int StudyTabStrip::LastCloseChoice() { return g_lastCloseChoice; }
void StudyTabStrip::SetLastCloseChoice(int choice) { g_lastCloseChoice = choice; }

const StudyTabRecord* StudyTabStrip::CurrentStudyRecord() const
{
    // During construction every reader sees the new record, not the current tab.
    if (m_building)
        return m_building.get();
    if (m_current >= 0 && m_current < static_cast<int>(m_tabs.size()))
        return m_tabs[static_cast<std::size_t>(m_current)].get();
    return nullptr;
}

StudyTabRecord* StudyTabStrip::CurrentStudyRecord()
{
    return const_cast<StudyTabRecord*>(std::as_const(*this).CurrentStudyRecord());
}

bool StudyTabStrip::CreatePage()
{
    // A record already under construction is discarded without any event.
    m_building = std::make_unique<StudyTabRecord>();
    return true;
}

bool StudyTabStrip::InsertPage()
{
    if (!m_building)
        return false;
    // Handlers of these events still see the record as the current study.
    const std::int32_t hd = m_building->handle;
    // Copied because a handler that calls CreatePage destroys m_building, and with it the vector
    // being iterated.
    const std::vector<StudyImageItem> items = m_building->items;
    for (const StudyImageItem& item : items)
        m_events.CreateStudy(hd, item.series, item.imageFile, item.iconFile);
    m_events.CurrentStudy(hd);
    if (!m_building)
        return false;  // a handler started another record: this one was discarded
    m_tabs.push_back(std::move(m_building));
    m_current = static_cast<int>(m_tabs.size()) - 1;
    // The new tab becomes current, and the view jumps to the group of slots holding it: with 4
    // slots, index 9 gives first 8.
    const int slotCount = std::max(1, m_drawn.slotCount);
    m_first = slotCount * (m_current / slotCount);
    m_events.Redraw();
    return true;
}

bool StudyTabStrip::SetParamString(std::int32_t command, const QString& message)
{
    if (!m_building)
        return false;
    // False without a record or when the text is refused in GBK; the Long and Double setters
    // report true even for ignored codes.
    return m_building->SetString(command, message);
}

bool StudyTabStrip::SetParamLong(std::int32_t command, std::int32_t value)
{
    if (!m_building)
        return false;
    m_building->SetLong(command, value);
    return true;
}

bool StudyTabStrip::SetParamDouble(std::int32_t command, double value)
{
    if (!m_building)
        return false;
    m_building->SetDouble(command, value);
    return true;
}

bool StudyTabStrip::SetStudy(std::int32_t hd)
{
    if (!m_building)
        return false;
    m_building->handle = hd;
    return true;
}

std::int32_t StudyTabStrip::GetParamLong(const QString& id, std::int32_t command) const
{
    const StudyTabRecord* study = CurrentStudyRecord();
    const StudyImageItem* item = study ? study->FindItem(id) : nullptr;
    // Returns 0 both without a study and without an item of that ID.
    return item ? StudyTabRecord::ItemLong(*item, command) : 0;
}

double StudyTabStrip::GetParamDouble(const QString& id, std::int32_t command) const
{
    const StudyTabRecord* study = CurrentStudyRecord();
    const StudyImageItem* item = study ? study->FindItem(id) : nullptr;
    return item ? StudyTabRecord::ItemDouble(*item, command) : 0.0;
}

QString StudyTabStrip::GetParamString(const QString& id, std::int32_t command) const
{
    const StudyTabRecord* study = CurrentStudyRecord();
    const StudyImageItem* item = study ? study->FindItem(id) : nullptr;
    return item ? StudyTabRecord::ItemString(*item, command) : QString();
}

bool StudyTabStrip::FindStudy(const QString& uid) const
{
    return std::any_of(m_tabs.begin(), m_tabs.end(), [&](const auto& tab) {
        // Tabs with an empty title never match.
        return !tab->title.isEmpty() && tab->InfoText(StudyInfoRecord::StudyUID) == uid;
    });
}

bool StudyTabStrip::IsImage(const QString& id) const
{
    const StudyTabRecord* study = CurrentStudyRecord();
    const StudyImageItem* item = study ? study->FindItem(id) : nullptr;
    // Nonzero width and zoom count as an image, so an item counts once SaveModify or the setters
    // have given it both.
    return item && item->width != 0 && item->zoom != 0.0;
}

void StudyTabStrip::SaveModify(const QString& id, double zoom, double measure, std::int32_t ww,
                               std::int32_t wl, std::int32_t state, const QString& overlay)
{
    StudyTabRecord* study = CurrentStudyRecord();
    StudyImageItem* item = study ? study->FindItem(id) : nullptr;
    if (!item)
        return;
    // The doubles are compared exactly, so any difference at all raises the event.
    const bool changed = zoom != item->zoom || measure != item->measure || ww != item->width ||
                         wl != item->level || state != item->state || overlay != item->overlay;
    if (!changed)
        return;
    // The item keeps what was reported, so the same values again are no change and
    // the image shown again gets its last state back.
    item->zoom = zoom;
    item->measure = measure;
    item->width = ww;
    item->level = wl;
    item->state = state;
    item->overlay = overlay;
    // Copied so the title the handler receives stays valid if the handler closes this study.
    const QString title = study->title;
    m_events.SaveModify(title, id, zoom, measure, ww, wl, state, overlay);
}

bool StudyTabStrip::GetSeries()
{
    const StudyTabRecord* study = CurrentStudyRecord();
    if (!study)
        return false;
    const std::vector<QString> series = study->series;  // handlers may change the list
    for (const QString& uid : series)
        m_events.GetSeries(uid);
    return true;
}

std::int32_t StudyTabStrip::GetStudy() const
{
    const StudyTabRecord* study = CurrentStudyRecord();
    return study ? study->handle : 0;
}

bool StudyTabStrip::GetStudyInfo()
{
    const StudyTabRecord* study = CurrentStudyRecord();
    if (!study)
        return false;
    // Seven fields in this fixed order, each raised as its own EvenInfo.
    static constexpr std::int32_t kCodes[] = {1000, 1001, 1002, 1003, 1008, 1009, 1006};
    // All texts are read before any event goes out, so a handler that changes the record cannot
    // alter the values still to be sent.
    std::vector<QString> texts;
    for (std::int32_t code : kCodes)
        texts.push_back(study->InfoText(code));
    for (std::size_t i = 0; i < texts.size(); ++i)
        m_events.EvenInfo(kCodes[i], texts[i]);
    return true;
}

void StudyTabStrip::CloseTab(int index)
{
    // Closing a tab before the current one shifts the current index down. Closing the current tab
    // lets the next tab take its index, or the previous one if it was last. With 5 tabs and
    // current 4, closing 4 leaves current 3, and closing the only tab leaves -1.
    const bool wasCurrent = index == m_current;
    std::unique_ptr<StudyTabRecord> closed = std::move(m_tabs[static_cast<std::size_t>(index)]);
    m_tabs.erase(m_tabs.begin() + index);
    const int count = static_cast<int>(m_tabs.size());
    if (index < m_current)
        --m_current;
    else if (m_current >= count)
        m_current = count - 1;
    BringCurrentIntoView();
    m_events.Redraw();
    // Raised after removal and redraw; `closed` keeps the record alive, so the title reference
    // stays valid during the handler.
    m_events.CloseStudy(closed->handle, closed->title);
    closed.reset();
    // Checked against the size again, since the CloseStudy handler may have changed the tabs.
    if (wasCurrent && m_current >= 0 && m_current < static_cast<int>(m_tabs.size()))
        m_events.CurrentStudy(m_tabs[static_cast<std::size_t>(m_current)]->handle);
}

void StudyTabStrip::CloseAllTabs()
{
    // Closing all raises a single CloseStudy with handle 0 and an empty title, before the tabs are
    // cleared.
    m_events.CloseStudy(0, QString());
    m_tabs.clear();
    m_current = -1;  // no tab is left to be current
    m_first = 0;
    m_events.Redraw();
}

bool StudyTabStrip::CloseStudy()
{
    if (Refused())
        return false;
    // Without an asker, closing is treated like a cancelled dialog.
    std::optional<int> choice = m_ask ? m_ask(g_lastCloseChoice) : std::optional<int>();
    if (!choice)
        return false;
    // Remembered even when nothing is closed afterwards; any choice other than CloseCurrent closes
    // all.
    g_lastCloseChoice = *choice;
    if (*choice == CloseCurrent) {
        if (m_current < 0 || m_current >= static_cast<int>(m_tabs.size()))
            return false;
        CloseTab(m_current);
        return true;
    }
    if (m_tabs.empty())
        return false;
    CloseAllTabs();
    return true;
}

bool StudyTabStrip::ClosePage(const QString& uid)
{
    if (Refused())
        return false;
    // An empty UID closes everything and reports true even when there is nothing to close.
    if (uid.isEmpty()) {
        if (!m_tabs.empty())
            CloseAllTabs();
        return true;
    }
    // The tab of that study (the first one when a study was opened twice).
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        // Unlike FindStudy and SelectPage, tabs with an empty title are not skipped here.
        if (m_tabs[i]->InfoText(StudyInfoRecord::StudyUID) == uid) {
            CloseTab(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

bool StudyTabStrip::DeletePicture(const QString& uid)
{
    if (Refused())
        return false;
    StudyTabRecord* study = CurrentStudyRecord();
    if (!study)
        return false;
    // Only the first item with that ID is removed; an empty or unknown ID still reports true, and
    // no event or redraw follows.
    if (!uid.isEmpty()) {
        auto it = std::find_if(study->items.begin(), study->items.end(),
                               [&](const StudyImageItem& item) { return item.id == uid; });
        if (it != study->items.end())
            study->items.erase(it);
    }
    return true;
}

void StudyTabStrip::DeleteSeries(std::int32_t a)
{
    if (Refused())
        return;
    StudyTabRecord* study = CurrentStudyRecord();
    // `a` is a zero-based index into the series list; out-of-range values do nothing.
    if (!study || a < 0 || a >= static_cast<std::int32_t>(study->series.size()))
        return;
    study->series.erase(study->series.begin() + a);
}

bool StudyTabStrip::SelectPage(const QString& uid)
{
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        const StudyTabRecord& tab = *m_tabs[i];
        // CurrentStudy is raised even when the found tab is already current.
        if (!tab.title.isEmpty() && tab.InfoText(StudyInfoRecord::StudyUID) == uid) {
            m_current = static_cast<int>(i);
            BringCurrentIntoView();
            m_events.Redraw();
            m_events.CurrentStudy(tab.handle);
            return true;
        }
    }
    return false;
}

void StudyTabStrip::BringCurrentIntoView()
{
    const int slotCount = std::max(1, m_drawn.slotCount);
    const int count = static_cast<int>(m_tabs.size());
    // A current tab already in view leaves `first` alone; otherwise `first` snaps to its group: 3
    // slots, current 7 and first 2 give first 6. Without a current tab, a `first` past the end
    // moves to the last group: 5 tabs and 3 slots give 3.
    if (m_current >= 0 && m_current < count) {
        if (m_current < m_first || m_current >= m_first + slotCount)
            m_first = slotCount * (m_current / slotCount);
    } else if (m_first >= count) {
        m_first = count == 0 ? 0 : slotCount * ((count - 1) / slotCount);
    }
}

void StudyTabStrip::Click(int x, int y)
{
    if (Refused() || g_clickBusy)
        return;
    // Only the 48-pixel band of the tabs reacts.
    if (y < 0 || y >= kBandHeight)
        return;
    // The destructor clears the flag on every return path.
    struct Busy {
        Busy() { g_clickBusy = true; }
        ~Busy() { g_clickBusy = false; }
    } busy;

    const StudyTabGeometry& g = m_drawn;
    const int count = static_cast<int>(m_tabs.size());
    int hit = -1;
    for (int i = 0; i < g.slotCount; ++i) {
        const int x0 = g.SlotLeft(i);
        // Both bounds are strict: a click on a slot's left edge or in its last 2 pixels hits
        // nothing. With margin 2 and pitch 124, slot 0 takes x 3 to 123.
        if (x > x0 && x < x0 + g.pitch - 2) {
            hit = i;
            break;
        }
    }
    if (hit < 0)
        return;
    const int x0 = g.SlotLeft(hit);
    // y 17 to 41 lies within the 32-pixel arrows the painter draws from y 15.
    const bool arrowBand = y > 16 && y < 42;
    // The arrows scroll by one tab, not by a group, and only while tabs lie hidden on that side.
    if (hit == 0 && m_first > 0 && arrowBand && x > x0 + 8 && x < x0 + 32) {
        --m_first;
        m_events.Redraw();
        return;
    }
    if (hit == g.slotCount - 1 && m_first + g.slotCount < count && arrowBand && x > x0 + g.pitch - 30 &&
        x < x0 + g.pitch - 6) {
        ++m_first;
        m_events.Redraw();
        return;
    }
    const int index = m_first + hit;
    // A slot without a tab changes nothing.
    if (index >= count || index == m_current)
        return;
    m_current = index;
    m_events.Redraw();
    // Redraw comes before CurrentStudy, so the strip is already repainted when the handler runs.
    m_events.CurrentStudy(m_tabs[static_cast<std::size_t>(index)]->handle);
}
