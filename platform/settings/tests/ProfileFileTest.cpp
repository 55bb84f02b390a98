/*
 * Tests the INI-style profile reader and writer against one hand-edited fixture, written fresh
 * into a temporary folder before each test. The lookups cover case-blind names, trimming, quote
 * removal and integer parsing. They also cover buffer copies that cut only at whole double-byte
 * characters and NUL-separated name lists. The writes cover rewriting just the affected line,
 * deleting keys or sections, and refusing input that would change how the file parses.
 */
#include "platform/settings/ProfileFile.h"

#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// GBK bytes: 西门子核磁, and three characters whose second byte is an ASCII letter
// or "]" (0x81 0x41, 0x81 0x61, 0x81 0x5D).
const std::string kGbkDevice = "\xCE\xF7\xC3\xC5\xD7\xD3\xBA\xCB\xB4\xC5 MAGNETOM P8";
// These names catch byte-wise handling. Folding case byte by byte would make the first two section
// names match each other, and a scan for "]" would end the third one early.
const std::string kGbkTrailUpper = "\x81\x41";
const std::string kGbkTrailLower = "\x81\x61";
const std::string kGbkTrailBracket = "\x81\x5D";

// A hand-edited file: mixed line ends, blanks, quotes, comments, a key without "=",
// a duplicate section and GBK names and values.
std::string FixtureText()
{
    // The "[config]" line is the only one ending in a bare LF, and the second "[view]" repeats
    // "[VIEW]" in other case. The write tests rely on both.
    return "; scanner link settings\r\n"
           "[config]\n"
           "MachineUID = 1.9.46.345678.89.4.1.8   \r\n"
           "\r\n"
           "[Skiffle]\r\n"
           "device=\"" + kGbkDevice + "\"\r\n"
           "host = '10.0.0.5'\r\n"
           "user=\r\n"
           "; password kept protected\r\n"
           "password\r\n"
           "  Temp = \" /scan/ \" \r\n"
           "half=\"open\r\n"
           "\r\n"
           "[VIEW]\r\n"
           "ZOOMX=500\r\n"
           "ZOOMY=55zz\r\n"
           "ZOOM_VIEW=-3\r\n"
           "HEX=0x1F\r\n"
           "BAD=zz\r\n"
           "EMPTY=\r\n"
           "[" + kGbkTrailUpper + "]\r\n"
           "k=upper\r\n"
           "[" + kGbkTrailBracket + "x]\r\n"
           "k=bracket\r\n"
           "[view]\r\n"
           "ZOOMX=1\r\n"
           "ONLY_HERE=2\r\n";
}

// Binary mode keeps the CR bytes, so line ends can be compared exactly.
std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_file = m_folder / "Skiffle.ini";
        // The fixture is written in binary so its mixed line ends reach the file unchanged.
        std::ofstream(m_file, std::ios::binary) << FixtureText();
    }
    const test_support::TempFolder m_temp;
    // m_folder is declared after m_temp, so it is initialized from a folder that already exists.
    const fs::path m_folder = m_temp.Path();
    fs::path m_file;
};

