// The meta information written before a received data set, read back by dcmtk's dcmdump.
#include "platform/dicom_net/FileMetaInformation.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Runs `command` through the shell and returns all it wrote to standard output, or an empty string
// if the pipe cannot be opened; the deleter closes the pipe on every return.
std::string RunCommand(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n;
    // A read of zero bytes ends the loop, at end of output or on a read error.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

TEST(FileMetaInformationTest, DcmdumpReadsMetaAndDataSet)
{
    const test_support::TempFolder folder;
    const std::string file = folder.File("meta.dcm");
    // Odd UID lengths exercise the padding; the data set is explicit VR little
    // endian: (0010,0010) PN "DOE^JOHN".
    platform::MetaInformation meta{"1.2.840.10008.5.1.4.1.1.7", "1.2.3.45", "1.2.840.10008.1.2.1",
                                   "1.2.840.113654.2.3.1995.2.10.2", "MIRCTN22OCT98", "PEER"};
    {
        // The inner scope closes the stream, so the bytes are flushed before dcmdump opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        // The length 16 is needed because the data set's bytes hold zeros, which would end a
        // string built from the literal alone.
        out << platform::EncodeMetaInformation(meta)
            << std::string("\x10\x00\x10\x00PN\x08\x00" "DOE^JOHN", 16);
    }
    // Standard error is merged in so dcmdump's complaints land in `dump`.
    const std::string dump = RunCommand("dcmdump -q " + file + " 2>&1");
    for (const char* expected : {"(0002,0001) OB 00\\01", "(0002,0002) UI =SecondaryCaptureImageStorage",
                                 "(0002,0003) UI [1.2.3.45]", "(0002,0010) UI =LittleEndianExplicit",
                                 "(0002,0013) SH [MIRCTN22OCT98]", "(0002,0016) AE [PEER]",
                                 "(0010,0010) PN [DOE^JOHN]"})
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    // dcmdump marks warnings with "W:" and errors with "E:"; neither may appear.
    EXPECT_EQ(dump.find("W:"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("E:"), std::string::npos) << dump;
}

}  // namespace
