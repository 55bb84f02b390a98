#pragma once
// Checks the element structure of a bare data set byte by byte before CTN reads
// it, the way CTN's reader walks it: every defined length inside its parent,
// sequences and items of undefined length closed by their delimiters inside it,
// nesting bounded, elements in ascending tag order, and the few values CTN reads
// in place (group lengths, bits allocated...) of the size it reads. CTN leaks,
// reads past its buffer or writes past its own fields on data sets that fail.
// Pure function; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class DataSetEncoding { ImplicitLittle, ExplicitLittle, ExplicitBig };

// How the reader takes an implicit VR element of a tag from its dictionary.
enum class ImplicitKind {
    Sequence,  // its value is items
    Unknown,   // a tag it does not know: items when the length is undefined
    Value,     // any other value
};
using ImplicitKindOf = std::function<ImplicitKind(std::uint32_t tag)>;

// Sequences nest no deeper than this in a request data set.
inline constexpr int kDeepestSequenceNesting = 8;

struct DataSetFault {
    std::string reason;  // empty when the data set is sound
    bool Sound() const { return reason.empty(); }
};

// `kindOf` is asked only for implicit VR elements.
DataSetFault CheckDataSetStructure(const std::uint8_t* bytes, std::size_t size,
                                   DataSetEncoding encoding, const ImplicitKindOf& kindOf);

}  // namespace platform
