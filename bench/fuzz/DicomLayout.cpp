/*
 * Maps a DICOM byte buffer into a flat list of nodes (elements, items, fragments and delimiters).
 * Each node records its offset, header size, end, parent index, and where its length field lies
 * and how wide it is. ReadLayout skips any preamble, reads the meta group in explicit little
 * endian, then picks the dataset encoding from the transfer syntax or by guessing. It walks the
 * dataset unless the dataset is deflated. Reader recurses through Elements, Items and Fragments,
 * appending nodes in byte order, so a parent always comes before its children. ReplaceInside uses
 * a layout taken before a splice to add the size change to every enclosing defined length and
 * affected group length.
 */
#include "DicomLayout.h"

#include <cctype>
#include <cstring>

namespace fuzz {
namespace {

using platform::ElementEncoding;
using platform::ElementHeader;
using platform::HeaderRead;

constexpr ElementEncoding kImplicitLittle = platform::kImplicitLittle;
// Deeper levels are not read (the reader recurses): mutations reach the levels
// above, and the nesting mutation makes deeper ones whole.
constexpr int kDeepestRead = 200;

// Holds references to the bytes and the layout, so both must outlive the Reader.
class Reader {
public:
    Reader(const Bytes& bytes, Layout& layout) : m_bytes(bytes), m_layout(layout) {}

    // Elements in [at, end); delimited: an item of undefined length that ends
    // at its item delimiter. False where reading stopped.
    bool Elements(std::size_t& at, std::size_t end, bool delimited, int parent, int depth,
                  ElementEncoding encoding, bool meta)
    {
        while (at < end) {
            ElementHeader h;
            // A header that cannot be read in full inside [at, end) stops the walk.
            if (platform::ReadElementHeader(m_bytes.data() + at, end - at, encoding,
                                            platform::StandardLengthField, h) != HeaderRead::Read)
                return false;
            // In the meta pass, the first tag outside the meta group ends the pass with success.
            // `at` is left on that element, and ReadLayout takes it as dataBegin.
            if (meta && h.tag >> 16 != platform::kMetaGroup)
                return true;
            Node n;
            n.offset = at;
            n.headerSize = h.size;
            n.encoding = encoding;
            n.meta = meta;
            n.tag = h.tag;
            std::memcpy(n.vr, h.vr, 2);
            n.length = h.length;
            n.parent = parent;
            n.depth = depth;
            const bool delimiterGroup = h.tag >> 16 == platform::kDelimiterGroup;
            // The length field sits at +8 for a 12-byte explicit header and at +6 for an 8-byte
            // one. Implicit headers and delimiters have it at +4. For example, an explicit
            // long-form header at offset 100 has its 4-byte length at 108, while an 8-byte one has
            // a 2-byte length at 106.
            n.lengthAt = encoding.explicitVr && !delimiterGroup ? (h.size == 12 ? at + 8 : at + 6) : at + 4;
            n.lengthWidth = encoding.explicitVr && !delimiterGroup && h.size == 8 ? 2 : 4;
            // A delimiter is always 8 bytes. An item delimiter closes the delimited item being
            // read; any other delimiter is recorded and reading goes on.
            if (delimiterGroup) {
                n.kind = NodeKind::Delimiter;
                n.end = at + 8;
                m_layout.nodes.push_back(n);
                at += 8;
                if (delimited && h.tag == platform::kItemDelimiterTag)
                    return true;
                continue;
            }
            const bool undefined = h.length == platform::kUndefinedLength;
            ElementEncoding inner = encoding;
            if (encoding.explicitVr) {
                n.fragments = undefined && h.tag == platform::kPixelDataTag && (n.VrIs("OB") || n.VrIs("OW"));
                n.sequence = n.VrIs("SQ") || (n.VrIs("UN") && undefined);
                if (n.VrIs("UN"))
                    inner = kImplicitLittle;  // a sequence of unknown VR holds implicit VR items
            } else {
                n.fragments = undefined && h.tag == platform::kPixelDataTag;
                // Implicit VR has no VR to check, so the node counts as a sequence when its length
                // is undefined or its value starts with an item tag.
                n.sequence = !n.fragments && (undefined || LooksLikeItems(at + h.size, end, h.length, encoding));
            }
            const int index = static_cast<int>(m_layout.nodes.size());
            m_layout.nodes.push_back(n);
            std::size_t valueAt = at + h.size;
            // The transfer syntax is captured only when its whole value lies inside the buffer.
            if (meta && h.tag == platform::kTransferSyntaxTag && !undefined && h.length <= end - valueAt) {
                m_layout.transferSyntax.assign(reinterpret_cast<const char*>(m_bytes.data() + valueAt), h.length);
                m_layout.transferSyntaxNode = index;
            }
            // Undefined length: the node ends where its children stopped. An undefined-length
            // element that is neither fragments nor a sequence cannot be read past, so it stops
            // the walk.
            if (undefined) {
                at = valueAt;
                bool closed = n.fragments ? Fragments(at, end, index, encoding)
                            : n.sequence  ? Items(at, end, true, index, depth + 1, inner)
                                          : false;
                m_layout.nodes[index].end = at;
                if (!closed)
                    return false;
                continue;
            }
            // A value running past `end` is clamped to `end`, and reading stops.
            if (h.length > end - valueAt) {
                m_layout.nodes[index].end = end;
                at = end;
                return false;
            }
            // The result of Items is ignored here, because the defined length already fixes where
            // the element ends.
            if (n.sequence) {
                std::size_t itemsAt = valueAt;
                Items(itemsAt, valueAt + h.length, false, index, depth + 1, inner);
            }
            at = valueAt + h.length;
            m_layout.nodes[index].end = at;
        }
        // Running out of bytes is a success only when no item delimiter was expected.
        return !delimited;
    }

private:
    bool LooksLikeItems(std::size_t valueAt, std::size_t end, std::uint32_t length, ElementEncoding encoding) const
    {
        return length >= 8 && end - valueAt >= 8 &&
               platform::ReadTag(m_bytes.data() + valueAt, encoding.bigEndian) == platform::kItemTag;
    }

