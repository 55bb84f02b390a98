// "Pewterly.so": a device library that simulates a frame store in memory. Each
// grab renders the test pattern of GrabPattern.h with the grab number; with a
// Rate in its INI file a live frame follows at that many per second and grabs
// wait for their frame at that rate (see FrameStoreExports.cpp). One test
// export hands out the call log.

#include "outside/frame_grabber/FrameStore.h"
#include "outside/frame_grabber/GrabPattern.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

class PatternSource : public IFrameSource {
public:
    bool Open(const Settings& settings, int&, int&) override
    {
        m_rate = settings.rate;
        m_next = std::chrono::steady_clock::now();
        return true;
    }
    bool Live() const override { return m_rate > 0; }
    int PaceRate() const override { return m_rate; }

    bool Grab(std::vector<std::uint8_t>& frame, const FrameFormat& format, std::uint32_t grab) override
    {
        frame.assign(format.stride * std::size_t(format.rows), 0);
        for (int y = 0; y < format.rows; ++y) {
            std::uint8_t* row = frame.data() + std::size_t(format.rows - 1 - y) * format.stride;
            for (int x = 0; x < format.columns; ++x) {
                if (format.bits == 8) {
                    row[x] = grab_pattern::Grey(x, y, grab);
                } else {
                    const grab_pattern::Rgb c = grab_pattern::Colour(x, y, grab);
                    row[3 * x] = c.blue;
                    row[3 * x + 1] = c.green;
                    row[3 * x + 2] = c.red;
                }
            }
        }
        return true;
    }

    // Paced by the rate: the next frame is due one period after the last.
    bool NextFrame(std::vector<std::uint8_t>& frame, const FrameFormat& format, std::uint32_t grab,
                   std::chrono::milliseconds wait) override
    {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::microseconds(1000000 / std::max(1, m_rate));
        const auto now = clock::now();
        if (m_next > now + wait) {
            std::this_thread::sleep_for(wait);
            return false;
        }
        if (m_next > now)
            std::this_thread::sleep_until(m_next);
        m_next += period;
        if (clock::now() > m_next + 10 * period)
            m_next = clock::now() + period;  // fell far behind: do not race to catch up
        return Grab(frame, format, grab);
    }
    void Close() override {}

private:
    int m_rate = 0;
    std::chrono::steady_clock::time_point m_next;
};

}  // namespace

std::unique_ptr<IFrameSource> MakeFrameSource() { return std::make_unique<PatternSource>(); }

GRABBER_EXPORT int32_t Pewterly_TestCallLog(char* buffer, int32_t size, int32_t clear)
{
    const std::string all = frame_grabber::CallLog(clear != 0);
    if (buffer != nullptr && size > 0) {
        const std::size_t n = std::min(all.size(), std::size_t(size - 1));
        std::memcpy(buffer, all.data(), n);
        buffer[n] = '\0';
    }
    return int32_t(all.size());
}
