/*
 * Gives ISessionLink its default SendWire, which splits wire bytes back into single replies. It
 * also provides ReplyGbk, the GBK form in which every text reply travels.
 */
#include "report_server/sessions/ISessionLink.h"

#include "message_link/PairMessage.h"
#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"

bool ISessionLink::SendWire(std::int32_t connection, std::string_view messages)
{
    using namespace pair_wire;
    while (messages.size() >= static_cast<std::size_t>(kHeaderSize)) {
        const PairMessageHeader header = ReadHeader(messages.data());
        const std::size_t whole = kHeaderSize + static_cast<std::size_t>(header.length);
        // A negative length or a message cut short stops the walk with false. Messages already
        // queued stay queued.
        if (header.length < 0 || messages.size() < whole)
            return false;
        const std::string_view payload = messages.substr(kHeaderSize, static_cast<std::size_t>(header.length));
        bool queued = false;
        // Text goes back to UTF-8, with replacements where the GBK does not decode, since SendText
        // converts it to GBK again. A long needs exactly four payload bytes, and any other type is
        // refused.
        if (header.type == PAIR_TYPE_TEXT)
            queued = SendText(connection, header.command,
                              platform::GbkToUtf8(payload).value_or(platform::GbkToUtf8Replacing(payload)));
        else if (header.type == PAIR_TYPE_LONG && payload.size() == 4)
            queued = SendLong(connection, header.command, ReadInt32(payload.data()));
        if (!queued)
            return false;
        messages.remove_prefix(whole);
    }
    // Leftover bytes shorter than a header also give false.
    return messages.empty();
}

const std::string& ReplyGbk(std::int32_t command, std::string_view utf8, std::string& gbk)
{
    if (platform::Status status = platform::Utf8ToGbk(utf8, gbk); !status) {
        LOG_WARNING("reply " << command << ": " << status.text() << "; sent with '?' in its place");
        gbk = platform::Utf8ToGbkReplacing(utf8);
    }
    return gbk;
}
