/*
 * Keeps the font table editor's rows in memory and writes them to the format only when Command4
 * succeeds. Load empties the state and calls ListFonts, whose FontEntry events must reach
 * AddFontRow before ListFonts returns, so that m_listed can count them and modle_flags can pick a
 * row. Insert, delete and the size box change m_rows and raise m_changes. Command4 first parses
 * every size, then removes the format's fonts with RemoveFont(0) up to a bound, and then adds the
 * rows back in list order. The close hook, set by the window, ends both Command3 and a successful
 * Command4.
 */
#include "workstation/format_dialogs/FontTableLogic.h"

#include "workstation/format_dialogs/IFontChooser.h"

#include "workstation/controls/IReportFormatControl.h"

#include "platform/loop/IMessageBox.h"

#include <cmath>
#include <optional>

namespace {

// These offsets place the size box from the cell's corner, and kOverlayLeft is also taken off the
// "字高" column in ColumnWidths.
constexpr double kOverlayLeft = 75;  // twips inside the cell
constexpr double kOverlayTop = 50;
// This is the largest size accepted, and it equals the largest signed 16-bit value.
constexpr int kLargestSize = 32767;

// The number at the start of a "字高" text (spaces before it skipped, digits with
// an optional fraction), none when the text does not start with one.
std::optional<double> LeadingNumber(const QString& text)
{
    // Only spaces and tabs are skipped; any other leading character, such as "磅" in "磅12", gives
    // no number.
    int i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    const int start = i;
    // A sign is accepted here, so "-3" parses as -3 and is refused later by the range check in
    // Command4.
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    int digits = 0;
    // The check below 128 keeps to ASCII digits, because isDigit also accepts digits of other
    // scripts.
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    // A lone sign or point has no digits, so it gives no number.
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    // The slice starts at the sign and stops at the first character that cannot belong to the
    // number, so " 20.5pt" is read as "20.5", which is 20.5.
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

FontTableLogic::FontTableLogic(IReportFormatControl& format, IFontChooser& fonts) : m_format(format), m_fonts(fonts) {}

void FontTableLogic::Load()
{
    m_changes = 0;
    select_flags = 0;
    m_rows.clear();
    m_selected = -1;
    m_overlayVisible = false;
    // AddFontRow fills m_rows while this call is still running.
    m_format.ListFonts();
    // This count bounds the removal loop in Command4.
    m_listed = static_cast<int>(m_rows.size());
    // Any value out of range leaves no selection; for example, -1, or 3 with three rows.
    if (modle_flags >= 0 && modle_flags < static_cast<int>(m_rows.size()))
        m_selected = modle_flags;
}

void FontTableLogic::AddFontRow(const QString& name, std::int32_t size)
{
    // The place is the row's index when it was added, and it is kept after deletions, so the
    // places can skip numbers.
    m_rows.push_back({QString::number(m_rows.size()), name, QString::number(size)});
}

QString FontTableLogic::OkCaption() const
{
    // Only -1 gives "保存"; any other value, even one out of range, gives "确定".
    return modle_flags == -1 ? QStringLiteral("保存") : QStringLiteral("确定");
}

void FontTableLogic::Select(int row)
{
    m_selected = row >= 0 && row < static_cast<int>(m_rows.size()) ? row : -1;
}

void FontTableLogic::Command1_Click()
{
    QString face;
    double size = 0;
    // A cancelled chooser adds no row and counts no change.
    if (!m_fonts.ChooseFont(face, size))
        return;
    // The size is stored as text, so 10.5 becomes "10.5" and is rounded only when the table is
    // saved.
    m_rows.push_back({QString::number(m_rows.size()), face, QString::number(size)});
    ++m_changes;
}

void FontTableLogic::Command2_Click()
{
    // The delete is counted even when nothing is removed, so a later save rewrites the table
    // anyway.
    ++m_changes;
    if (m_rows.empty() || m_selected < 0)
        return;
    // The selection is cleared and the box is hidden, because both referred to the removed row.
    m_rows.erase(m_rows.begin() + m_selected);
    m_selected = -1;
    m_overlayVisible = false;
}

void FontTableLogic::Command3_Click()
{
    // 0 tells the caller that the dialog was cancelled.
    select_flags = 0;
    if (close)
        close();
}

bool FontTableLogic::Command4_Click()
{
    // With an empty list nothing is written and modle_flags is kept, but the dialog still closes
    // and reports success.
    if (!m_rows.empty()) {
        if (m_changes != 0) {
            // Every size is checked before the old table goes.
            std::vector<std::int32_t> sizes;
            for (std::size_t i = 0; i < m_rows.size(); ++i) {
                // std::round rounds halves away from zero, so "20.5" becomes 21; "0.4" becomes 0
                // and is refused, and so is text with no number, which counts as 0.
                const std::optional<double> value = LeadingNumber(m_rows[i].size);
                const double rounded = value ? std::round(*value) : 0;
                if (rounded < 1 || rounded > kLargestSize) {
                    platform::ShowMessage(QStringLiteral("第 %1 行的字高“%2”不是 1 到 %3 的数，字体表没有保存。")
                                              .arg(i + 1)
                                              .arg(m_rows[i].size)
                                              .arg(kLargestSize),
                                          QStringLiteral("Merevane"));
                    // Nothing has been removed at this point, the dialog stays open and
                    // select_flags is not changed.
                    return false;
                }
                sizes.push_back(static_cast<std::int32_t>(rounded));
            }
            // A control that kept answering TRUE would hold the dialog for ever.
            const int bound = m_listed + kRemoveMargin;
            // Index 0 is removed again and again until the control answers false or the bound is
            // reached.
            for (int removed = 0; removed < bound && m_format.RemoveFont(0); ++removed) {
            }
            for (std::size_t i = 0; i < m_rows.size(); ++i)
                m_format.AddFont(m_rows[i].face, sizes[i]);
        }
        // modle_flags becomes the row's position in the written table, not its place text.
        if (m_selected >= 0)
            modle_flags = m_selected;
    }
    select_flags = 1;
    if (close)
        close();
    return true;
}

void FontTableLogic::ListView1_DblClick(const CellGeometry& cell)
{
    if (m_rows.empty() || m_selected < 0) {
        m_overlayVisible = false;
        return;
    }
    // For a cell at 150/300, a column at 2400 of width 900 and a row at 600 of height 300, the box
    // is at 2625/950, 825 wide and 300 high.
    m_overlayRect = {cell.listLeft + cell.columnLeft + kOverlayLeft, cell.listTop + cell.rowTop + kOverlayTop,
                     cell.columnWidth - kOverlayLeft, cell.rowHeight};
    m_overlayText = m_rows[static_cast<std::size_t>(m_selected)].size;
    m_overlayVisible = true;
}

void FontTableLogic::Text1_Change(const QString& text)
{
    // The text is always kept, but it counts as an edit only while the box is shown over a
    // selected row.
    m_overlayText = text;
    if (!m_overlayVisible || m_selected < 0)
        return;
    m_rows[static_cast<std::size_t>(m_selected)].size = text;
    ++m_changes;
}

std::pair<double, double> FontTableLogic::ColumnWidths(double listWidth, double placeWidth)
{
    // For a list 6075 wide with a place column of 675, the rest is 5400, the name gets 4050 and
    // the size gets 5400 − 4050 − 75 = 1275.
    const double rest = listWidth - placeWidth;
    const double name = rest * 3 / 4;
    return {name, rest - name - kOverlayLeft};
}
