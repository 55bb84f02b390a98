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

}  // namespace
}  // namespace platform
