/*
 * Holds the settings dialog's state between its controls and the shared PrintConfig. The
 * constructor copies the header's values, Open fills the layout list, the handlers edit layouts
 * directly in config.layouts, and Ok writes the remaining values back into the header. m_entries
 * mirrors the layout names index for index. Every handler that adds, renames or removes a layout
 * updates both lists, so an entry index can be used as a layout index.
 */
#include "viewer/controls/print/PrintSettingsLogic.h"

#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"

#include <span>

QStringList PrintSettingsLogic::MediumEntries() { return {"白纸", "透明胶片", "蓝色胶片"}; }
QStringList PrintSettingsLogic::DestinationEntries() { return {"胶卷", "处理器"}; }
QStringList PrintSettingsLogic::MagnificationEntries() { return {"复制", "二次线性缩放"}; }
QStringList PrintSettingsLogic::PriorityEntries() { return {"低", "中", "高"}; }
QStringList PrintSettingsLogic::OrientationEntries() { return {"纵向", "横向"}; }
QStringList PrintSettingsLogic::FilmSizeEntries()
{
    QStringList entries;
    // The film size combo shows the file's own values, so its index is the stored index.
    for (const std::string& size : print_values::kFilmSize)
        entries << QString::fromStdString(size);
    return entries;
}
QStringList PrintSettingsLogic::PrintTypeEntries() { return {"灰度"}; }
QStringList PrintSettingsLogic::TrimEntries() { return {"是", "否"}; }
QStringList PrintSettingsLogic::GridEntries()
{
    QStringList entries;
    // Entry i reads i + 1, so a combo index equals the stored columns - 1 or rows - 1.
    for (int i = 1; i <= 16; ++i)
        entries << QString::number(i);
    return entries;
}

QString FieldText(const char* field, std::size_t size)
{
    return platform::GbkToQStringReplacing(platform::ReadFixedField(std::span<const char>(field, size)));
}

void SetFieldText(char* field, std::size_t size, const QString& text)
{
    // When QStringToGbk gives no value, the text goes through Utf8ToGbkReplacing instead, so the
    // field is written either way.
    std::string gbk = platform::QStringToGbk(text).value_or(platform::Utf8ToGbkReplacing(text.toStdString()));
    platform::WriteFixedField(std::span<char>(field, size), gbk);
}

PrintSettingsLogic::PrintSettingsLogic(PrintConfig& config) : m_config(config)
{
    const PrintConfigHeader& h = config.header;
    output = (h.flags & kPrintOnFilm) ? 1 : 0;
    medium = h.medium;
    destination = h.destination;
    magnification = h.magnification;
    priority = h.priority;
    orientation = h.orientation;
    filmSize = h.filmSize;
    printType = h.printType;
    trim = h.trim;
    host = FieldText(h.host, sizeof h.host);
    calledTitle = FieldText(h.title, sizeof h.title);
    port = QString::number(h.port);
}

void PrintSettingsLogic::Open()
{
    m_entries.clear();
    for (const auto& record : m_config.layouts)
        m_entries << FieldText(record->name, sizeof record->name);
    // With no layouts, listIndex and the shown layout keep their previous values.
    if (!m_config.layouts.empty()) {
        ShowRecord(0);
        listIndex = 0;
    }
}

void PrintSettingsLogic::ShowRecord(int index)
{
    const PrintLayoutRecord& record = *m_config.layouts[std::size_t(index)];
    layoutTitle = FieldText(record.name, sizeof record.name);
    columnIndex = record.columnIndex;
    rowIndex = record.rowIndex;
}

