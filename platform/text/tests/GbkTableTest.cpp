// Checks the codec against an independent GBK table: the one of Python's codecs,
// asked at test time for every double-byte code.
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

namespace platform {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Every double-byte code (lead 0x81-0xFE, trail 0x40-0xFE but 0x7F) mapped to
// its UTF-8 text, or to "" when the reference refuses it (then the codec carries
// its bytes as escape characters).
std::map<std::string, std::string> ReferenceTable()
{
    const char* script =
        "import sys\n"
        "for l in range(0x81, 0xFF):\n"
        "    for t in range(0x40, 0xFF):\n"
        "        if t == 0x7F: continue\n"
        "        b = bytes([l, t])\n"
        "        try: u = b.decode('gbk').encode('utf-8').hex()\n"
        "        except UnicodeDecodeError: u = '-'\n"
        "        sys.stdout.write(b.hex() + ' ' + u + '\\n')\n";
    std::string command = std::string(kPython) + " -c \"" + script + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::map<std::string, std::string> table;
    if (!pipe) return table;
    std::string output;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);

    auto fromHex = [](const std::string& hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    };
    std::istringstream lines(output);
    std::string code, utf8;
    while (lines >> code >> utf8) table[fromHex(code)] = utf8 == "-" ? "" : fromHex(utf8);
    return table;
}

TEST(GbkTableTest, EveryDoubleByteCodeAgreesWithAnIndependentTable)
{
    ASSERT_TRUE(std::filesystem::exists(kPython)) << kPython << " is missing: scripts/install-deps installs python3";
    const std::map<std::string, std::string> table = ReferenceTable();
    ASSERT_EQ(table.size(), 126u * 190u);

    std::string allGbk, allUtf8;
    int disagreements = 0;
    for (const auto& [gbk, utf8] : table) {
        std::optional<std::string> ours = GbkToUtf8(gbk);
        bool same = utf8.empty() ? !IsValidGbk(gbk) && ours && Utf8ToGbk(*ours) == gbk &&
                                       QString::fromStdString(*ours).size() == 2
                                 : ours == utf8;
        if (!same && ++disagreements <= 10) {
            ADD_FAILURE() << "code " << testing::PrintToString(gbk) << ": reference "
                          << testing::PrintToString(utf8) << ", codec " << testing::PrintToString(ours);
        }
        if (!utf8.empty() && same) {
            EXPECT_EQ(Utf8ToGbk(utf8), gbk);
            allGbk += gbk + "x";
            allUtf8 += utf8 + "x";
        }
    }
    EXPECT_EQ(disagreements, 0);
    // The whole table in one conversion each way.
    EXPECT_EQ(GbkToUtf8(allGbk), allUtf8);
    EXPECT_EQ(Utf8ToGbk(allUtf8), allGbk);
}

}  // namespace
}  // namespace platform
