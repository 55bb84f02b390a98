#include "intake/storage/CPrintServer.h"

#include "intake/storage/PrintFileNotify.h"
#include "platform/core/Log.h"
#include "platform/dicom_net/FileMetaInformation.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {
constexpr std::uint16_t kProcessingFailure = 0x0110;
}  // namespace

CPrintServer::CPrintServer(platform::DicomServerAssociation& association, GateOwnerLink owner,
                           std::string workingFolder)
    : m_association(association),
      m_owner(owner),
      m_workingFolder(std::move(workingFolder)),
      m_state([owner](const std::string& path) { return NotifyPrintFile(owner, path); })
{
}

std::optional<std::string> CPrintServer::WriteDataSet(const platform::ReceivedCommand& command,
                                                      const std::string& bytes,
                                                      const std::string& imageBoxUid)
{
    // Written under a temporary name and renamed when whole: the control never
    // copies half a data set. Implicit little endian stays the bare data set (the
    // system's own form); other syntaxes get file meta information naming them.
    const std::filesystem::path folder(m_workingFolder.empty() ? "." : m_workingFolder);
    std::string partial = (folder / ".print.XXXXXX").string();
    int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) {
        LOG_WARNING("print: create a file in " << folder.string() << ": " << std::strerror(errno));
        return std::nullopt;
    }
    std::string content;
    if (command.transferSyntax != platform::kImplicitLittleEndian)
        content = platform::EncodeMetaInformation(
            {kGrayscaleImageBoxClass, imageBoxUid, command.transferSyntax,
             platform::DicomServerAssociation::Options{}.implementationClassUid,
             platform::DicomServerAssociation::Options{}.implementationVersionName,
             m_association.Request().callingAeTitle});
    content += bytes;
    bool ok = true;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    ok = ::close(fd) == 0 && ok;
    const std::string file = (folder / (imageBoxUid + ".dcm")).string();
    if (!ok || ::rename(partial.c_str(), file.c_str()) != 0) {
        LOG_WARNING("print: write " << file << ": " << std::strerror(errno));
        ::unlink(partial.c_str());
        return std::nullopt;
    }
    return file;
}

bool CPrintServer::Serve(const platform::ReceivedCommand& command)
{
    std::string bytes;
    bool tooLong = false;
    platform::Status s = m_association.ReceiveNDataSet(command, bytes, kLargestDataSet, &tooLong);
    platform::NAnswer answer;
    if (!s.ok()) {
        LOG_WARNING("print request: " << s.text());
        if (!tooLong)
            return false;  // the data set did not arrive: the association is gone
        answer.status = kProcessingFailure;
        answer.errorComment = "data set too long";
    } else {
        platform::NormalizedDataSet request;
        s = platform::NormalizedDataSet::Decode(bytes, command.transferSyntax, request);
        if (!s.ok()) {
            LOG_WARNING("print request: " << s.text());
            answer.status = kProcessingFailure;
            answer.errorComment = "parse the request's data set";
        } else {
            answer = m_state.Handle(command, std::move(request), [&](const std::string& uid) {
                return WriteDataSet(command, bytes, uid);
            });
        }
    }
    s = m_association.AnswerN(command, answer);
    if (!s.ok()) {
        LOG_WARNING("print answer: " << s.text());
        return false;
    }
    return true;
}
