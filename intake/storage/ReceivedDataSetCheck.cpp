#include "intake/storage/ReceivedDataSetCheck.h"

#include "intake/storage/ImageCompleteness.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"
#include "platform/core/UniqueFd.h"

#include <optional>
#include <span>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file's bytes, mapped read-only for as long as this lives.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& file)
    {
        const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return;
        struct stat info {};
        if (::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
            m_size = static_cast<std::size_t>(info.st_size);
            if (m_size == 0) {
                m_ok = true;
            } else {
                void* at = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
                if (at != MAP_FAILED) {
                    m_bytes = static_cast<const std::uint8_t*>(at);
                    m_ok = true;
                }
            }
        }
    }
    ~MappedFile()
    {
        if (m_bytes != nullptr)
            ::munmap(const_cast<std::uint8_t*>(m_bytes), m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool Ok() const { return m_ok; }
    const std::uint8_t* Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_size; }

private:
    const std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    bool m_ok = false;
};

DataSetVerdict Refused(std::uint16_t status, std::string reason) { return {status, std::move(reason)}; }

}  // namespace

DataSetVerdict JudgeReceivedDataSet(const ReceivedObject& file, std::string_view commandSopClass,
                                    std::string_view commandSopInstance)
{
    {
        // The bytes the gate kept are the file's; only without them is the file read back.
        std::optional<MappedFile> mapped;
        std::span<const std::uint8_t> bytes;
        if (file.bytes) {
            bytes = *file.bytes;
        } else {
            mapped.emplace(file.file);
            if (!mapped->Ok())
                return Refused(kCannotUnderstand, "the received data set cannot be read");
            bytes = {mapped->Bytes(), mapped->Size()};
        }
        // Implicit VR elements are read as CTN's dictionary has them; each tag is
        // looked up once, under the lock only for the lookup.
        std::unordered_map<std::uint32_t, platform::ImplicitReading> kinds;
        const platform::ImplicitKindOf kindOf = [&kinds](std::uint32_t tag) {
            const auto known = kinds.find(tag);
            if (known != kinds.end())
                return known->second;
            platform::CtnLock lock;
            const platform::ImplicitReading reading = platform::CtnImplicitKind(tag);
            kinds.emplace(tag, reading);
            return reading;
        };
        const platform::DataSetFault fault = platform::CheckFileStructure(bytes.data(), bytes.size(), kindOf);
        if (!fault.Sound())
            return Refused(kCannotUnderstand, "broken structure: " + fault.reason);
    }
    const ReceivedObjectFacts facts = ReadReceivedObjectFacts(file, commandSopClass);
    if (facts.image == ImageVerdict::Unreadable)
        return Refused(kCannotUnderstand, "the data set cannot be walked to its end");
    if (!facts.sopClass || !facts.sopInstance || facts.sopClass->empty() || facts.sopInstance->empty())
        return Refused(kCannotUnderstand, "the data set names no SOP class or instance");
    if (*facts.sopClass != commandSopClass)
        return Refused(kDataSetDoesNotMatchClass, "the data set is of class " + *facts.sopClass + ", the request named " +
                                                      std::string(commandSopClass));
    if (*facts.sopInstance != commandSopInstance)
        return Refused(kDataSetDoesNotMatchClass, "the data set is instance " + *facts.sopInstance +
                                                      ", the request named " + std::string(commandSopInstance));
    // Over DICOM a data set arrives with its length: one without pixel data is
    // the sender's object as it is, not a cut; pixel data shorter than rows,
    // columns and frames require cannot be drawn by any reader.
    if (facts.image == ImageVerdict::ShortPixelData)
        return Refused(kCannotUnderstand, "its pixel data are shorter than its attributes require");
    return {};
}
