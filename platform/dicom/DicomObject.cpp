#include "platform/dicom/DicomObject.h"

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"
#include "platform/dicom/ElementHeader.h"
#include "platform/paths/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// A file's walked bytes and where CTN's stream reader stands in them. CTN reads
// what it needs while it opens the object and comes back, through the same
// reader, for the values it left unread; nothing else changes the bytes.
struct WalkedFileBytes {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t at = 0;
};

namespace {

static_assert(int(DicomVr::AE) == DCM_AE && int(DicomVr::US) == DCM_US &&
              int(DicomVr::RET) == DCM_RET && int(DicomVr::PN) == DCM_PN &&
              int(DicomVr::UT) == DCM_UT, "DicomVr must follow CTN's order");

// Scratch space CTN may use for element values during a scan.
constexpr size_t kScanBufferSize = 64 * 1024;

struct ScanContext {
    const DicomObject::Visitor* visit;
    bool stopped = false;
    std::optional<std::string> failure;  // what a throwing visitor said
};

extern "C" CONDITION VisitElement(const DCM_ELEMENT* e, void* ctx) {
    auto* scan = static_cast<ScanContext*>(ctx);
    if (scan->stopped) return DCM_NORMAL;
    DicomElementView view;
    view.tag = e->tag;
    view.vr = static_cast<DicomVr>(e->representation);
    view.length = e->length;
    view.multiplicity = static_cast<uint32_t>(e->multiplicity);
    if (e->representation != DCM_SQ) view.data = static_cast<const uint8_t*>(e->d.ot);
    // Exceptions must not unwind through CTN's C frames.
    try {
        if (!(*scan->visit)(view)) scan->stopped = true;
    } catch (const std::exception& error) {
        scan->stopped = true;
        scan->failure = error.what();
    } catch (...) {
        scan->stopped = true;
        scan->failure = "unknown exception";
    }
    return DCM_NORMAL;
}

// Appends each piece of an exported data set to the std::string `context`.
extern "C" CONDITION CollectExport(void* buffer, U32 bytes, int, void* context) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(buffer), bytes);
    return DCM_NORMAL;
}