TEST_F(ProfileFileTest, StringLookupsFollowTheProfileRules)
{
    struct Case {
        const char* section;
        const char* key;
        const char* defaultValue;
        std::string expected;
    };
    const std::string bracketSection = kGbkTrailBracket + "x";
    // Every case goes through both the object API and the free function, so the two must agree on
    // each rule.
    const Case cases[] = {
        {"config", "MachineUID", "", "1.9.46.345678.89.4.1.8"},  // blanks trimmed
        {"CONFIG", "machineuid", "", "1.9.46.345678.89.4.1.8"},  // names without case
        {"Skiffle", "device", "", kGbkDevice},                 // quotes gone, GBK bytes kept
        {"Skiffle", "host", "", "10.0.0.5"},                     // single quotes too
        {"Skiffle", "user", "anonymous", ""},                    // present but empty
        {"Skiffle", "password", "x", ""},                        // key without "="
        {"Skiffle", "temp", "", " /scan/ "},                     // blanks inside quotes kept
        {"Skiffle", "half", "", "\"open"},                       // unmatched quote kept
        {"Skiffle", "database", "server.mdb  ", "server.mdb"},   // default loses trailing blanks
        {"Skiffle", "; password kept protected", "none", "none"},  // comments are not keys
        {"Missing", "host", "dflt", "dflt"},
        {"VIEW", "ZOOMX", "", "500"},         // first of duplicate sections wins
        {"VIEW", "ONLY_HERE", "none", "none"},
        {kGbkTrailUpper.c_str(), "k", "", "upper"},
        {kGbkTrailLower.c_str(), "k", "none", "none"},  // second byte is not case-folded
        {bracketSection.c_str(), "k", "", "bracket"},
    };
    // The "database" case shows that the default is trimmed too: "server.mdb  " comes back without
    // its blanks. The lower-case GBK section would only match through a case fold of the second
    // byte, which must not happen.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(platform::ProfileFile(m_file).GetString(c.section, c.key, c.defaultValue), c.expected);
        EXPECT_EQ(platform::GetPrivateProfileString(c.section, c.key, c.defaultValue, m_file), c.expected);
    }
    // A missing file is not an error: the lookup returns its default.
    EXPECT_EQ(platform::ProfileFile(m_folder / "absent.ini").GetString("config", "MachineUID", "1.9"), "1.9");
}

TEST_F(ProfileFileTest, IntegerLookups)
{
    // Values are parsed as leading integers. "55zz" gives 55, "0x1F" is read as hex 31 and "-3"
    // keeps its sign. A non-number such as "zz" gives 0, but an empty value falls back to the
    // default 1000.
    const std::pair<const char*, int> cases[] = {
        {"ZOOMX", 500}, {"zoomy", 55}, {"ZOOM_VIEW", -3}, {"HEX", 31},
        {"BAD", 0},          // present, not a number
        {"EMPTY", 1000},     // present, empty: the default
        {"MISSING", 1000},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(platform::GetPrivateProfileInt("VIEW", key, 1000, m_file), expected) << key;
    // A missing section, like a missing file, also yields the default.
    EXPECT_EQ(platform::GetPrivateProfileInt("NOPE", "ZOOMX", 1000, m_file), 1000);
    EXPECT_EQ(platform::GetPrivateProfileInt("VIEW", "ZOOMX", 1000, m_folder / "absent.ini"), 1000);
}

TEST_F(ProfileFileTest, BufferCutsNeverSplitADoubleByteCharacter)
{
    // One guard byte past the largest size handed over, to see nothing is written there.
    char buffer[33];
    const struct {
        const char* key;
        std::uint32_t size;
        std::string expected;
    } cases[] = {
        {"host", 32, "10.0.0.5"},
        {"host", 9, "10.0.0.5"},  // exactly fits with its NUL
        {"host", 4, "10."},
        {"host", 1, ""},
        {"device", 5, "\xCE\xF7\xC3\xC5"},  // 4 bytes: two whole characters
        {"device", 4, "\xCE\xF7"},          // 3 bytes would split 门
    };
    for (const auto& c : cases) {
        // Refilling with 'Z' before each call shows the NUL landing at buffer[copied] and nothing
        // written at buffer[size].
        std::memset(buffer, 'Z', sizeof buffer);
        const std::uint32_t copied =
            platform::GetPrivateProfileString("Skiffle", c.key, "", buffer, c.size, m_file);
        EXPECT_EQ(copied, c.expected.size()) << c.key << " size " << c.size;
        EXPECT_EQ(std::string(buffer, copied), c.expected);
        EXPECT_EQ(buffer[copied], '\0');
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer";
    }
    std::memset(buffer, 'Z', sizeof buffer);
    // Size 0 leaves no room even for a NUL, so nothing is written and 0 is returned.
    EXPECT_EQ(platform::GetPrivateProfileString("Skiffle", "host", "", buffer, 0, m_file), 0u);
    EXPECT_EQ(buffer[0], 'Z');
}

TEST_F(ProfileFileTest, NullNamesListSectionsAndKeys)
{
    // Names come in file order, each NUL-terminated, with one extra NUL closing the list. The
    // duplicate view section is listed once, in its first spelling "VIEW". The count includes each
    // name's NUL but not the closing one, hence copied + 1.
    const std::string sections = std::string("config\0Skiffle\0VIEW\0", 20) + kGbkTrailUpper + '\0' +
                                 kGbkTrailBracket + "x" + '\0';
    char buffer[128];
    std::uint32_t copied = platform::GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, m_file);
    EXPECT_EQ(std::string(buffer, copied + 1), sections + '\0');

    copied = platform::GetPrivateProfileString("skiffle", nullptr, "", buffer, sizeof buffer, m_file);
    // The comment line is not listed, the key without "=" is, and "Temp" keeps its spelling from
    // the file.
    const char keys[] = "device\0host\0user\0password\0Temp\0half\0";  // and the literal's NUL
    EXPECT_EQ(std::string(buffer, copied + 1), std::string(keys, sizeof keys));

    // Too small: the list is cut and ends with two NULs; size - 2 is returned.
    std::memset(buffer, 'Z', sizeof buffer);
    // With 10 bytes, "Skiffle" is cut to "S", giving "config\0S\0" plus the closing NUL. The 8
    // returned counts neither of the two final NULs.
    copied = platform::GetPrivateProfileString(nullptr, nullptr, "", buffer, 10, m_file);
    EXPECT_EQ(copied, 8u);
    EXPECT_EQ(std::string(buffer, 10), std::string("config\0S\0\0", 10));
    EXPECT_EQ(buffer[10], 'Z');

    // A missing file or section gives an empty list rather than an error.
    EXPECT_EQ(platform::ProfileFile(m_folder / "absent.ini").SectionNames(), std::vector<std::string>{});
    EXPECT_EQ(platform::ProfileFile(m_file).KeyNames("Nope"), std::vector<std::string>{});
}

