/*
 * Builds a record in zero-filled bytes, so the four trailing bytes stay zero: a 2-byte payload
 * gives 12 + 2 + 4 = 18 bytes.
 */
#include "message_link/PairMessage.h"

namespace pair_wire {

std::unique_ptr<MessageRecord> MakeRecord(std::int32_t command, std::int32_t type, std::string_view payload)
{
    auto record = std::make_unique<MessageRecord>();
    record->bytes.assign(payload.size() + kHeaderSize + kRecordTail, '\0');
    WriteHeader(record->bytes.data(), {command, static_cast<std::int32_t>(payload.size()), type});
    if (!payload.empty())
        std::memcpy(record->bytes.data() + kHeaderSize, payload.data(), payload.size());
    return record;
}

}  // namespace pair_wire
