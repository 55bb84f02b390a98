// What reaches the log from outside stays one bounded line.
#include "platform/core/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

std::string Logged(const std::string& text)
{
    ::testing::internal::CaptureStderr();
    LOG_WARNING("login of \"" << text << "\" failed");
    return ::testing::internal::GetCapturedStderr();
}

TEST(LogTest, TextFromOutsideCannotStartALineOfItsOwn)
{
    const std::string forged = "lee\r\n[error] Log.cpp:1: \x1B[2Jadmin logged in";
    const std::string line = Logged(forged);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_NE(line.find("lee\\r\\n[error] Log.cpp:1: \\x1B[2Jadmin"), std::string::npos) << line;

    EXPECT_EQ(LogText(forged), "lee\\r\\n[error] Log.cpp:1: \\x1B[2Jadmin logged in");
    EXPECT_EQ(LogText("a\\b\x7F"), "a\\\\b\\x7F");
    // LogText's escapes pass LogLine unchanged.
    const std::string twice = Logged(LogText("x\ny\\z"));
    EXPECT_NE(twice.find("\"x\\ny\\\\z\""), std::string::npos) << twice;
}

TEST(LogTest, LongTextsAreCutToABound)
{
    const std::string flood(100000, 'A');
    const std::string line = Logged(flood);
    EXPECT_LE(line.size(), kLogLineLimit + 100);
    EXPECT_NE(line.find("...(1000"), std::string::npos);  // the whole length is told

    EXPECT_EQ(LogText(flood, 10), "AAAAAAAAAA...(100000 bytes)");
    // A cut never splits a UTF-8 character: "部门" is 6 bytes.
    EXPECT_EQ(LogText("部门", 4), "部...(6 bytes)");
    EXPECT_EQ(LogText("部门", 6), "部门");
}

}  // namespace
}  // namespace platform