TEST_F(ProfileFileTest, NewFileIsWrittenWithCrLf)
{
    const fs::path file = m_folder / "Grapnel.INI";
    // The first write creates the file. The second names the section in other case, so its key
    // joins the existing "[CAMEAR]", which keeps its first spelling. New sections follow directly
    // with CR LF ends and no blank line between them.
    ASSERT_TRUE(platform::WritePrivateProfileString("CAMEAR", "TransferSyntaxUID", "1.2.840.10008.1.2.4.70", file));
    ASSERT_TRUE(platform::WritePrivateProfileString("camear", "Other", "1", file));
    ASSERT_TRUE(platform::WritePrivateProfileString("VIEW", "ZOOMX", "800", file));
    EXPECT_EQ(ReadAll(file), "[CAMEAR]\r\nTransferSyntaxUID=1.2.840.10008.1.2.4.70\r\nOther=1\r\n"
                             "[VIEW]\r\nZOOMX=800\r\n");
}

TEST_F(ProfileFileTest, WritesChangeOnlyTheirLine)
{
    platform::ProfileFile profile(m_file);
    ASSERT_TRUE(profile.WriteString("SKIFFLE", "HOST", "10.0.0.9"));    // existing key keeps its spelling
    ASSERT_TRUE(profile.WriteString("Skiffle", "database", "ftp.mdb"));  // new key after the last one
    ASSERT_TRUE(profile.WriteString("config", "New", kGbkDevice));

    std::string expected = FixtureText();
    auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // Any write rewrites every line end as CR LF, and "[config]" is the only LF line to change.
    replace("[config]\n", "[config]\r\n");  // every line end becomes CR LF
    replace("host = '10.0.0.5'", "host=10.0.0.9");
    replace("half=\"open\r\n", "half=\"open\r\ndatabase=ftp.mdb\r\n");
    replace("1.9.46.345678.89.4.1.8   \r\n", "1.9.46.345678.89.4.1.8   \r\nNew=" + kGbkDevice + "\r\n");
    EXPECT_EQ(ReadAll(m_file), expected);
    EXPECT_EQ(profile.GetString("Skiffle", "device"), kGbkDevice);
}

