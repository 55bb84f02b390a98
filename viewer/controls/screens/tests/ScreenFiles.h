/*
 * Writes raw pixel bytes and a text dump of tags beside them in `folder`, then runs dump2dcm to
 * build a .dcm whose pixel data is read from that raw file. Each writer returns the .dcm path, or
 * an empty string when the command fails. Names come from the instance number, so writing the same
 * instance twice overwrites the earlier files.
 */
#pragma once
// Small DICOM files for the screens' tests, written with dcmtk's dump2dcm.

#include "platform/dicom/testing/DicomTestTools.h"

#include <fstream>
#include <string>
#include <vector>

namespace screens_test {

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

// A 16 × 16 8-bit image whose pixels are `fill`, instance number `instance`.
inline std::string WriteImage(const std::string& folder, int instance, int fill)
{
    // The "i" prefix, against "f" in WriteFrames, keeps the two writers' files apart for the same
    // instance.
    const std::string base = folder + "/i" + std::to_string(instance);
    {
        // The inner scope closes the stream, so all 256 bytes (16 × 16 at one byte) are on disk
        // before dump2dcm reads them.
        std::ofstream out(base + ".raw", std::ios::binary);
        for (int i = 0; i < 256; ++i)
            out.put(char(fill));
    }
    // The temporary stream is destroyed at the end of this statement, which flushes the dump
    // before the command runs.
    std::ofstream(base + ".dump") << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n"
                                  << "(0008,0018) UI 1.2.3.9." << instance << "\n(0020,0013) IS " << instance
                                  << "\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n(0028,0010) US 16\n"
                                  << "(0028,0011) US 16\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n"
                                  << "(0028,0103) US 0\n(7fe0,0010) OB =" << base << ".raw\n";
    if (!RunCommand("dump2dcm -q +te " + ShellQuote(base + ".dump") + " " + ShellQuote(base + ".dcm")))
        return "";
    return base + ".dcm";
}

// A side × side 8-bit image of one frame per grey in `greys` (a multi-frame
// image when there are several), SOP instance UID 1.2.3.9.<instance>.
inline std::string WriteFrames(const std::string& folder, int instance, const std::vector<int>& greys, int side)
{
    const std::string base = folder + "/f" + std::to_string(instance);
    {
        std::ofstream out(base + ".raw", std::ios::binary);
        // Frames go back to back, side × side bytes each: greys {10, 200} with side 4 give 32
        // bytes.
        for (int grey : greys)
            out << std::string(std::size_t(side) * std::size_t(side), char(grey));
    }
    std::ofstream dump(base + ".dump");
    dump << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n"
         << "(0008,0018) UI 1.2.3.9." << instance << "\n(0020,0013) IS " << instance
         << "\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n";
    // A single grey writes no frame count, giving an ordinary single-frame image.
    if (greys.size() > 1)
        dump << "(0028,0008) IS " << greys.size() << "\n";
    dump << "(0028,0010) US " << side << "\n(0028,0011) US " << side
         << "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
         << "(7fe0,0010) OB =" << base << ".raw\n";
    // Closed explicitly so the dump is complete before dump2dcm reads it.
    dump.close();
    if (!RunCommand("dump2dcm -q +te " + ShellQuote(base + ".dump") + " " + ShellQuote(base + ".dcm")))
        return "";
    return base + ".dcm";
}

}  // namespace screens_test
