/*
 * Serves the normalised print requests of one association. For each request it reads the data set
 * up to a size limit, decodes it, lets PrintState build the answer and sends that answer back.
 * PrintState's page hand-over and left-page notices reach the storage control through the gate's
 * owner link.
 */
#include "intake/storage/CPrintServer.h"

#include "intake/storage/PrintFileNotify.h"
#include "platform/core/Log.h"
#include "platform/dicom_net/FileMetaInformation.h"

#include <filesystem>

namespace {
// Status answered when the data set is too long or cannot be decoded; the association goes on.
constexpr std::uint16_t kProcessingFailure = 0x0110;
}  // namespace

CPrintServer::CPrintServer(platform::DicomServerAssociation& association, GateOwnerLink owner,
                           std::string workingFolder)
    : m_association(association),
      m_state(
          workingFolder, [owner](const std::filesystem::path& page) { return NotifyPrintFile(owner, page.string()); },
          [owner] { NotifyPrintPagesLeft(owner); })
{
}

std::string CPrintServer::PageOf(const platform::ReceivedCommand& command, const std::string& bytes,
                                 const std::string& imageBoxUid) const
{
    std::string content;
    // The meta information uses the association's default implementation UID and version name, and
    // the peer's calling title as its source.
    if (command.transferSyntax != platform::kImplicitLittleEndian)
        content = platform::EncodeMetaInformation(
            {kGrayscaleImageBoxClass, imageBoxUid, command.transferSyntax,
             platform::DicomServerAssociation::Options{}.implementationClassUid,
             platform::DicomServerAssociation::Options{}.implementationVersionName,
             m_association.Request().callingAeTitle});
    content += bytes;
    return content;
}

bool CPrintServer::Serve(const platform::ReceivedCommand& command)
{
    std::string bytes;
    bool tooLong = false;
    platform::Status s = m_association.ReceiveNDataSet(command, bytes, kLargestDataSet, &tooLong);
    platform::NAnswer answer;
    if (!s.ok()) {
        LOG_WARNING("print request: " << s.text());
        // Only an over-long data set still gets an answer; after any other receive failure nothing
        // more can be read.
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
            // PrintState calls this function with an image box UID whenever it keeps a page.
            answer = m_state.Handle(command, std::move(request),
                                    [&](const std::string& uid) { return PageOf(command, bytes, uid); });
        }
    }
    // Every request that was read is answered, whether it succeeded or failed; a failed answer
    // ends the association.
    s = m_association.AnswerN(command, answer);
    if (!s.ok()) {
        LOG_WARNING("print answer: " << s.text());
        return false;
    }
    return true;
}
