/*
 * Test helpers that run shell commands through popen. ShellQuote makes file paths safe to put on a
 * command line. RunCommand returns output only when the command exits 0. DcmdumpValue builds a
 * dcmdump call for one tag and parses the first line it prints.
 */
#include "platform/dicom/testing/DicomTestTools.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace platform::testing {

std::string PydicomFile(const std::string& name) {
    return "/usr/lib/python3/dist-packages/pydicom/data/test_files/" + name;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each quote closes the quoting, adds an escaped quote, then reopens: a'b becomes
        // 'a'\''b'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::optional<std::string> RunCommand(const std::string& commandLine) {
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    // The output is dropped when pclose fails, the command is killed by a signal, or it exits
    // non-zero.
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return std::nullopt;
    return out;
}

std::optional<std::string> DcmdumpValue(const std::string& file, const std::string& tag) {
    auto out = RunCommand("dcmdump -q +P " + tag + " " + ShellQuote(file));
    if (!out || out->empty()) return std::nullopt;
    std::string line = out->substr(0, out->find('\n'));
    // "(0010,0010) PN [Name]     #  22, 1 PatientName" or "(0028,0010) US 64   #  2, 1 Rows"
    if (line.size() < 15) return std::nullopt;
    // Drops the fixed prefix "(gggg,eeee) VR " of 15 characters.
    std::string rest = line.substr(15);
    if (!rest.empty() && rest[0] == '[') {
        // Searching from the end keeps any brackets inside the value. If there is no ']' at all,
        // end is npos and the rest of the line is returned.
        size_t end = rest.rfind("] ");
        if (end == std::string::npos) end = rest.rfind(']');
        return rest.substr(1, end - 1);
    }
    // An element that is present but empty gives an empty string, which is distinct from nothing.
    if (rest.rfind("(no value available)", 0) == 0) return std::string();
    size_t hash = rest.find('#');
    // "64   #  2, 1 Rows" gives "64" once the trailing spaces are trimmed.
    std::string value = rest.substr(0, hash);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

bool WriteCraftedSamples(const std::string& folder) {
    return RunCommand("/usr/bin/python3 " + ShellQuote(CRAFTED_SAMPLES_SCRIPT) + " " + ShellQuote(folder) +
                      " > /dev/null").has_value();
}

}  // namespace platform::testing
