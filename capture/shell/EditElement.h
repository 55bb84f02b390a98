#pragma once
// One node of a DICOM file object's element tree: a data element, an item or a
// delimiter, with its value held in memory or left in the source file at a known
// position, and its nested nodes for sequences, items and encapsulated pixel data.
// A plain value owned by its parent; no locking.

#include "capture/shell/EditVr.h"
#include "platform/dicom/ElementHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct EditElement {
    static constexpr std::uint32_t kUndefinedLength = platform::kUndefinedLength;
    static constexpr std::uint32_t kItem = platform::kItemTag;
    static constexpr std::uint32_t kItemDelimiter = platform::kItemDelimiterTag;
    static constexpr std::uint32_t kSequenceDelimiter = platform::kSequenceDelimiterTag;

    std::uint32_t tag = 0;  // group in the high 16 bits
    EditVr vr = EditVr::Unknown;
    std::uint32_t length = 0;  // value length as stored; kUndefinedLength when undefined
    std::int64_t sourcePosition = -1;  // of the value in the source file; -1 when made by an edit
    std::uint64_t consumedLength = 0;  // bytes the value or the nested nodes took in the source
    // Set when the value was parsed into nested nodes (sequences, items of a
    // sequence, anything of undefined length); children may still be empty.
    bool nested = false;
    std::vector<EditElement> children;
    // The value bytes, for every element whose value is held in memory (texts and
    // numbers, and every element set by an edit). Empty optional: the value stays in
    // the source file (bulk data, opaque items) or the node is nested.
    std::optional<std::string> value;

    std::uint16_t Group() const { return std::uint16_t(tag >> 16); }
    std::uint16_t ElementNumber() const { return std::uint16_t(tag & 0xFFFF); }
    bool IsDelimiter() const { return tag == kItemDelimiter || tag == kSequenceDelimiter; }
};
