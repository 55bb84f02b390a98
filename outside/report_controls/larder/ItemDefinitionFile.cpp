/*
 * Reads, checks and writes the item definition list through the tagged file helpers. The body is a
 * 32-bit count followed, for each item, by a text name, an 8-bit kind and a 16-bit field. Parsing
 * collects items into a local list and assigns the caller's vector only after the reader finishes
 * without failure.
 */
#include "outside/report_controls/larder/ItemDefinitionFile.h"

#include "outside/report_controls/common/TaggedFile.h"

#include <set>

namespace larder {

using report_files::TaggedReader;
using report_files::TaggedWriter;

platform::Status ParseItemDefinitions(std::string_view file, std::vector<ItemDefinition>& items)
{
    std::string_view body;
    platform::Status status = report_files::SplitTaggedFile(file, report_files::kind::Items, 1, body);
    if (!status.ok())
        return status;
    TaggedReader in(body);
    std::vector<ItemDefinition> read;
    std::set<QString> names;
    const std::uint32_t count = in.Count(kMaxItems, 7);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        ItemDefinition item;
        item.name = in.Text(255);
        item.kind = in.U8();
        item.field = in.I16();
        // A short read stops the loop before the checks, so a truncated entry is never judged on
        // partial values.
        if (!in.ok())
            break;
        // Each failed check calls Fail, which ends the loop through in.ok(). The item pushed below
        // is discarded with the whole list when Finish refuses the file.
        if (item.name.isEmpty() || !names.insert(item.name).second)
            in.Fail("empty or repeated item name");
        else if (item.kind > 3)
            in.Fail("item kind over 3");
        else if (item.field < -1 || item.field >= kFieldCount)
            in.Fail("item field outside -1..48");
        else if (item.field == 0 && item.name != QString::fromUtf8(kLockItemName))
            in.Fail("field 0 is the lock item's");
        read.push_back(item);
    }
    status = in.Finish();
    if (!status.ok())
        return status;
    items = std::move(read);
    return platform::Status::Ok();
}

platform::Status ReadItemDefinitions(const std::filesystem::path& path,
                                     std::vector<ItemDefinition>& items)
{
    std::string bytes;
    platform::Status status = report_files::ReadWholeFile(path, bytes);
    if (!status.ok())
        return status;
    return ParseItemDefinitions(bytes, items);
}

platform::Status WriteItemDefinitions(const std::filesystem::path& path,
                                      const std::vector<ItemDefinition>& items)
{
    TaggedWriter out;
    // Writing validates nothing and the casts truncate. A bad list is written without complaint,
    // and only reading it back refuses it, as the tests rely on.
    out.U32(static_cast<std::uint32_t>(items.size()));
    for (const ItemDefinition& item : items) {
        out.Text(item.name);
        out.U8(static_cast<std::uint8_t>(item.kind));
        out.I16(static_cast<std::int16_t>(item.field));
    }
    return report_files::WriteTaggedFile(path, report_files::kind::Items, 1, out);
}

}  // namespace larder