// Reads the whole regular file at `path` into `bytes` (sized to what was
// read), in one read when it has not grown since it was opened; fails with the
// reason when it is no regular file, is larger than kLargestDicomFile (also
// after growing) or cannot be read or held.
Status ReadWholeFile(const std::string& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size) {
    Status why;
    std::uint64_t sourceSize = 0;
    const UniqueFd source = OpenRegularDescriptor(path, kLargestDicomFile, sourceSize, &why);
    if (!source) return why;
    try {
        // One byte of room beyond the size: a read that fills it says the file grew.
        std::size_t room = std::size_t(sourceSize) + 1;
        bytes = std::make_unique_for_overwrite<std::uint8_t[]>(room);
        size = 0;
        for (;;) {
            if (size == room) {
                if (room > kLargestDicomFile)
                    return Status::Error(path + ": too large (it grew past " + std::to_string(kLargestDicomFile) +
                                         " bytes)");
                const std::size_t larger = std::min<std::size_t>(room * 2, kLargestDicomFile + 1);
                auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(larger);
                std::copy_n(bytes.get(), size, grown.get());
                bytes = std::move(grown);
                room = larger;
            }
            const ssize_t n = ::read(source.Get(), bytes.get() + size, room - size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Status::Error(path + ": " + std::strerror(errno));
            if (n == 0) return Status::Ok();
            size += std::size_t(n);
        }
    } catch (const std::bad_alloc&) {
        bytes.reset();
        return Status::Error(path + ": too large to hold in memory (" + std::to_string(sourceSize) + " bytes)");
    }
}

extern "C" CONDITION ReadFromMemory(void* context, void* buffer, int wanted, int* got) {
    auto* stream = static_cast<WalkedFileBytes*>(context);
    const std::size_t n = std::min(std::size_t(std::max(wanted, 0)), stream->size - stream->at);
    std::memcpy(buffer, stream->bytes.get() + stream->at, n);
    stream->at += n;
    *got = int(n);
    return DCM_NORMAL;
}

// CTN's reader hands over offsets and counts as int: a file it reads is at
// most kLargestDicomFile bytes, so each fits, and positions are kept wider.
static_assert(kLargestDicomFile <= std::uint64_t(std::numeric_limits<int>::max()));

extern "C" CONDITION SeekInMemory(void* context, int offset, int whence) {
    auto* stream = static_cast<WalkedFileBytes*>(context);
    long long to = offset;
    if (whence == SEEK_CUR) to += (long long)stream->at;
    else if (whence == SEEK_END) to += (long long)stream->size;
    if (to < 0 || to > (long long)stream->size) {
        static char outOfRange[] = "seek outside the file";
        return COND_PushCondition(DCM_FILEACCESSERROR, outOfRange);
    }
    stream->at = std::size_t(to);
    return DCM_NORMAL;
}

// An anonymous file in memory holding `size` bytes, sealed against any
// change; its descriptor, or -1 with `error` set.
UniqueFd SealedCopy(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    UniqueFd copy(::memfd_create("dicom-file", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy) {
        error = std::strerror(errno);
        return UniqueFd();
    }
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = ::write(copy.Get(), bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return UniqueFd();
        }
        written += std::size_t(n);
    }
    if (::fcntl(copy.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        error = std::strerror(errno);
        return UniqueFd();
    }
    return copy;
}

}  // namespace

DicomObject::DicomObject() = default;
DicomObject::~DicomObject() { Close(); }

DicomObject::DicomObject(DicomObject&& other) noexcept
    : m_object(std::exchange(other.m_object, nullptr)),
      m_owned(std::exchange(other.m_owned, true)),
      m_file(std::move(other.m_file)),
      m_copy(std::move(other.m_copy)) {}

DicomObject& DicomObject::operator=(DicomObject&& other) noexcept {
    if (this != &other) {
        Close();
        m_object = std::exchange(other.m_object, nullptr);
        m_owned = std::exchange(other.m_owned, true);
        m_file = std::move(other.m_file);
        m_copy = std::move(other.m_copy);
    }
    return *this;
}

DicomObject DicomObject::Borrowed(void* object) {
    DicomObject item;
    item.m_object = object;
    item.m_owned = false;
    return item;
}

void DicomObject::Close() {
    if (m_object == nullptr) return;
    if (!m_owned) {
        m_object = nullptr;
        m_owned = true;
        return;
    }
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    CONDITION cond = DCM_CloseObject(&object);
    if (!CTN_SUCCESS(cond)) CtnTakeConditions();
    m_object = nullptr;
    m_file.reset();
    m_copy.Reset();
}

Status DicomObject::OpenFile(const std::string& path) {
    Close();
    // CTN's reader trusts what it reads: nesting thousands deep runs it out of
    // stack, and a file cut inside its encapsulated pixel data makes it lose what
    // it had allocated. The file is read once, into memory, and walked there:
    // such a file is refused before CTN sees it. CTN then reads those same
    // bytes, never the path again (which could name other bytes by then):
    // through its stream reader, which the object keeps with the bytes for the
    // values CTN leaves unread until they are asked for (pixel data), or, for
    // encapsulated pixel data, which that reader cannot read, from a sealed copy.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    if (Status read = ReadWholeFile(path, bytes, size); !read.ok()) return read.WithContext("open DICOM file");
    CtnLock lock;
    FileFault fault;
    if (size > 0) fault = CheckFileStructure(bytes.get(), size, CtnImplicitKind);
    if (!fault.Sound())
        return Status::Error(StatusCode::MalformedData, "open DICOM file " + path + ": broken structure: " + fault.reason);
    const FileLayout& layout = fault.layout;
    if (layout.dicomFile) {
        std::fill_n(bytes.get() + layout.syntaxAt, layout.syntaxLength, std::uint8_t(0));
        std::copy(layout.syntax.begin(), layout.syntax.end(), bytes.get() + layout.syntaxAt);
    }
    const unsigned long options = DCM_ORDERLITTLEENDIAN | (layout.dicomFile ? DCM_PART10FILE : 0);
    DCM_OBJECT* object = nullptr;
    Status status;
    UniqueFd copy;
    std::unique_ptr<WalkedFileBytes> file;
    if (!layout.fragments) {
        file = std::make_unique<WalkedFileBytes>(WalkedFileBytes{std::move(bytes), size, 0});
        status = CtnStatus(DCM_ReadStream(&object, options, long(size), file.get(), ReadFromMemory, SeekInMemory),
                           "open DICOM file " + path);
    } else {
        // Encapsulated pixel data CTN reads only from a file: the walked bytes
        // go into a file in memory, sealed against change before CTN opens it,
        // which the object keeps open for the fragments CTN reads from it later.
        std::string error;
        copy = SealedCopy(bytes.get(), size, error);
        if (!copy) return Status::Error("open DICOM file " + path + ": " + error);
        const std::string copyPath = "/proc/self/fd/" + std::to_string(copy.Get());
        status = CtnStatus(DCM_OpenFile(copyPath.c_str(), options, &object), "open DICOM file " + path);
    }
    if (!status.ok()) {
        if (object != nullptr) DCM_CloseObject(&object);
        CtnTakeConditions();
        return status;
    }
    m_object = object;
    m_file = std::move(file);
    m_copy = std::move(copy);
    return status;
}

Status DicomObject::ImportDataSet(std::string_view bytes) {
    Close();
    // A peer's data set, walked first for the same reasons as a file (OpenFile):
    // a bare implicit VR little endian data set from its first byte, as CTN
    // imports it, whatever the bytes begin with.
    CtnLock lock;
    const DataSetFault fault = CheckBareDataSetStructure(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size(), CtnImplicitKind);
    if (!fault.Sound())
        return Status::Error(StatusCode::MalformedData, "import DICOM data set: broken structure: " + fault.reason);
    // CTN's reader takes a writable buffer.
    std::vector<unsigned char> buffer(bytes.begin(), bytes.end());
    DCM_OBJECT* object = nullptr;
    Status status = CtnStatus(DCM_ImportStream(buffer.data(), static_cast<unsigned long>(buffer.size()),
                                               DCM_ORDERLITTLEENDIAN, &object),
                              "import DICOM data set");
    if (!status.ok()) {
        if (object != nullptr) DCM_CloseObject(&object);
        CtnTakeConditions();
        return status;
    }
    m_object = object;
    return status;
}

Status DicomObject::CreateEmpty(GroupLengths groupLengths) {
    Close();
    CtnLock lock;
    DCM_OBJECT* object = nullptr;
    const unsigned long options = groupLengths == GroupLengths::Omitted ? DCM_NOGROUPLENGTH : 0;
    Status status = CtnStatus(DCM_CreateObject(&object, options), "create DICOM object");
    if (status.ok()) m_object = object;
    return status;
}

Status DicomObject::AddElement(uint32_t tag, DicomVr vr, std::string_view value) {
    if (m_object == nullptr) return Status::Error("add DICOM element: no object");
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    DCM_ELEMENT e{};
    e.tag = tag;
    e.representation = static_cast<DCM_VALUEREPRESENTATION>(vr);
    e.multiplicity = 1;
    e.length = static_cast<U32>(value.size());
    // CTN copies the value; it only takes a writable pointer.
    e.d.ot = const_cast<char*>(value.data());
    Status status = CtnStatus(DCM_AddElement(&object, &e), "add DICOM element");
    m_object = object;
    return status;
}

Status DicomObject::AddU16(uint32_t tag, uint16_t value) {
    return AddElement(tag, DicomVr::US, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

Status DicomObject::ExportWithoutMetaInformation(std::string& into) {
    if (m_object == nullptr) return Status::Error("export DICOM object: no object");
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    DCM_RemoveGroup(&object, 0x0002);
    CtnTakeConditions();  // an object without group 0002 is fine
    std::vector<char> buffer(64 * 1024);
    Status status = CtnStatus(DCM_ExportStream(&object, DCM_ORDERLITTLEENDIAN, buffer.data(), buffer.size(),
                                               CollectExport, &into),
                              "export DICOM object");
    m_object = object;
    return status;
}

Status DicomObject::WriteDataSetFile(const std::string& path) const {
    if (m_object == nullptr) return Status::Error("write DICOM file " + path + ": no object");
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    return CtnStatus(DCM_WriteFile(&object, DCM_ORDERLITTLEENDIAN, path.c_str()), "write " + path);
}

Status DicomObject::Scan(const Visitor& visit) const {
    if (m_object == nullptr) return Status::Error("scan DICOM object: no object");
    std::vector<unsigned char> buffer(kScanBufferSize);
    ScanContext ctx{&visit, false, std::nullopt};
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    CONDITION cond = DCM_ScanParseObject(&object, buffer.data(), buffer.size(), nullptr, 0,
                                         &VisitElement, &ctx);
    Status status = CtnStatus(cond, "scan DICOM object");
    if (status.ok() && ctx.failure)
        return Status::Error("scan DICOM object: the visitor failed: " + *ctx.failure);
    return status;
}

std::optional<uint32_t> DicomObject::FindElementSize(uint32_t tag) const {
    if (m_object == nullptr) return std::nullopt;
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    U32 size = 0;
    if (!CTN_SUCCESS(DCM_GetElementSize(&object, tag, &size))) {
        CtnTakeConditions();
        return std::nullopt;
    }
    return size;
}

std::optional<std::string> DicomObject::FindText(uint32_t tag) const {
    if (m_object == nullptr) return std::nullopt;
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    DCM_ELEMENT e{};
    e.tag = tag;
    if (!CTN_SUCCESS(DCM_GetElement(&object, tag, &e))) {
        CtnTakeConditions();
        return std::nullopt;
    }
    if (!DCM_IsString(e.representation)) return std::nullopt;
    if (e.length == 0) return std::string();
    if (e.length == 0xFFFFFFFFu) return std::nullopt;
    std::string value(e.length, '\0');
    e.d.string = value.data();
    U32 got = 0;
    void* ctx = nullptr;
    if (!CTN_SUCCESS(DCM_GetElementValue(&object, &e, &got, &ctx))) {
        CtnTakeConditions();
        return std::nullopt;
    }
    value.resize(got);
    return value;
}

std::optional<uint16_t> DicomObject::FindU16(uint32_t tag) const {
    if (m_object == nullptr) return std::nullopt;
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    DCM_ELEMENT e{};
    if (!CTN_SUCCESS(DCM_GetElement(&object, tag, &e))) {
        CtnTakeConditions();
        return std::nullopt;
    }
    if (e.representation != DCM_US || e.length < 2) return std::nullopt;
    unsigned short value = 0;
    e.length = sizeof value;
    e.d.us = &value;
    U32 got = 0;
    void* ctx = nullptr;
    if (!CTN_SUCCESS(DCM_GetElementValue(&object, &e, &got, &ctx)) || got < 2) {
        CtnTakeConditions();
        return std::nullopt;
    }
    return value;
}

Status DicomObject::ForEachItem(uint32_t sequence, const ItemVisitor& visit) const {
    if (m_object == nullptr) return Status::Error("walk DICOM sequence: no object");
    CtnLock lock;
    auto* object = static_cast<DCM_OBJECT*>(m_object);
    LST_HEAD* list = nullptr;
    Status status = CtnStatus(DCM_GetSequenceList(&object, sequence, &list), "walk DICOM sequence");
    if (!status.ok()) return status;
    if (list == nullptr) return Status::Error("walk DICOM sequence: no items");
    auto* item = static_cast<DCM_SEQUENCE_ITEM*>(LST_Head(&list));
    if (item != nullptr) LST_Position(&list, reinterpret_cast<LST_NODE*>(item));  // LST_Next walks from the current node
    for (; item != nullptr; item = static_cast<DCM_SEQUENCE_ITEM*>(LST_Next(&list))) {
        const DicomObject borrowed = Borrowed(item->object);
        if (!visit(borrowed)) break;
    }
    return status;
}

}  // namespace platform
