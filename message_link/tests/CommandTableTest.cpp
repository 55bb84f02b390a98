// The command table is the one place both ends of the link take their numbers
// from: a (code, payload, direction) must mean one thing only, and the codes other
// subsystems name must match their rows.
#include "message_link/CommandCodes.h"
#include "message_link/CommandTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

TEST(MessageLinkCommandTable, NoCodePayloadDirectionTwice)
{
    std::map<std::tuple<int, int, int>, std::string> seen;
    for (const CommandInfo& info : CommandTable()) {
        auto key = std::make_tuple(info.code, static_cast<int>(info.payload), static_cast<int>(info.direction));
        auto [it, inserted] = seen.emplace(key, info.name);
        EXPECT_TRUE(inserted) << info.code << " " << DirectionName(info.direction) << " appears as " << it->second
                              << " and " << info.name;
    }
}

TEST(MessageLinkCommandTable, RowsMatchNamedCodes)
{
    using namespace link_commands;
    struct Case {
        std::int32_t code;
        const char* name;
        CommandPayload payload;
        CommandDirection direction;
    };
    const Case cases[] = {
        {CMD_HELLO, "CMD_HELLO", CommandPayload::Text, CommandDirection::ToServer},
        {CMD_HOST_PORT, "CMD_HOST_PORT", CommandPayload::Long, CommandDirection::ToServer},
        {CMD_SERVER_PORT, "CMD_SERVER_PORT", CommandPayload::Long, CommandDirection::FromPeer},
        {CMD_STUDY_FIELD_BASE + 18, "CMD_STUDY_FIELD_BASE+18", CommandPayload::Text, CommandDirection::ToServer},
        {CMD_REPORT_FIELD_BASE + 48, "CMD_REPORT_FIELD_BASE+48", CommandPayload::Text, CommandDirection::FromServer},
        {CMD_CTID_LOOKUP_BEGIN + 8, "CMD_CTID_LOOKUP_BEGIN+8", CommandPayload::Text, CommandDirection::FromServer},
        {CMD_IMAGE_MEASURE, "CMD_IMAGE_MEASURE", CommandPayload::Double, CommandDirection::ToPeer},
        {CMD_LOGIN_END, "CMD_LOGIN_END", CommandPayload::Text, CommandDirection::FromServer},
        {CMD_STORE_IMAGE_SIZE, "CMD_STORE_IMAGE_SIZE", CommandPayload::Long, CommandDirection::ToServer},
    };
    for (const Case& c : cases) {
        const CommandInfo* info = FindCommand(c.code, c.payload, c.direction);
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_STREQ(info->name, c.name);
    }
}

TEST(MessageLinkCommandTable, PayloadAndDirectionSeparateCommands)
{
    using namespace link_commands;
    // Only the integer 1202 sets a send target's port on the report server.
    EXPECT_EQ(FindCommand(CMD_HOST_PORT, CommandPayload::Text, CommandDirection::ToServer), nullptr);
    // 2651 is a request field going in and a patient column coming back.
    const CommandInfo* request = FindCommand(2651, CommandPayload::Text, CommandDirection::ToServer);
    const CommandInfo* reply = FindCommand(2651, CommandPayload::Text, CommandDirection::FromServer);
    ASSERT_NE(request, nullptr);
    ASSERT_NE(reply, nullptr);
    EXPECT_NE(request, reply);
    // Report fields reach 2450 + 48 from the server but 2450 + 4 is not one of them.
    EXPECT_EQ(FindCommand(CMD_REPORT_FIELD_BASE + 4, CommandPayload::Text, CommandDirection::FromServer), nullptr);
    // Every code of the table has its rows found by code.
    std::set<int> codes;
    for (const CommandInfo& info : CommandTable())
        codes.insert(info.code);
    for (int code : codes)
        EXPECT_FALSE(FindCommands(code).empty()) << code;
}

}  // namespace
