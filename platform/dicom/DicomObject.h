#pragma once
// One CTN DICOM object (a file read into memory, or a new empty object), owned
// and closed by this class. Every member takes the CTN lock itself, so objects
// may be used from any thread; one object is used by one thread at a time.
// Failures come back as a Status carrying CTN's condition texts.

#include "platform/core/Status.h"
#include "platform/dicom/DicomElement.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class DicomObject {
public:
    DicomObject() = default;
    ~DicomObject();
    DicomObject(const DicomObject&) = delete;
    DicomObject& operator=(const DicomObject&) = delete;
    DicomObject(DicomObject&& other) noexcept;
    DicomObject& operator=(DicomObject&& other) noexcept;

    // Reads a Part-10 file (any transfer syntax CTN knows; CTN's little-endian
    // host order option) or a bare implicit little endian data set. Closes what
    // the object held before. A file whose structure CTN would not survive
    // (DataSetStructure.h: values past the end of the file, sequences nested
    // deeper than kDeepestFileNesting...) fails with StatusCode::MalformedData
    // before CTN reads it.
    Status OpenFile(const std::string& path);
    // Starts a new, empty object.
    Status CreateEmpty();
    void Close();
    bool IsOpen() const { return m_object != nullptr; }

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

    // CTN's DCM_OBJECT* for code that calls CTN directly under a CtnLock.
    void* Raw() const { return m_object; }

private:
    void* m_object = nullptr;
};

}  // namespace platform
