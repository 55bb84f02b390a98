#pragma once
// A reader of DICOM files that reports where each top-level element's value
// lies in the file (offset and length, undefined lengths kept; headers read by
// platform::ReadElementHeader), holds the values of small elements, and walks the items of
// encapsulated pixel data. Reads Part-10 files in any uncompressed transfer
// syntax and bare data sets (implicit or explicit little-endian). One object
// per thread; failures come back as a Status with a readable text.

#include "platform/core/Status.h"
#include "platform/dicom/ElementHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ScannedElement {
    uint32_t tag = 0;
    char vr[3] = {0, 0, 0};       // empty for implicit VR
    uint32_t length = 0;          // platform::kUndefinedLength for sequences and encapsulated data
    uint64_t valueOffset = 0;     // file offset of the value (of the first item when undefined)
    bool held = false;            // the value bytes below are the whole value
    std::string value;
};

// Items of encapsulated pixel data. Offsets of items count from the first item
// after the basic offset table, as the table's entries do.
struct EncapsulatedPixels {
    uint64_t firstItemOffset = 0;                  // file offset of the first item tag after the table
    std::vector<uint32_t> offsetTable;             // the basic offset table as stored (may be empty)
    std::vector<std::pair<uint32_t, uint32_t>> items;  // (offset of the item tag, value length)
    std::vector<uint16_t> itemStarts;              // first two value bytes of each item (0 when shorter)
};

// Where one item of a top-level sequence lies in the file.
struct ScannedItem {
    uint32_t sequenceTag = 0;
    uint64_t valueOffset = 0;
    uint32_t length = 0;  // platform::kUndefinedLength: ends at its item delimiter
};

class DicomFileScanner {
public:
    // Reads the elements of path up to and including the pixel data.
    platform::Status Open(const std::string& path);
    // Reads the elements of item `index` of the top-level sequence `tag` as a
    // data set of its own (the same transfer syntax; offsets into the file).
    platform::Status OpenItem(const DicomFileScanner& file, uint32_t tag, size_t index);
    size_t ItemCount(uint32_t tag) const;

    const std::string& TransferSyntax() const { return m_transferSyntax; }
    bool IsPart10() const { return m_part10; }
    bool BigEndian() const { return m_encoding.bigEndian; }
    const std::vector<ScannedElement>& Elements() const { return m_elements; }
    const ScannedElement* Find(uint32_t tag) const;
    // The first US value in the data set's byte order.
    std::optional<uint16_t> FindU16(uint32_t tag) const;
    // A text value without trailing spaces and NULs.
    std::optional<std::string> FindText(uint32_t tag) const;
    // Present when the pixel data is encapsulated.
    const std::optional<EncapsulatedPixels>& Encapsulated() const { return m_encapsulated; }

private:
    // Reads elements from the reader (a file reader of the .cpp) up to end or an item delimiter.
    platform::Status ReadElements(void* reader, uint64_t end, const std::string& path);

    std::string m_path;
    platform::ElementEncoding m_encoding = platform::kImplicitLittle;
    std::vector<ScannedItem> m_items;
    std::string m_transferSyntax;
    bool m_part10 = false;
    std::vector<ScannedElement> m_elements;
    std::optional<EncapsulatedPixels> m_encapsulated;
};
