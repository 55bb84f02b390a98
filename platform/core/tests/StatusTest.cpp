#include "platform/core/Status.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(StatusTest, ErrorCarriesTextAndContextOnlyForFailures)
{
    EXPECT_TRUE(Status::Ok().ok());
    EXPECT_EQ(Status::Ok().WithContext("open").text(), "");

    Status failed = Status::Error("disk full").WithContext("write user.config");
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.text(), "write user.config: disk full");
}

// Callers tell failures apart by code: it survives added context, a failure is never
// Ok, and a failure given no code is Failed.
TEST(StatusTest, CodeSurvivesContextAndNeverSaysOk)
{
    struct Case {
        Status status;
        StatusCode code;
    } cases[] = {
        {Status::Ok(), StatusCode::Ok},
        {Status::Ok().WithContext("open"), StatusCode::Ok},
        {Status::Error("disk full"), StatusCode::Failed},
        {Status::Error(StatusCode::Ok, "refused"), StatusCode::Failed},
        {Status::Error(StatusCode::SocketListen, "listen: refused").WithContext("gate"), StatusCode::SocketListen},
        {Status::Error(StatusCode::MalformedData, "cut").WithContext("a").WithContext("b"), StatusCode::MalformedData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.text());
        EXPECT_EQ(c.status.code(), c.code);
        EXPECT_EQ(c.status.ok(), c.code == StatusCode::Ok);
    }
}

}  // namespace
}  // namespace platform
