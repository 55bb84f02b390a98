#include "platform/dicom/DicomObject.h"

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"
#include "platform/dicom/ElementHeader.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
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

// The whole file, or nothing when it cannot be read (CTN then says why).
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Room for the whole file at once (one byte more to see its end), so a large
    // image is not copied and cleared again at each doubling.
    struct stat info {};
    const std::size_t expected =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::vector<std::uint8_t> bytes(expected + 1);
    std::size_t size = 0;
    bool ok = true;
    for (;;) {
        if (size == bytes.size()) bytes.resize(size + std::max<std::size_t>(size, 65536));
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

}  // namespace

DicomObject::~DicomObject() { Close(); }

DicomObject::DicomObject(DicomObject&& other) noexcept
    : m_object(std::exchange(other.m_object, nullptr)), m_owned(std::exchange(other.m_owned, true)) {}

DicomObject& DicomObject::operator=(DicomObject&& other) noexcept {
    if (this != &other) {
        Close();
        m_object = std::exchange(other.m_object, nullptr);
        m_owned = std::exchange(other.m_owned, true);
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
}

Status DicomObject::OpenFile(const std::string& path) {
    Close();
    // CTN's reader trusts what it reads: nesting thousands deep runs it out of
    // stack, and a file cut inside its encapsulated pixel data makes it lose what
    // it had allocated. The structure is walked first; such a file is refused
    // like any unreadable one, before CTN sees it.
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
    CtnLock lock;
    if (bytes) {
        const DataSetFault fault = CheckFileStructure(bytes->data(), bytes->size(), CtnImplicitKind);
        if (!fault.Sound())
            return Status::Error(StatusCode::MalformedData,
                                 "open DICOM file " + path + ": broken structure: " + fault.reason);
    }
    DCM_OBJECT* object = nullptr;
    CONDITION cond = DCM_OpenFile(path.c_str(), DCM_ORDERLITTLEENDIAN | DCM_PART10FILE, &object);
    Status status = CtnStatus(cond, "open DICOM file " + path);
    if (!status.ok()) {
        if (object != nullptr) DCM_CloseObject(&object);
        object = nullptr;
        // A file with a preamble and "DICM" is no bare data set: reading it as
        // one only makes CTN lose what it allocated.
        if (bytes && HasFilePreamble(bytes->data(), bytes->size())) {
            CtnTakeConditions();
            return status;
        }
        // The storage gates keep implicit little-endian objects as bare data sets
        // without preamble and meta header: read those as such.
        CONDITION bare = DCM_OpenFile(path.c_str(), DCM_ORDERLITTLEENDIAN, &object);
        if (bare == DCM_NORMAL && object != nullptr) {
            m_object = object;
            return Status::Ok();
        }
        if (object != nullptr) DCM_CloseObject(&object);
        CtnTakeConditions();
        return status;
    }
    m_object = object;
    return status;
}

Status DicomObject::ImportDataSet(std::string_view bytes) {
    Close();
    CtnLock lock;
    // Walked first for the same reasons as a file (OpenFile).
    const DataSetFault fault =
        CheckFileStructure(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), CtnImplicitKind);
    if (!fault.Sound()) return Status::Error("import DICOM data set: broken structure: " + fault.reason);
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
