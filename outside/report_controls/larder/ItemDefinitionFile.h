#pragma once
// The item definition file "default.dat" (kind ITEM): the record's items in
// order, each a name, a kind (0 request information, 1 report section, 2
// additional content, 3 kept but never listed) and the numbered report field
// it stands for (-1 none, 0 to 48). Plain functions, any thread; a refused file
// is a Status and leaves the caller's list untouched.

#include "platform/core/Status.h"

#include <QtCore/QString>

#include <filesystem>
#include <string_view>
#include <vector>

namespace larder {

inline constexpr int kFieldCount = 49;  // report fields 0 to 48
inline constexpr int kMaxItems = 4096;
inline constexpr char kLockItemName[] = "$$LOCKED$$";

struct ItemDefinition {
    QString name;
    int kind = 0;
    int field = -1;

    friend bool operator==(const ItemDefinition&, const ItemDefinition&) = default;
};

// Parses a whole file's bytes. Refuses duplicate or empty names, kinds over 3,
// fields outside -1..48, field 0 bound to anything but "$$LOCKED$$".
platform::Status ParseItemDefinitions(std::string_view file, std::vector<ItemDefinition>& items);
platform::Status ReadItemDefinitions(const std::filesystem::path& path,
                                     std::vector<ItemDefinition>& items);
platform::Status WriteItemDefinitions(const std::filesystem::path& path,
                                      const std::vector<ItemDefinition>& items);

}  // namespace larder
