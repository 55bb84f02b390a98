#pragma once
// Message recordings: the records a link received, written whole as they lie in
// memory (12-byte header, payload, 4 zeros), with no file header. Reading them
// back gives the records in file order. Free functions, any thread.

#include "message_link/PairMessage.h"

#include <functional>
#include <string>

namespace message_recording {

// Calls onRecord for every whole record in the file; reading ends quietly at a
// short read or at a length outside 0..32768 (a damaged file). False when the file
// cannot be opened.
bool ReadRecording(const std::string& path, const std::function<void(const pair_wire::MessageRecord&)>& onRecord);

}  // namespace message_recording
