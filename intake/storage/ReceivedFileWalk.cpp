#include "intake/storage/ReceivedFileWalk.h"

#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/dicom/ElementHeader.h"
#include "platform/paths/DescriptorIo.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::FileWalkResult;

constexpr std::string_view kExplicitLittleSyntax = "1.2.840.10008.1.2.1";
// Meta information longer than this is no meta information a writer makes.
constexpr std::uint64_t kLargestMetaInformation = 1u << 20;
constexpr std::size_t kInputChunk = 64 * 1024;
constexpr std::size_t kOutputChunk = 256 * 1024;

// Where a DICOM file's meta information ends and where the value of its
// transfer syntax UID lies.
struct MetaLayout {
    std::uint64_t dataSetStart = 0;
    std::uint64_t syntaxAt = 0;
    std::uint32_t syntaxLength = 0;
};

std::optional<MetaLayout> ReadMetaLayout(platform::ElementFile& in)
{
    in.Restart(platform::kPreambleSize + 4);
    MetaLayout layout;
    bool named = false;
    while (in.Position() < in.Size()) {
        const std::uint64_t start = in.Position();
        platform::ElementHeader h;
        if (!in.ReadHeader(platform::kExplicitLittle, h))
            return std::nullopt;
        if (h.tag >> 16 != platform::kMetaGroup) {
            in.Restart(start);
            break;
        }
        if (h.length == platform::kUndefinedLength)
            return std::nullopt;
        if (h.tag == platform::kTransferSyntaxTag) {
            layout.syntaxAt = in.Position();
            layout.syntaxLength = h.length;
            named = true;
        }
        if (!in.Skip(h.length))
            return std::nullopt;
    }
    layout.dataSetStart = in.Position();
    if (!named || layout.dataSetStart > kLargestMetaInformation || layout.syntaxLength < kExplicitLittleSyntax.size())
        return std::nullopt;
    return layout;
}

// A file without a name: in the received file's folder (so a large data set
// takes disk, not memory), or in memory where the folder cannot hold one.
class NamelessFile {
public:
    explicit NamelessFile(const fs::path& folder) : m_fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600))
    {
        if (!m_fd)
            m_fd.Reset(::memfd_create("inflated-data-set", MFD_CLOEXEC));
    }

    int Descriptor() const { return m_fd.Get(); }
    // A path that opens this very file.
    fs::path Path() const { return "/proc/self/fd/" + std::to_string(m_fd.Get()); }

private:
    platform::UniqueFd m_fd;
};

// The deflated data set of `file` from `layout.dataSetStart` inflated into `copy`,
// after the file's own preamble and meta information with its transfer syntax
// rewritten in place as explicit VR little endian (padded with NULs to the same
// length). False when the file ends before the stream does, or the stream is corrupt.
bool InflateInto(const fs::path& file, const MetaLayout& layout, std::uint64_t fileSize, int copy)
{
    const platform::UniqueFd owned(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!owned)
        return false;
    const int fd = owned.Get();

    std::vector<char> meta(layout.dataSetStart);
    if (!platform::ReadAllAt(fd, meta.data(), meta.size(), 0))
        return false;
    std::memset(meta.data() + layout.syntaxAt, 0, layout.syntaxLength);
    std::memcpy(meta.data() + layout.syntaxAt, kExplicitLittleSyntax.data(), kExplicitLittleSyntax.size());
    if (!platform::WriteAll(copy, meta.data(), meta.size()))
        return false;

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)  // raw deflate, no zlib header
        return false;
    struct Ender {
        z_stream* s;
        ~Ender() { inflateEnd(s); }
    } ender{&stream};
    std::vector<unsigned char> input(kInputChunk);
    std::vector<unsigned char> output(kOutputChunk);
    std::uint64_t offset = layout.dataSetStart;
    std::uint64_t inflated = 0;
    for (;;) {
        if (stream.avail_in == 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), fileSize - offset));
            if (n == 0)
                return false;  // the stream is cut: the file ends before it does
            if (!platform::ReadAllAt(fd, input.data(), n, offset))
                return false;
            offset += n;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(n);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = output.size() - stream.avail_out;
        inflated += produced;
        if (inflated > kLargestInflatedDataSet || !platform::WriteAll(copy, output.data(), produced))
            return false;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_in == 0))
            return false;  // corrupt
    }
    // Bytes after the end of the stream are not the data set's (some writers
    // leave a checksum and length there); a cut file ends before the stream does.
    return true;
}

}  // namespace

FileWalkResult WalkReceivedFile(const ReceivedObject& object, platform::FileWalkVisitor& visitor)
{
    const fs::path& file = object.file;
    const FileWalkResult result = object.bytes
                                      ? platform::WalkBytesToEnd(object.bytes->data(), object.bytes->size(), visitor)
                                      : platform::WalkFileToEnd(file, visitor);
    if (result != FileWalkResult::Deflated)
        return result;
    platform::ElementFile in(file);
    const std::optional<MetaLayout> layout = in.Ok() ? ReadMetaLayout(in) : std::nullopt;
    if (!layout)
        return FileWalkResult::Broken;
    NamelessFile copy(file.parent_path().empty() ? fs::path(".") : file.parent_path());
    if (copy.Descriptor() < 0) {
        LOG_WARNING("no room to inflate " << file.string() << ": " << std::strerror(errno));
        return FileWalkResult::Broken;
    }
    if (!InflateInto(file, *layout, in.Size(), copy.Descriptor()))
        return FileWalkResult::Broken;
    const FileWalkResult inflated = platform::WalkFileToEnd(copy.Path(), visitor);
    return inflated == FileWalkResult::Deflated ? FileWalkResult::Broken : inflated;
}
