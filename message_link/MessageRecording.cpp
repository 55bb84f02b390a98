#include "message_link/MessageRecording.h"

#include "platform/core/Log.h"

#include <cstdio>

using namespace pair_wire;

namespace message_recording {

bool ReadRecording(const std::string& path, const std::function<void(const MessageRecord&)>& onRecord)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    MessageRecord record;
    for (;;) {
        char head[kHeaderSize + kRecordTail];
        if (std::fread(head, 1, sizeof head, file) != sizeof head)
            break;
        const PairMessageHeader header = ReadHeader(head);
        if (header.length < 0 || header.length > kMaxPayload) {
            LOG_WARNING("recording '" << path << "': record length " << header.length << ", replay stopped");
            break;
        }
        // The 16 bytes read hold the header and the first four bytes behind it; the
        // rest of the record follows.
        record.bytes.assign(static_cast<std::size_t>(header.length) + kHeaderSize + kRecordTail, '\0');
        std::memcpy(record.bytes.data(), head, sizeof head);
        const std::size_t rest = static_cast<std::size_t>(header.length);
        if (rest > 0 && std::fread(record.bytes.data() + sizeof head, 1, rest, file) != rest)
            break;
        // The trailing zeros make a text end inside the record, whatever the file held.
        std::memset(record.bytes.data() + kHeaderSize + header.length, 0, kRecordTail);
        onRecord(record);
    }
    std::fclose(file);
    return true;
}

}  // namespace message_recording
