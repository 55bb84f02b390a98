// Which transfer syntax a received presentation context is accepted with.
#include "platform/dicom_net/DicomServerAssociation.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferSyntaxTest, ImplicitLittleEndianWinsElseFirstSupportedProposal)
{
    const std::string implicitLe = "1.2.840.10008.1.2";
    const std::string explicitLe = "1.2.840.10008.1.2.1";
    const std::string jpegLossless = "1.2.840.10008.1.2.4.70";
    const std::string deflate = "1.2.840.10008.1.2.1.99";
    struct Case {
        std::vector<std::string> proposed;
        std::string chosen;
    };
    // Implicit little endian wins wherever it stands in the proposal. Otherwise the first proposed
    // syntax that StorableTransferSyntaxes holds wins, so JPEG lossless beats explicit when it is
    // listed first. The UID named deflate is not in that set, and an empty result means nothing
    // proposed is supported.
    const Case cases[] = {
        {{explicitLe, "1.2.840.10008.1.2.2", implicitLe}, implicitLe},
        {{jpegLossless, implicitLe}, implicitLe},
        {{jpegLossless, explicitLe}, jpegLossless},
        {{deflate, explicitLe}, explicitLe},
        {{deflate}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ChooseTransferSyntax(c.proposed, platform::StorableTransferSyntaxes()),
                  c.chosen);
}

}  // namespace
