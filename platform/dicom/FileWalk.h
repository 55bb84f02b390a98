#pragma once
// Walks the elements of a DICOM file to its end, as it lies on disk or from its
// bytes in memory, reading element headers and only the values a visitor asks
// for, never past the end of the file: the shared part of the checks that judge a received file (whole
// elements, whole image). A DICOM file (preamble, "DICM", group 0002) is walked
// in the transfer syntax its meta information names; a bare data set as implicit
// VR little endian, else explicit VR little endian, else explicit VR big endian,
// the first that walks to the end. Sequences and items of undefined length are
// followed to their delimiters, fragments of encapsulated values skipped by their
// lengths, and a UN element of undefined length holds implicit VR little endian
// elements. Pure; any thread.

#include "platform/core/UniqueFd.h"
#include "platform/dicom/ElementHeader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Reads a file at positions of its own (pread), or bytes already in memory,
// never past their end.
class ElementFile {
public:
    explicit ElementFile(const std::filesystem::path& file);
    // The bytes stay the caller's and must outlive this reader.
    ElementFile(const std::uint8_t* bytes, std::uint64_t size);
    ~ElementFile();
    ElementFile(const ElementFile&) = delete;
    ElementFile& operator=(const ElementFile&) = delete;

    bool Ok() const { return m_fd.IsOpen() || m_bytes != nullptr; }  // opened and a regular file, or bytes
    std::uint64_t Size() const { return m_size; }
    std::uint64_t Position() const { return m_position; }
    void Restart(std::uint64_t position);
    // Reads n bytes that lie inside the file, moving past them.
    bool Read(void* into, std::uint64_t n);
    // Moves past n bytes that lie inside the file.
    bool Skip(std::uint64_t n);
    // Reads one element header (StandardLengthField), moving past it.
    bool ReadHeader(ElementEncoding encoding, ElementHeader& header);

private:
    UniqueFd m_fd;
    const std::uint8_t* m_bytes = nullptr;  // read from memory when set
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

// What a walk does beyond following the structure; the defaults skip every value.
class FileWalkVisitor {
public:
    virtual ~FileWalkVisitor() = default;
    // Called before each encoding a bare data set is tried in: forget what the
    // last try noted.
    virtual void Restart() {}
    // Items of a defined length in a sequence: walked element by element (true)
    // or skipped by their length.
    virtual bool EntersItemsOfDefinedLength() const { return false; }
    // Whether an element of undefined length holds fragments (encapsulated
    // pixel data) rather than items.
    virtual bool HoldsFragments(std::uint32_t tag, bool topLevel) const { return topLevel && tag == kPixelDataTag; }
    // An element of undefined length (a sequence or fragments) begins.
    virtual void Opened(const ElementHeader&, bool /*topLevel*/) {}
    // One fragment of an element that holds fragments.
    virtual void Fragment() {}
    // A value of a defined length, the file standing at its start: reads or
    // skips it, leaving the file after it; false when it lies past the end.
    virtual bool Value(ElementFile& in, const ElementHeader& header, ElementEncoding /*encoding*/, bool /*topLevel*/)
    {
        return in.Skip(header.length);
    }
};

enum class FileWalkResult {
    Whole,     // walked to the end of the file on a closed element
    Deflated,  // a DICOM file with a deflated data set: not walked
    Broken,    // unreadable, cut inside an element, or left open at the end
};

FileWalkResult WalkFileToEnd(const std::filesystem::path& file, FileWalkVisitor& visitor);
// The same walk over a file's bytes held in memory.
FileWalkResult WalkBytesToEnd(const std::uint8_t* bytes, std::size_t size, FileWalkVisitor& visitor);

}  // namespace platform
