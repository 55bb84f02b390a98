#include "platform/dicom/DicomObject.h"

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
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

// The whole file, or nothing when it cannot be read (CTN then says why).
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
    bool ok = true;
    for (;;) {
        if (bytes.size() - size < 65536) bytes.resize(size + std::max<std::size_t>(size, 65536));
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
    : m_object(std::exchange(other.m_object, nullptr)) {}

DicomObject& DicomObject::operator=(DicomObject&& other) noexcept {
    if (this != &other) {
        Close();
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

void DicomObject::Close() {
    if (m_object == nullptr) return;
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
        if (bytes && bytes->size() >= 132 && std::equal(bytes->begin() + 128, bytes->begin() + 132, "DICM")) {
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

Status DicomObject::CreateEmpty() {
    Close();
    CtnLock lock;
    DCM_OBJECT* object = nullptr;
    Status status = CtnStatus(DCM_CreateObject(&object, 0), "create DICOM object");
    if (status.ok()) m_object = object;
    return status;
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

}  // namespace platform
