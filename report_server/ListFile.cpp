/*
 * Reads and writes a list file: a first line holding the selected index as a number, then one item
 * per line in GBK, each line ended by CR LF. LoadListFile converts the items to UTF-8 and
 * SaveListFile converts them back; both stop with an error at an item that does not convert.
 * Writing goes through WriteFileAtomically, and the index written is -1 unless it names an
 * existing line.
 */
#include "report_server/ListFile.h"

#include "platform/settings/AtomicFile.h"
#include "platform/text/GbkCodec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

using platform::Status;

namespace {

// The number a line begins with: blanks, an optional sign, digits; 0 without digits.
int LeadingNumber(const std::string& line)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    if (line[i] == '+' || line[i] == '-') {
        negative = line[i] == '-';
        ++i;
    }
    long value = 0;
    // The value stops growing once it reaches 100000000, so "12345678901" gives 123456789 and the
    // result fits an int; "-" without digits gives 0.
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value < 100000000) {
        value = value * 10 + (line[i] - '0');
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool MissingListFile(const std::filesystem::path& path)
{
    // An error while checking also counts as missing, because exists with an error_code returns
    // false then.
    std::error_code ec;
    return !std::filesystem::exists(path, ec);
}

Status LoadListFile(const std::filesystem::path& path, ListFileContent& content)
{
    content = ListFileContent{};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return Status::Error("read " + path.string() + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::Error("read " + path.string() + ": " + std::strerror(errno));
    std::string bytes;
    char buffer[4096];
    // Reads in 4096-byte blocks; the last, partial block fails read() but has gcount() > 0 and is
    // still appended.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (in.bad())
        return Status::Error("read " + path.string() + ": read error");

    std::vector<std::string> raw;
    size_t start = 0;
    // "0\r\na\r\nb" splits into "0", "a" and "b"; a final "\n" adds no empty line because start
    // then equals the size, and only lines ended by "\n" lose a trailing "\r".
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos
                                                                        : end - start);
        if (end != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        raw.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (raw.empty())
        return Status::Ok();  // an empty file: no lines, nothing selected

    // The first line holds only the selection and is never an item; items are checked from the
    // second line on, which is why messages say line i + 1.
    int selected = LeadingNumber(raw.front());
    for (size_t i = 1; i < raw.size(); ++i) {
        // A damaged line is refused rather than shown as escape characters.
        if (!platform::IsValidGbk(raw[i]))
            return Status::Error("read " + path.string() + " line " + std::to_string(i + 1) +
                                 ": bytes that are no GBK character");
        std::string utf8;
        Status status = platform::GbkToUtf8(raw[i], utf8);
        if (!status)
            return status.WithContext("read " + path.string() + " line " + std::to_string(i + 1));
        content.lines.push_back(std::move(utf8));
    }
    // A stored -1 selects the first item: with lines a and b it selects a, while an index of 5
    // with two lines, or -1 with no lines, gives -1.
    if (selected == -1)
        selected = 0;
    content.selected =
        selected >= 0 && selected < static_cast<int>(content.lines.size()) ? selected : -1;
    return Status::Ok();
}

Status SaveListFile(const std::filesystem::path& path, const ListFileContent& content)
{
    int selected = content.selected >= 0 && content.selected < static_cast<int>(content.lines.size())
                       ? content.selected
                       : -1;
    std::string bytes = std::to_string(selected) + "\r\n";
    for (size_t i = 0; i < content.lines.size(); ++i) {
        std::string gbk;
        Status status = platform::Utf8ToGbk(content.lines[i], gbk);
        if (!status)
            return status.WithContext("write " + path.string() + " line " + std::to_string(i + 2));
        // The check runs on the GBK bytes, because an item holding CR or LF would split into two
        // items when read back.
        if (gbk.find_first_of("\r\n") != std::string::npos)
            return Status::Error("write " + path.string() + " line " + std::to_string(i + 2) +
                                 ": an item cannot hold a line end");
        bytes += gbk + "\r\n";
    }
    return platform::WriteFileAtomically(path, bytes).WithContext("write " + path.string());
}
