#pragma once
// The print service of one DICOM gate association: reads the data set of each
// normalised print request, answers it from the association's PrintState, keeps
// image box data sets as pages in the gate's working folder (PrintPages.h) and
// has the storage control move the pages of film boxes taken down to print
// files. Lives on the association's thread; a request whose data set does not
// arrive ends the association.

#include "intake/storage/GateNotify.h"
#include "intake/storage/PrintState.h"
#include "platform/dicom_net/DicomServerAssociation.h"

#include <string>

class CPrintServer {
public:
    CPrintServer(platform::DicomServerAssociation& association, GateOwnerLink owner,
                 std::string workingFolder);

    // Answers one N-GET, N-SET, N-CREATE, N-ACTION or N-DELETE; false when the
    // association cannot go on (its data set did not arrive).
    bool Serve(const platform::ReceivedCommand& command);
    // The peer released the association: printed film boxes still up are taken down.
    void Released() { m_state.TakeDownPrinted(); }

    // Largest data set of one request kept (an image box of a 14 × 17 inch film at
    // 4096 × 5120 pixels of 16 bits is 40 MB).
    static constexpr std::size_t kLargestDataSet = 128u << 20;

private:
    // The page of an image box: implicit little endian stays the bare data set
    // (the system's own form); other syntaxes get file meta information naming them.
    std::string PageOf(const platform::ReceivedCommand& command, const std::string& bytes,
                       const std::string& imageBoxUid) const;

    platform::DicomServerAssociation& m_association;
    PrintState m_state;
};