TEST_F(ProfileFileTest, NullValueDeletesKeyNullKeyDeletesSection)
{
    // The key is found without case; the section's other keys stay.
    ASSERT_TRUE(platform::WritePrivateProfileString("skiffle", "USER", nullptr, m_file));
    EXPECT_EQ(platform::GetPrivateProfileString("Skiffle", "user", "gone", m_file), "gone");
    EXPECT_EQ(platform::GetPrivateProfileString("Skiffle", "host", "", m_file), "10.0.0.5");

    // A null key removes the section and every line up to the next header. That includes the
    // comment line, which also contains "password".
    ASSERT_TRUE(platform::WritePrivateProfileString("Skiffle", nullptr, nullptr, m_file));
    EXPECT_EQ(platform::GetPrivateProfileString("Skiffle", "host", "gone", m_file), "gone");
    EXPECT_EQ(ReadAll(m_file).find("password"), std::string::npos) << "the section's lines go with it";
    EXPECT_EQ(platform::GetPrivateProfileString("config", "MachineUID", "", m_file), "1.9.46.345678.89.4.1.8");
    EXPECT_EQ(platform::GetPrivateProfileInt("VIEW", "ZOOMX", 0, m_file), 500);

    // Deleting the first of two duplicate sections uncovers the second.
    ASSERT_TRUE(platform::WritePrivateProfileString("VIEW", nullptr, nullptr, m_file));
    // With the first "[VIEW]" gone, the later "[view]" with ZOOMX=1 answers.
    EXPECT_EQ(platform::GetPrivateProfileInt("VIEW", "ZOOMX", 0, m_file), 1);

    const fs::path absent = m_folder / "absent.ini";
    // Deleting from a missing file succeeds and does not create it, even with a null section.
    EXPECT_TRUE(platform::WritePrivateProfileString("A", "b", nullptr, absent));
    EXPECT_TRUE(platform::WritePrivateProfileString("A", nullptr, nullptr, absent));
    EXPECT_TRUE(platform::WritePrivateProfileString(nullptr, nullptr, nullptr, absent));
    EXPECT_FALSE(fs::exists(absent));
}

TEST_F(ProfileFileTest, NamesAndValuesThatWouldBreakTheFileAreRefused)
{
    const std::string before = ReadAll(m_file);
    // Each input would add a line break, an "=", a comment or header start, an empty or blank
    // name, or a "]" inside a section name. Any of these would make the written line read back as
    // something else, so every case must fail and leave the file byte for byte as it was.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Skiffle", "host", "evil\r\n[config]\r\nMachineUID=6.6"},
        {"Skiffle", "host", "two\nlines"},
        {"Skiffle", "host=x", "1"},
        {"Skiffle", ";comment", "1"},
        {"Skiffle", "[fake]", "1"},
        {"Skiffle", "", "1"},
        {"Skiffle", "  ", "1"},
        {"a]b", "k", "1"},
        {"", "k", "1"},
        {"new\nline", "k", "1"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(platform::WritePrivateProfileString(c.section, c.key, c.value, m_file)) << c.key << c.value;
    EXPECT_EQ(ReadAll(m_file), before);
}

TEST_F(ProfileFileTest, ModuleProfileLivesInTheProgramFolder)
{
    // The module profile is the module name plus an upper-case ".INI" in the program folder.
    // Resetting to nullopt keeps later tests on the default folder.
    platform::SetProgramFolder(m_folder);
    EXPECT_EQ(platform::ModuleProfilePath("Grapnel"), m_folder / "Grapnel.INI");
    platform::SetProgramFolder(std::nullopt);
}

}  // namespace
