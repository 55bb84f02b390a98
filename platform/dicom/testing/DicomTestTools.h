#pragma once
// Helpers for tests that check our DICOM reading against dcmtk's command-line
// tools and pydicom's sample files. Test code only; failures come back as empty
// results and the calling test reports them.

#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// Folder of pydicom's sample files (Debian package python3-pydicom).
std::string PydicomFile(const std::string& name);

// Runs a shell command line, returning its standard output, or nothing when it
// could not run or exited non-zero.
std::optional<std::string> RunCommand(const std::string& commandLine);

// Quotes a path for the shell.
std::string ShellQuote(const std::string& text);

// The value of one element as `dcmdump +P gggg,eeee` prints it: the text inside
// [...] for text elements, or the numbers for binary ones; nothing when absent.
std::optional<std::string> DcmdumpValue(const std::string& file, const std::string& tag);

// Writes the crafted files of crafted_samples.py (pydicom's samples with a few
// bytes changed: odd fragments, values not a whole number of their unit, a
// transfer syntax padded with a space, elements out of order...) into `folder`;
// false when the script failed. A file's path: folder + "/" + its name there.
bool WriteCraftedSamples(const std::string& folder);

}  // namespace platform::testing
