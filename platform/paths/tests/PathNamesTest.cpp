/*
 * Checks the path-name rules through tables of cases: which DICOM UIDs may name a file and which
 * also conform, which single names are safe as file names, that JoinUnder gives no path for an
 * unsafe name, and that Windows-style templates get native separators, both alone and when
 * resolved under a base folder.
 */
#include "platform/paths/PathNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::IsConformingDicomUid;
using platform::IsSafeFileName;
using platform::IsValidDicomUid;

// Two expectations per UID, because a UID can pass the looser rule for naming a file yet fail the
// leading-zero rule; no case conforms without also being valid.
struct UidCase {
    std::string uid;
    bool valid;       // may name a file
    bool conforming;  // also follows the DICOM leading-zero rule
};

TEST(PathNamesTest, DicomUidRules)
{
    // "1." and 62 nines make 64 characters, the longest UID accepted; the case after it adds one
    // more nine to reach 65.
    const std::string max64 = "1." + std::string(62, '9');
    const UidCase cases[] = {
        {"1.2.840.10008.1.2", true, true},
        {"0", true, true},
        {"1.0.2", true, true},
        {"7", true, true},
        {max64, true, true},
        {max64 + "9", false, false},  // 65 characters
        {"", false, false},
        {".1.2", false, false},
        {"1.2.", false, false},
        {"1..2", false, false},
        {".", false, false},
        {"1.02.3", true, false},  // leading zero: accepted for paths, not made by us
        {"01", true, false},
        {"1.00", true, false},
        {"1.2a", false, false},
        {"1.2 ", false, false},  // padding must be stripped by the caller
        {std::string("1.2\0", 4), false, false},
        {"1/2", false, false},
        {"..", false, false},
        {"1.2\\3", false, false},
        {"-1.2", false, false},
    };
    // The UID is printed in quotes on failure so that a trailing space shows.
    for (const UidCase& c : cases) {
        EXPECT_EQ(IsValidDicomUid(c.uid), c.valid) << '"' << c.uid << '"';
        EXPECT_EQ(IsConformingDicomUid(c.uid), c.conforming) << '"' << c.uid << '"';
    }
}

TEST(PathNamesTest, SafeFileNames)
{
    // The length cases put the limit at 255 bytes (255 accepted, 256 refused); "..." and ".hidden"
    // pass while "." and ".." fail, as does any name with a slash, a backslash, a control byte or
    // DEL.
    const std::pair<std::string, bool> cases[] = {
        {"CT_small.dcm", true},
        {"\xE9\x83\xA8\xE9\x97\xA8.LST", true},  // 部门.LST in UTF-8
        {"name with spaces", true},
        {"...", true},
        {".hidden", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/etc", false},
        {"a\\b", false},
        {"..\\x", false},
        {"tab\tname", false},
        {"line\n", false},
        {std::string("nul\0x", 5), false},
        {"del\x7F", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(IsSafeFileName(name), safe) << '"' << name << '"';
}

TEST(PathNamesTest, JoinUnderOnlyJoinsSafeNames)
{
    const std::filesystem::path base = "/srv/images";
    EXPECT_EQ(platform::JoinUnder(base, "1.2.3"), std::filesystem::path("/srv/images/1.2.3"));
    // An unsafe name gives std::nullopt rather than a path, so a ".." or an absolute name can
    // never climb out of the base.
    EXPECT_EQ(platform::JoinUnder(base, ".."), std::nullopt);
    EXPECT_EQ(platform::JoinUnder(base, "../../etc/passwd"), std::nullopt);
    EXPECT_EQ(platform::JoinUnder(base, "/etc/passwd"), std::nullopt);
    EXPECT_EQ(platform::JoinUnder(base, ""), std::nullopt);
}

TEST(PathNamesTest, WindowsTemplatesGetNativeSeparators)
{
    // Only the backslashes change: printf directives such as %s and %lu, letter case and an empty
    // template are left as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"\\data\\format\\", "/data/format/"},
        {"%stemp\\%lu_%lu.send", "%stemp/%lu_%lu.send"},
        {"%sscript\\%s.script", "%sscript/%s.script"},
        {"Image\\Mixed\\Case.DCM", "Image/Mixed/Case.DCM"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [windows, native] : cases)
        EXPECT_EQ(platform::ToNativeSeparators(windows), native) << windows;
}

TEST(PathNamesTest, ResolveUnderKeepsTheBase)
{
    const std::filesystem::path base = "/opt/prog";
    EXPECT_EQ(platform::ResolveUnder(base, "\\data\\format\\"), std::filesystem::path("/opt/prog/data/format/"));
    EXPECT_EQ(platform::ResolveUnder(base, "image\\"), std::filesystem::path("/opt/prog/image/"));
    // A doubled leading backslash still stays under the base, and a trailing one stays a trailing
    // slash (the empty case gives the base with one).
    EXPECT_EQ(platform::ResolveUnder(base, "\\\\temp"), std::filesystem::path("/opt/prog/temp"));
    EXPECT_EQ(platform::ResolveUnder(base, ""), std::filesystem::path("/opt/prog/"));
}

}  // namespace
