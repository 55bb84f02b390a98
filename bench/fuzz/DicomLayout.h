#pragma once
// The element layout of encoded DICOM bytes, as far as they read: where each
// element, item, fragment and delimiter lies and where its length field is, so
// the mutator can change one of them and keep (or on purpose break) every
// length that encloses it. Element headers are read by the walks' shared
// reader (platform/dicom/ElementHeader.h). Pure; any thread.

#include "platform/dicom/ElementHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

enum class NodeKind { Element, Item, Fragment, Delimiter };

struct Node {
    NodeKind kind = NodeKind::Element;
    std::size_t offset = 0;      // first byte of the header
    std::size_t headerSize = 8;
    std::size_t lengthAt = 4;    // the length field
    int lengthWidth = 4;         // 2 (explicit VR short field) or 4
    platform::ElementEncoding encoding{false, false};  // of the bytes the node lies in
    bool meta = false;           // a file meta information element
    std::uint32_t tag = 0;
    char vr[2] = {0, 0};         // explicit VR elements only
    std::uint32_t length = 0;    // as written
    std::size_t end = 0;         // after its value (and its delimiter), as far as it reads
    int parent = -1;             // the enclosing element (sequence, fragments) or item
    int depth = 0;               // sequences around it
    bool sequence = false;       // its value is items
    bool fragments = false;      // its value is fragments (encapsulated pixel data)

    std::size_t ValueAt() const { return offset + headerSize; }
    bool Defined() const { return length != platform::kUndefinedLength; }
    bool VrIs(const char* code) const { return vr[0] == code[0] && vr[1] == code[1]; }
};

struct Layout {
    bool preamble = false;      // 128 bytes and "DICM" lead the bytes
    std::size_t dataBegin = 0;  // the data set, after any preamble and meta information
    platform::ElementEncoding encoding{false, false};  // of the data set
    std::string transferSyntax; // as written (padding kept); empty without one
    bool deflated = false;      // the data set is not elements
    int transferSyntaxNode = -1;
    std::vector<Node> nodes;    // in byte order
};

// Reads the layout of `bytes`: a preamble and meta information when present,
// then the data set in the syntax the meta information names (a bare data set:
// explicit VR little endian when its first element reads so, else implicit).
// Reading stops at the first header it cannot follow; what came before stays.
Layout ReadLayout(const Bytes& bytes);

// Writes `value` into a length or number field of `width` bytes.
void PutNumber(Bytes& bytes, std::size_t at, int width, bool bigEndian, std::uint32_t value);

// An element header in `encoding` (explicit VR: the standard's short or long
// length field by `vr`); items and delimiters take the tag and a 4-byte length.
Bytes ElementHeaderBytes(std::uint32_t tag, const char* vr, std::uint32_t length,
                         platform::ElementEncoding encoding);

// Replaces `oldSize` bytes at `at` inside the value of `container` (-1: the top
// level) with `with`, changing by the difference in size every defined length
// that encloses them: `container` and its ancestors, and the group length
// (gggg,0000) of `group` beside the changed bytes and of each enclosing element
// beside it (the meta information's own included). `group` < 0: none.
void ReplaceInside(Bytes& bytes, const Layout& layout, int container, int group, std::size_t at,
                   std::size_t oldSize, const Bytes& with);

// The nodes whose parent is `container` (-1: the top level), in byte order.
std::vector<int> Children(const Layout& layout, int container);

}  // namespace fuzz