    Node ItemNode(std::size_t at, std::uint32_t tag, std::uint32_t length, int parent, int depth,
                  ElementEncoding encoding, NodeKind kind) const
    {
        Node n;
        n.kind = kind;
        n.offset = at;
        n.headerSize = 8;
        n.lengthAt = at + 4;
        n.lengthWidth = 4;
        n.encoding = encoding;
        n.tag = tag;
        n.length = length;
        n.parent = parent;
        n.depth = depth;
        n.end = at + 8;
        return n;
    }

    bool Items(std::size_t& at, std::size_t end, bool delimited, int parent, int depth, ElementEncoding encoding)
    {
        // Past kDeepestRead the nested items are not read, and this level reports failure.
        if (depth > kDeepestRead)
            return false;
        while (end - at >= 8) {
            const std::uint32_t tag = platform::ReadTag(m_bytes.data() + at, encoding.bigEndian);
            const std::uint32_t length = platform::ReadU32(m_bytes.data() + at + 4, encoding.bigEndian);
            // A sequence delimiter counts as success only for an undefined-length sequence.
            if (tag == platform::kSequenceDelimiterTag) {
                m_layout.nodes.push_back(ItemNode(at, tag, length, parent, depth, encoding, NodeKind::Delimiter));
                at += 8;
                return delimited;
            }
            if (tag != platform::kItemTag)
                return false;
            const int index = static_cast<int>(m_layout.nodes.size());
            m_layout.nodes.push_back(ItemNode(at, tag, length, parent, depth, encoding, NodeKind::Item));
            at += 8;
            if (length == platform::kUndefinedLength) {
                const bool closed = Elements(at, end, true, index, depth, encoding, false);
                m_layout.nodes[index].end = at;
                if (!closed)
                    return false;
                continue;
            }
            if (length > end - at)
                return false;
            std::size_t inside = at;
            Elements(inside, at + length, false, index, depth, encoding, false);
            at += length;
            m_layout.nodes[index].end = at;
        }
        // A defined-length sequence succeeds only when its items fill it exactly.
        return !delimited && at == end;
    }

    bool Fragments(std::size_t& at, std::size_t end, int parent, ElementEncoding encoding)
    {
        while (end - at >= 8) {
            const std::uint32_t tag = platform::ReadTag(m_bytes.data() + at, encoding.bigEndian);
            const std::uint32_t length = platform::ReadU32(m_bytes.data() + at + 4, encoding.bigEndian);
            const int depth = m_layout.nodes[parent].depth;
            if (tag == platform::kSequenceDelimiterTag) {
                m_layout.nodes.push_back(ItemNode(at, tag, length, parent, depth, encoding, NodeKind::Delimiter));
                at += 8;
                return true;
            }
            // Every fragment needs a defined length that fits in the bytes after its 8-byte
            // header. The loop condition keeps end - at - 8 from wrapping.
            if (tag != platform::kItemTag || length == platform::kUndefinedLength || length > end - at - 8)
                return false;
            Node n = ItemNode(at, tag, length, parent, depth, encoding, NodeKind::Fragment);
            n.end = at + 8 + length;
            m_layout.nodes.push_back(n);
            at = n.end;
        }
        return false;
    }

