#include "platform/core/WriteBack.h"

#include <fcntl.h>

namespace platform {

void WriteBack::Reached(std::int64_t end)
{
    if (end - m_started >= kStep)
        Start(end);
}

void WriteBack::StartRest(std::int64_t end)
{
    if (end > m_started)
        Start(end);
}

void WriteBack::Start(std::int64_t end)
{
    // SYNC_FILE_RANGE_WRITE alone queues the pages for writing and returns.
    if (m_fd >= 0)
        ::sync_file_range(m_fd, m_started, end - m_started, SYNC_FILE_RANGE_WRITE);
    m_started = end;
}

}  // namespace platform
