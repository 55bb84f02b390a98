#pragma once
// One CTN DICOM object (a file read into memory, or a new empty object), owned
// and closed by this class. Every member takes the CTN lock itself, so objects
// may be used from any thread; one object is used by one thread at a time.
// Failures come back as a Status carrying CTN's condition texts.

#include "platform/core/Status.h"
#include "platform/core/UniqueFd.h"
#include "platform/dicom/DicomElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes of a file as CTN's stream reader takes them (DicomObject.cpp).
struct WalkedFileBytes;

// The largest file OpenFile reads: CTN's stream reader counts and seeks in a
// file with 32-bit signed offsets.
inline constexpr std::uint64_t kLargestDicomFile = 0x7FFFFFFF;

class DicomObject {
public:
    DicomObject();
    ~DicomObject();
    DicomObject(const DicomObject&) = delete;
    DicomObject& operator=(const DicomObject&) = delete;
    DicomObject(DicomObject&& other) noexcept;
    DicomObject& operator=(DicomObject&& other) noexcept;

    // Reads a Part-10 file (any transfer syntax CTN knows; CTN's little-endian
    // host order option) or a bare implicit little endian data set. Closes what
    // the object held before. The file is read once: CTN parses the bytes that
    // were walked. A file whose structure CTN would not survive
    // (DataSetStructure.h: values past the end of the file, sequences nested
    // deeper than kDeepestFileNesting, elements out of order, a transfer syntax
    // CTN would read otherwise than the walk...) fails with
    // StatusCode::MalformedData before CTN reads it. Only a regular file of at
    // most kLargestDicomFile bytes is read: a folder, a FIFO, a device or a
    // larger file fails with a reason that says which, as does a file too
    // large for the memory this process may take.
    Status OpenFile(const std::string& path);
    // Reads a bare implicit VR little endian data set from memory (as a peer
    // sends one), from its first byte whatever it begins with, closing what the
    // object held before. Bytes whose structure CTN would not survive fail with
    // StatusCode::MalformedData before CTN reads them, as in OpenFile.
    Status ImportDataSet(std::string_view bytes);

    // Whether a new object keeps a group length element per group. CTN updates
    // that element on every element added to the group; an object that is
    // written without group lengths is better made without them.
    enum class GroupLengths { Kept, Omitted };
    // Starts a new, empty object.
    Status CreateEmpty(GroupLengths groupLengths = GroupLengths::Kept);
    void Close();
    bool IsOpen() const { return m_object != nullptr; }

    // Adds an element with `value` as its bytes (copied; keep text values of
    // even length), replacing one of the same tag. AddU16 adds a US element of
    // one value.
    Status AddElement(uint32_t tag, DicomVr vr, std::string_view value);
    Status AddU16(uint32_t tag, uint16_t value);

    // The data set as implicit VR little endian bytes, appended to `into`,
    // after removing the file meta information (group 0002) from the object
    // itself; an object without it is fine.
    Status ExportWithoutMetaInformation(std::string& into);
    // Writes the object as a bare implicit VR little endian data set, without
    // preamble or meta information, to `path` (created or replaced).
    Status WriteDataSetFile(const std::string& path) const;

    // Calls `visit` for every element in data-set order, file meta group
    // included, with the CTN lock held: `visit` must not wait on other threads.
    // Returning false from `visit` ends the scan early (still success).
    using Visitor = std::function<bool(const DicomElementView&)>;
    Status Scan(const Visitor& visit) const;

    // The raw value of a text element (padding kept), or nothing when absent.
    std::optional<std::string> FindText(uint32_t tag) const;
    // The value length of an element, or nothing when absent.
    std::optional<uint32_t> FindElementSize(uint32_t tag) const;
    // The first 16-bit value of a US element, or nothing when absent.
    std::optional<uint16_t> FindU16(uint32_t tag) const;

    // Calls `visit` with each item of sequence `sequence`, in order, as an
    // object of its own that lives only during the call (the CTN lock is held:
    // `visit` must not wait on other threads). Returning false ends the walk
    // early (still success). Fails when the object holds no such sequence.
    using ItemVisitor = std::function<bool(const DicomObject& item)>;
    Status ForEachItem(uint32_t sequence, const ItemVisitor& visit) const;

private:
    // An item of a sequence, owned by the object that holds the sequence.
    static DicomObject Borrowed(void* object);

    void* m_object = nullptr;
    bool m_owned = true;
    // The walked bytes of the file the object was read from, which CTN reads
    // again for the values it left unread (pixel data); none for other objects.
    std::unique_ptr<WalkedFileBytes> m_file;
    // The sealed copy in memory of a file with encapsulated pixel data, which
    // CTN reads from a file only; empty for other objects.
    UniqueFd m_copy;
};

}  // namespace platform
