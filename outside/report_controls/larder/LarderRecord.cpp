/*
 * Keeps one report's values in two stores: the fixed array of 49 fields, and a per-item vector
 * used only by items whose field is -1. SetDefinitions builds a name map with 1-based indexes, so
 * 0 can mean no item. Every accessor then sends an index to the field store or the per-item store
 * according to that item's field. Each parse builds its result in locals and commits only after
 * the reader's Finish succeeds, so a refused file changes nothing.
 */
#include "outside/report_controls/larder/LarderRecord.h"

#include "outside/report_controls/common/TaggedFile.h"

namespace larder {

using report_files::TaggedReader;
using report_files::TaggedWriter;

void LarderRecord::Reset()
{
    SetDefinitions({});
    Clear();
}

void LarderRecord::SetDefinitions(std::vector<ItemDefinition> items)
{
    m_items = std::move(items);
    m_indexByName.clear();
    // emplace keeps the first index for a name; uniqueness is checked by ParseItemDefinitions, not
    // here.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_indexByName.emplace(m_items[i].name, static_cast<int>(i) + 1);
    // Only per-item values are resized and emptied; the 49 fields keep their values across a
    // change of definitions.
    m_values.assign(m_items.size(), QString());
}

int LarderRecord::ItemIndex(const QString& name) const
{
    auto it = m_indexByName.find(name);
    return it == m_indexByName.end() ? 0 : it->second;
}

void LarderRecord::SetItemValue(int index, const QString& value)
{
    // Valid indexes are 1 to size. Index 0, which ItemIndex returns for an unknown name, and
    // anything past the end are ignored.
    if (index < 1 || index > static_cast<int>(m_items.size()))
        return;
    const ItemDefinition& item = m_items[index - 1];
    // A bound item writes the shared field, so setting item 2 bound to field 45 is the same as
    // SetField(45, value).
    if (item.field >= 0)
        m_fields[item.field] = value;
    else
        m_values[index - 1] = value;
}

QString LarderRecord::ItemValue(int index) const
{
    if (index < 1 || index > static_cast<int>(m_items.size()))
        return {};
    const ItemDefinition& item = m_items[index - 1];
    return item.field >= 0 ? m_fields[item.field] : m_values[index - 1];
}

// An unknown name gives index 0, which ItemValue turns into an empty string.
QString LarderRecord::ValueByName(const QString& name) const { return ItemValue(ItemIndex(name)); }

QString LarderRecord::Field(int n) const
{
    return n >= 0 && n < kFieldCount ? m_fields[n] : QString();
}

void LarderRecord::SetField(int n, const QString& value)
{
    if (n >= 0 && n < kFieldCount)
        m_fields[n] = value;
}

void LarderRecord::Clear()
{
    for (QString& field : m_fields)
        field.clear();
    for (QString& value : m_values)
        value.clear();
}

platform::Status LarderRecord::SaveRecord(const std::filesystem::path& path) const
{
    TaggedWriter out;
    // Layout: the count 49 and the 49 field texts, then a count of unbound items and a name and
    // value pair for each. Bound items travel only through their fields.
    out.U32(kFieldCount);
    for (const QString& field : m_fields)
        out.Text(field);
    // The unbound count must precede the pairs, hence a separate first pass over the items.
    std::uint32_t unbound = 0;
    for (const ItemDefinition& item : m_items)
        unbound += item.field < 0 ? 1 : 0;
    out.U32(unbound);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].field >= 0)
            continue;
        out.Text(m_items[i].name);
        out.Text(m_values[i]);
    }
    return report_files::WriteTaggedFile(path, report_files::kind::Record, 1, out);
}

platform::Status LarderRecord::LoadRecord(const std::filesystem::path& path)
{
    std::string bytes;
    platform::Status status = report_files::ReadWholeFile(path, bytes);
    if (!status.ok())
        return status;
    return ParseRecord(bytes);
}

