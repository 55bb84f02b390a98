#pragma once
// Checks the element structure of DICOM bytes before CTN reads them, the way
// CTN's reader walks them: every defined length inside its parent, sequences and
// items of undefined length closed by their delimiters inside it, elements in
// ascending order at every level, nesting bounded, binary values a whole number
// of their unit (CTN's byte swap and its export loop on the rest), fragments of
// encapsulated pixel data of even length with an offset table of whole 4-byte
// entries, and the few values CTN reads in place (group lengths, bits
// allocated...) of the size it reads. CTN leaks, reads past its buffer, copies
// gigabytes, writes past its own fields or runs out of stack on bytes that fail.
// The checks are pure functions (any thread) except where a dictionary lookup
// says otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class DataSetEncoding { ImplicitLittle, ExplicitLittle, ExplicitBig };

// How the reader takes an implicit VR element of a tag from its dictionary.
enum class ImplicitKind {
    Sequence,  // its value is items
    Unknown,   // a tag it does not know: items when the length is undefined
    Value,     // any other value
};
// What the reader's dictionary says of a tag: how it reads an implicit VR
// element (its kind, and the size of one value of a binary representation: 4
// for AT, SL, UL, FL and OF; 8 for FD; 2 for SS, US and OW; 1 where any length
// will do), and which code it takes in an explicit VR file.
struct ImplicitReading {
    ImplicitKind kind;
    std::uint8_t unit = 1;
    // The dictionary's code, which an explicit VR element of a file must carry
    // (or OB or OW, which the reader believes always); empty when it takes any
    // code (a tag it does not know, UN, retired ones); "xs" for the tags whose
    // code depends on the data set (kXsVr).
    std::string_view vr;
    ImplicitReading(ImplicitKind k, std::uint8_t u = 1, std::string_view v = {}) : kind(k), unit(u), vr(v) {}
};
using ImplicitKindOf = std::function<ImplicitReading(std::uint32_t tag)>;
// The dictionary's mark of the tags whose code depends on the data set: the
// pixel value tags are US, or SS in an object (or the item of one) whose pixel
// representation is 1; waveform data is SS where the object's waveform data
// representation is SS; any code goes for the others.
inline constexpr std::string_view kXsVr = "xs";

// Sequences nest no deeper than this in a request data set.
inline constexpr int kDeepestSequenceNesting = 8;
// Nor deeper than this in a file: far beyond what any stored object needs
// (structured report trees included), far below what exhausts CTN's stack.
inline constexpr int kDeepestFileNesting = 128;

struct DataSetFault {
    std::string reason;  // empty when the bytes are sound
    bool Sound() const { return reason.empty(); }
};

// A bare data set of a request. Beyond the structure, its items must have even
// lengths, and it holds no file meta information.
// `kindOf` is asked only for implicit VR elements (the network layer reads
// these data sets taking any explicit code).
DataSetFault CheckDataSetStructure(const std::uint8_t* bytes, std::size_t size,
                                   DataSetEncoding encoding, const ImplicitKindOf& kindOf);

// A DIMSE command set (implicit VR little endian, no sequences): every value of
// a defined length inside the set, elements in ascending order, the group length
// of 4 bytes. CTN copies a value of undefined length as 4 GB.
DataSetFault CheckCommandSetStructure(const std::uint8_t* bytes, std::size_t size);

// How CTN is to read a whole file the walk let through, decided once from the
// file and given to both: the walk walks the bytes the way CTN will read them.
struct FileLayout {
    // A DICOM file (preamble, "DICM", file meta information, then the data set
    // in `encoding`), else a bare implicit VR little endian data set.
    bool dicomFile = false;
    DataSetEncoding encoding = DataSetEncoding::ImplicitLittle;
    // A DICOM file's transfer syntax UID without its padding, and where its value
    // lies in the file (length 0: the file names none). CTN takes the value as it
    // stands up to its first NUL: overwriting it with `syntax` and NULs makes CTN
    // read what the walk read.
    std::string syntax;
    std::size_t syntaxAt = 0;
    std::size_t syntaxLength = 0;
    // The data set holds encapsulated pixel data (a value of fragments), which
    // CTN reads only from a file, not from memory.
    bool fragments = false;
};

struct FileFault : DataSetFault {
    FileLayout layout;  // how to read the file, when it is sound
};

// A whole file as it lies on disk: with a 128-byte preamble and "DICM", file
// meta information (explicit VR little endian) and its data set in the transfer
// syntax the meta information names, else a bare implicit VR little endian data
// set (the storage gates' own form). Elements in ascending order at every level
// (CTN loses what it had read on one out of order, the meta information and
// the data set counting as one). Encapsulated pixel data (a value of undefined
// length made of fragments) is walked fragment by fragment.
// The transfer syntax UID is read without its padding; one that is no UID, a
// deflated data set (CTN would read its bytes as elements) and a meta
// information that does not end where its group length says (CTN changes the
// encoding there only) while the data set is encoded otherwise than explicit VR
// little endian are refused. An explicit VR element must carry the code
// `kindOf` gives its tag (ImplicitReading::vr), or OB or OW, pixel data any:
// CTN refuses any other and loses the item it had read.
FileFault CheckFileStructure(const std::uint8_t* bytes, std::size_t size, const ImplicitKindOf& kindOf);

// A bare implicit VR little endian data set from its first byte, preamble or
// not, walked by the rules of a file's data set: the bytes CTN imports.
DataSetFault CheckBareDataSetStructure(const std::uint8_t* bytes, std::size_t size, const ImplicitKindOf& kindOf);

// How CTN's dictionary has it read an implicit VR element. Call with the CTN
// lock held.
ImplicitReading CtnImplicitKind(std::uint32_t tag);

}  // namespace platform
