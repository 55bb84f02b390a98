#pragma once
// The open report as the record control holds it: the item definitions, the 49
// numbered report fields and the values of items bound to no field; an item bound
// to field n reads and writes field n. Reads and writes the record file (kind
// RECD) and standard-report files (kind STDR). Plain class, one thread. File
// failures are a Status and leave the record as it was.

#include "outside/report_controls/larder/ItemDefinitionFile.h"
#include "platform/core/Status.h"

#include <QtCore/QString>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace larder {

class LarderRecord {
public:
    // Drops definitions and values.
    void Reset();
    // Replaces the definitions (values of items bound to no field start empty).
    void SetDefinitions(std::vector<ItemDefinition> items);
    const std::vector<ItemDefinition>& Definitions() const { return m_items; }

    // 1-based index of the named item; 0 when there is none.
    int ItemIndex(const QString& name) const;
    // Index 0 or out of range: nothing (0 names no item).
    void SetItemValue(int index, const QString& value);
    QString ItemValue(int index) const;  // empty for a bad index
    QString ValueByName(const QString& name) const;
    // Fields 0..48; others read empty and are not written.
    QString Field(int n) const;
    void SetField(int n, const QString& value);
    // Empties every field and item value (definitions stay).
    void Clear();

    // Record file: every field and every unbound item's value by name. Loading
    // replaces the values; a name the definitions lack is dropped.
    platform::Status SaveRecord(const std::filesystem::path& path) const;
    platform::Status LoadRecord(const std::filesystem::path& path);
    platform::Status ParseRecord(std::string_view file);

    // Standard report: the items of kind 1 and 2 (name, kind, value).
    platform::Status SaveStandardReport(const std::filesystem::path& path) const;
    // Sets the kind 1 and 2 items the file names; never items of another kind,
    // nor the lock field. `assigned` is told each (name, value, index) set.
    using AssignedFn = std::function<void(const QString&, const QString&, int)>;
    platform::Status LoadStandardReport(const std::filesystem::path& path, const AssignedFn& assigned);
    platform::Status ParseStandardReport(std::string_view file, const AssignedFn& assigned);

private:
    std::vector<ItemDefinition> m_items;
    std::map<QString, int> m_indexByName;
    std::array<QString, kFieldCount> m_fields;
    std::vector<QString> m_values;  // per item, used when the item has no field
};

}  // namespace larder
