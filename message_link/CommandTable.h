#pragma once
// The vocabulary of the link as one table: every command code with its name, who
// sends it to whom and its payload type. Receivers dispatch on (payload, code) and
// the direction tells a request from a reply. Read-only data; any thread.

#include "message_link/PairMessage.h"

#include <cstdint>
#include <span>
#include <vector>

enum class CommandDirection {
    ToServer,    // a client of the report server to the report server
    FromServer,  // the report server's reply to the client that asked
    ToPeer,      // the workstation to its local peer
    FromPeer,    // the local peer to the workstation
};

enum class CommandPayload : std::int32_t {
    Text = pair_wire::PAIR_TYPE_TEXT,
    Long = pair_wire::PAIR_TYPE_LONG,
    Double = pair_wire::PAIR_TYPE_DOUBLE,
};

struct CommandInfo {
    std::int32_t code;
    const char* name;
    CommandDirection direction;
    CommandPayload payload;
};

std::span<const CommandInfo> CommandTable();
// Every row of that code, in table order.
std::vector<const CommandInfo*> FindCommands(std::int32_t code);
// The row of that code, payload and direction, or null: a text 1202 to the report
// server is not a command, the integer 1202 is.
const CommandInfo* FindCommand(std::int32_t code, CommandPayload payload, CommandDirection direction);
const char* DirectionName(CommandDirection direction);