platform::Status LarderRecord::ParseRecord(std::string_view file)
{
    std::string_view body;
    platform::Status status = report_files::SplitTaggedFile(file, report_files::kind::Record, 1, body);
    if (!status.ok())
        return status;
    TaggedReader in(body);
    std::array<QString, kFieldCount> fields;
    // A field count other than 49 fails the reader, and Finish below then refuses the file.
    if (in.U32() != kFieldCount)
        in.Fail("record without its 49 fields");
    for (QString& field : fields)
        field = in.Text();
    std::vector<std::pair<QString, QString>> values;
    const std::uint32_t count = in.Count(kMaxItems, 8);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        QString name = in.Text(255);
        QString value = in.Text();
        values.emplace_back(std::move(name), std::move(value));
    }
    status = in.Finish();
    if (!status.ok())
        return status;
    m_fields = std::move(fields);
    // Every unbound value is emptied first, so an item missing from the file loads as empty. Names
    // the definitions lack, or that are now bound to a field, are dropped.
    for (QString& value : m_values)
        value.clear();
    for (auto& [name, value] : values) {
        const int index = ItemIndex(name);
        if (index > 0 && m_items[index - 1].field < 0)
            m_values[index - 1] = value;
    }
    return platform::Status::Ok();
}

platform::Status LarderRecord::SaveStandardReport(const std::filesystem::path& path) const
{
    TaggedWriter out;
    std::uint32_t count = 0;
    for (const ItemDefinition& item : m_items)
        count += (item.kind == 1 || item.kind == 2) ? 1 : 0;
    out.U32(count);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].kind != 1 && m_items[i].kind != 2)
            continue;
        out.Text(m_items[i].name);
        out.U8(static_cast<std::uint8_t>(m_items[i].kind));
        out.Text(ItemValue(static_cast<int>(i) + 1));
    }
    return report_files::WriteTaggedFile(path, report_files::kind::StandardReport, 1, out);
}

platform::Status LarderRecord::LoadStandardReport(const std::filesystem::path& path,
                                                  const AssignedFn& assigned)
{
    std::string bytes;
    platform::Status status = report_files::ReadWholeFile(path, bytes);
    if (!status.ok())
        return status;
    return ParseStandardReport(bytes, assigned);
}

platform::Status LarderRecord::ParseStandardReport(std::string_view file, const AssignedFn& assigned)
{
    std::string_view body;
    platform::Status status =
        report_files::SplitTaggedFile(file, report_files::kind::StandardReport, 1, body);
    if (!status.ok())
        return status;
    TaggedReader in(body);
    std::vector<std::pair<QString, QString>> entries;
    const std::uint32_t count = in.Count(kMaxItems, 9);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        QString name = in.Text(255);
        const int kind = in.U8();
        QString value = in.Text();
        // A kind other than 1 or 2 refuses the whole file. The check runs only once a complete
        // entry has been read.
        if (in.ok() && kind != 1 && kind != 2)
            in.Fail("standard-report entry of kind " + std::to_string(kind));
        entries.emplace_back(std::move(name), std::move(value));
    }
    status = in.Finish();
    if (!status.ok())
        return status;
    for (auto& [name, value] : entries) {
        const int index = ItemIndex(name);
        // Names unknown to the definitions are skipped quietly, unlike a bad kind, which refuses
        // the file.
        if (index == 0)
            continue;
        const ItemDefinition& item = m_items[index - 1];
        // Only report sections and additional content: request fields and the
        // lock stay what the open report says, whatever the file holds.
        if ((item.kind != 1 && item.kind != 2) || item.field == 0)
            continue;
        // The kind stored in the file plays no part here; the definition's kind decides. The
        // callback runs after the value is set, so a host that writes the same value back sees the
        // new state.
        SetItemValue(index, value);
        if (assigned)
            assigned(name, value, index);
    }
    return platform::Status::Ok();
}

}  // namespace larder