    const Bytes& m_bytes;
    Layout& m_layout;
};

std::string Trimmed(std::string text)
{
    // Both trailing spaces and NULs are removed, so either padding of the value compares equal to
    // the syntax constants.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

bool LooksExplicit(const Bytes& bytes, std::size_t at)
{
    // Two uppercase letters at bytes 4 and 5 are taken as an explicit VR.
    return bytes.size() >= at + 8 && std::isupper(bytes[at + 4]) && std::isupper(bytes[at + 5]);
}

}  // namespace

Layout ReadLayout(const Bytes& bytes)
{
    Layout layout;
    Reader reader(bytes, layout);
    std::size_t at = 0;
    layout.preamble = platform::HasFilePreamble(bytes.data(), bytes.size());
    if (layout.preamble)
        at = platform::kPreambleSize + 4;
    const bool meta = bytes.size() >= at + 8 && platform::ReadU16(bytes.data() + at, false) == platform::kMetaGroup &&
                      LooksExplicit(bytes, at);
    // If the meta pass stops, dataBegin is set to the buffer's end and the dataset is not walked.
    if (meta && !reader.Elements(at, bytes.size(), false, -1, 0, platform::kExplicitLittle, true)) {
        layout.dataBegin = bytes.size();
        return layout;
    }
    layout.dataBegin = at;
    if (meta || layout.preamble) {
        const std::string syntax = Trimmed(layout.transferSyntax);
        layout.deflated = syntax == platform::kDeflatedSyntax;
        layout.encoding = platform::EncodingOfSyntax(syntax);
    } else {
        layout.encoding = LooksExplicit(bytes, at) ? platform::kExplicitLittle : kImplicitLittle;
    }
    // A deflated dataset is compressed, so its elements are not mapped.
    if (!layout.deflated)
        reader.Elements(at, bytes.size(), false, -1, 0, layout.encoding, false);
    return layout;
}

void PutNumber(Bytes& bytes, std::size_t at, int width, bool bigEndian, std::uint32_t value)
{
    // A write that would run past the buffer is silently skipped.
    if (at + width > bytes.size())
        return;
    for (int i = 0; i < width; ++i) {
        // For width 2 and value 0x0102, big endian writes 01 02 and little endian writes 02 01.
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
}

// Builds an 8-byte header for implicit VR and for delimiters. Explicit VRs with a short length
// field also get 8 bytes with a 2-byte length. All other VRs get 12 bytes: two reserved zero
// bytes, then a 4-byte length.
Bytes ElementHeaderBytes(std::uint32_t tag, const char* vr, std::uint32_t length, ElementEncoding encoding)
{
    Bytes out(8);
    PutNumber(out, 0, 2, encoding.bigEndian, tag >> 16);
    PutNumber(out, 2, 2, encoding.bigEndian, tag & 0xFFFF);
    if (!encoding.explicitVr || tag >> 16 == platform::kDelimiterGroup) {
        PutNumber(out, 4, 4, encoding.bigEndian, length);
        return out;
    }
    out[4] = static_cast<std::uint8_t>(vr[0]);
    out[5] = static_cast<std::uint8_t>(vr[1]);
    if (platform::StandardLengthField(vr) == platform::LengthField::Short) {
        PutNumber(out, 6, 2, encoding.bigEndian, length);
        return out;
    }
    out.resize(12);
    out[6] = out[7] = 0;
    PutNumber(out, 8, 4, encoding.bigEndian, length);
    return out;
}

// A linear scan over all nodes; a container of -1 gives the top-level nodes.
std::vector<int> Children(const Layout& layout, int container)
{
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(layout.nodes.size()); ++i)
        if (layout.nodes[i].parent == container)
            out.push_back(i);
    return out;
}

void ReplaceInside(Bytes& bytes, const Layout& layout, int container, int group, std::size_t at,
                   std::size_t oldSize, const Bytes& with)
{
    // Replacing 10 bytes with 14 gives a delta of 4, so an enclosing defined length of 100 is
    // rewritten as 104.
    const std::int64_t delta = static_cast<std::int64_t>(with.size()) - static_cast<std::int64_t>(oldSize);
    // The group length of `g` among the children of `level`, when it lies
    // before the change (its own offset does not move).
    auto adjustGroupLength = [&](int level, int g, bool meta) {
        // Only a 4-byte group length (tag g,0000) whose value ends at or before `at` is changed.
        // Its offset is therefore the same before and after the splice.
        for (const Node& n : layout.nodes) {
            if (n.parent != level || n.kind != NodeKind::Element || n.meta != meta || n.tag != std::uint32_t(g) << 16 ||
                n.length != 4 || n.ValueAt() + 4 > at)
                continue;
            const std::uint32_t value = platform::ReadU32(bytes.data() + n.ValueAt(), n.encoding.bigEndian);
            PutNumber(bytes, n.ValueAt(), 4, n.encoding.bigEndian, static_cast<std::uint32_t>(value + delta));
        }
    };
    if (delta != 0) {
        if (group >= 0)
            adjustGroupLength(container, group, container < 0 && group == platform::kMetaGroup);
        // Walks from the container up through every ancestor. Each defined length field before the
        // change is patched, along with the group length of each enclosing element.
        for (int n = container; n >= 0; n = layout.nodes[n].parent) {
            const Node& node = layout.nodes[n];
            if (node.Defined() && node.lengthAt + node.lengthWidth <= at)
                PutNumber(bytes, node.lengthAt, node.lengthWidth, node.encoding.bigEndian,
                          static_cast<std::uint32_t>(node.length + delta));
            if (node.kind == NodeKind::Element)
                adjustGroupLength(node.parent, static_cast<int>(node.tag >> 16), node.meta);
        }
    }
    if (at > bytes.size())
        return;
    // oldSize is clamped to the bytes that remain after `at`.
    oldSize = std::min(oldSize, bytes.size() - at);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + oldSize));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
}

}  // namespace fuzz
