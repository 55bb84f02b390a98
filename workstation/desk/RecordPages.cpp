/*
 * Files the record control's listed items and shown values into the read or write pages that the
 * main tab selects, and keeps each side's section captions and current section. ItemRow is shared
 * with the desk: the desk sets it before asking for a value, and ItemListed counts with it while
 * sections are listed.
 */
#include "workstation/desk/RecordPages.h"

bool RecordPages::SideOfTab(int tab, Side* side)
{
    if (tab != 0 && tab != 1)
        return false;
    *side = tab == 0 ? Side::Read : Side::Write;
    return true;
}

void RecordPages::ItemListed(int mainTab, const QString& name)
{
    Side side;
    if (!SideOfTab(mainTab, &side))
        return;
    Pages& pages = Of(side);
    // On the sections page each listed name becomes a caption, and ItemRow counts them. For
    // example, the third listing grows sections to three entries and sets index 2.
    if (pages.page == 1) {
        ++ItemRow;
        while (pages.sections.size() < ItemRow)
            pages.sections.append(QString());
        pages.sections[ItemRow - 1] = name;
        return;
    }
    std::vector<Row>& list = List(pages, pages.page);
    // On the other pages the row gets its 0-based position as its number, so the first row is "0".
    // Its value stays empty until ValueShown fills it.
    list.push_back(Row{QString::number(list.size()), name, QString()});
}

void RecordPages::ValueShown(int mainTab, const QString& value)
{
    Side side;
    if (!SideOfTab(mainTab, &side))
        return;
    Pages& pages = Of(side);
    if (pages.page == 1) {
        pages.sectionText = value;
        return;
    }
    std::vector<Row>& list = List(pages, pages.page);
    // The value fills row ItemRow (1-based) only when that row exists; ItemRow 0, or one past the
    // list's end, drops it.
    if (ItemRow >= 1 && ItemRow <= static_cast<std::int32_t>(list.size()))
        list[std::size_t(ItemRow - 1)].value = value;
}

QString RecordPages::SectionCaption(Side side) const
{
    const Pages& pages = Of(side);
    return pages.section >= 0 && pages.section < pages.sections.size() ? pages.sections[pages.section] : QString();
}

void RecordPages::ResetSections(Side side)
{
    Pages& pages = Of(side);
    // One tab is left, its caption as it was (the next listing renames it).
    if (pages.sections.isEmpty())
        pages.sections.append(QString());
    while (pages.sections.size() > 1)
        pages.sections.removeLast();
    pages.section = 0;
}
