#pragma once
// The file meta information of a DICOM file (preamble, "DICM", group 0002 in
// explicit VR little endian), written before a received data set whose transfer
// syntax a reader could not guess (anything but implicit VR little endian). Pure
// function; any thread.

#include <string>

namespace platform {

struct MetaInformation {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string transferSyntax;
    std::string implementationClassUid;
    std::string implementationVersionName;  // left out when empty
    std::string sourceAeTitle;              // left out when empty
};

// The bytes of the preamble, the prefix and group 0002.
std::string EncodeMetaInformation(const MetaInformation& meta);

}  // namespace platform