int PrintSettingsLogic::FindEntry(const QString& title) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].compare(title, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void PrintSettingsLogic::SetOutput(int value)
{
    // Any value other than 1 means 0.
    output = value == 1 ? 1 : 0;
}

void PrintSettingsLogic::TitleChanged(const QString& title)
{
    layoutTitle = title;
    // Modify is offered only for a title that no entry has, letter case ignored.
    m_modifyEnabled = FindEntry(title) < 0;
}

void PrintSettingsLogic::RowChanged(int index)
{
    rowIndex = index;
    // Re-running the column check makes both grid handlers follow one rule.
    ColumnChanged(columnIndex);
}

void PrintSettingsLogic::ColumnChanged(int index)
{
    columnIndex = index;
    const int entry = FindEntry(layoutTitle);
    if (entry < 0) {
        m_modifyEnabled = true;
        return;
    }
    const PrintLayoutRecord& record = *m_config.layouts[std::size_t(entry)];
    // The comparison is with the layout named by the title, which need not be the selected one:
    // typing an existing name together with its own grid disables Modify.
    m_modifyEnabled = record.columnIndex != columnIndex || record.rowIndex != rowIndex;
}

void PrintSettingsLogic::SelectionChanged(int index)
{
    listIndex = index >= 0 && index < int(m_config.layouts.size()) ? index : -1;
    if (IndexValid()) {
        ShowRecord(listIndex);
        // A fresh selection shows a stored record, so there is nothing to modify yet.
        m_modifyEnabled = false;
    }
    m_deleteEnabled = IndexValid();
}

void PrintSettingsLogic::AddLayout()
{
    // At most one layout with the default name can exist; a second Add does nothing until that
    // layout is renamed.
    if (FindEntry(kNewLayoutName) >= 0)
        return;
    auto record = std::make_unique<PrintLayoutRecord>();
    SetFieldText(record->name, sizeof record->name, kNewLayoutName);
    // Indexes 1 and 1 give a 2 × 2 grid.
    record->columnIndex = 1;
    record->rowIndex = 1;
    m_config.layouts.push_back(std::move(record));
    m_entries << kNewLayoutName;
    listIndex = int(m_config.layouts.size()) - 1;
    ShowRecord(listIndex);
}

void PrintSettingsLogic::ModifyLayout()
{
    if (!IndexValid())
        return;
    PrintLayoutRecord& record = *m_config.layouts[std::size_t(listIndex)];
    SetFieldText(record.name, sizeof record.name, layoutTitle);
    // A combo with nothing chosen keeps the record a valid grid.
    record.columnIndex = columnIndex >= 0 && columnIndex <= kMaxGridIndex ? columnIndex : 0;
    record.rowIndex = rowIndex >= 0 && rowIndex <= kMaxGridIndex ? rowIndex : 0;
    // The entry is read back from the field, so the list shows the name as stored, cut to the
    // field's width.
    m_entries[listIndex] = FieldText(record.name, sizeof record.name);
    m_modifyEnabled = false;
    m_deleteEnabled = IndexValid();
}

void PrintSettingsLogic::DeleteLayout()
{
    if (!IndexValid())
        return;
    m_config.layouts.erase(m_config.layouts.begin() + listIndex);
    m_entries.removeAt(listIndex);
    // The same index now holds the next layout, and deleting the last one leaves nothing selected:
    // with three layouts, deleting 1 shows the former third, while deleting 2 gives -1.
    SelectionChanged(listIndex < int(m_config.layouts.size()) ? listIndex : -1);
}

std::int32_t PrintSettingsLogic::ParsePort(const QString& text)
{
    std::int64_t value = 0;
    int digits = 0;
    for (QChar c : text.trimmed()) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
        // More than six digits can never be a port, so counting stops there: "8080abc" gives 8080,
        // while "70000" and "-5" give 0.
        if (++digits > 6)
            return 0;
    }
    return value >= 1 && value <= 65535 ? std::int32_t(value) : 0;
}

void PrintSettingsLogic::Ok()
{
    PrintConfigHeader& h = m_config.header;
    h.medium = medium;
    h.destination = destination;
    h.magnification = magnification;
    h.priority = priority;
    h.orientation = orientation;
    h.filmSize = filmSize;
    h.printType = printType;
    h.trim = trim;
    // Every other bit of flags is cleared, and count is left for Save to set.
    h.flags = output == 1 ? kPrintOnFilm : 0;
    SetFieldText(h.host, sizeof h.host, host);
    SetFieldText(h.title, sizeof h.title, calledTitle);
    h.port = ParsePort(port);
}
