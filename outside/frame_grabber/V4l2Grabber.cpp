// "V4l2Grabber.so": a device library over a V4L2 camera (/dev/videoN, N the
// "Device" key of its INI file): memory-mapped streaming of YUYV or GREY images
// at the configured size (or what the driver gives), converted into the frame
// store's grey or colour frames; every image the camera delivers is a live frame.

#include "outside/frame_grabber/FrameStore.h"
#include "outside/frame_grabber/V4l2Convert.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Repeats an ioctl interrupted by a signal, so callers see -1 with errno only for real failures.
int Xioctl(int fd, unsigned long request, void* argument)
{
    int r;
    do {
        r = ioctl(fd, request, argument);
    } while (r == -1 && errno == EINTR);
    return r;
}

// Open must succeed before NextFrame yields images; Close undoes whatever part of Open was
// reached, which is why each failure in Open calls it, and it resets the descriptor and flags so
// the destructor may call it again.
class V4l2Source : public IFrameSource {
public:
    ~V4l2Source() override { Close(); }

    bool Open(const Settings& settings, int& columns, int& rows) override
    {
        const std::string path = "/dev/video" + std::to_string(settings.device);
        // Non-blocking, so waiting happens only in NextFrame's poll with its timeout.
        m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            std::fprintf(stderr, "V4l2Grabber: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        v4l2_capability cap{};
        if (Xioctl(m_fd, VIDIOC_QUERYCAP, &cap) != 0 || !(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) ||
            !(cap.capabilities & V4L2_CAP_STREAMING)) {
            std::fprintf(stderr, "V4l2Grabber: %s cannot stream captures\n", path.c_str());
            Close();
            return false;
        }
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        bool set = false;
        // The driver may answer S_FMT with another pixel format or size, so a format counts only
        // when the requested one comes back, and width and height are read back afterwards.
        for (std::uint32_t pixel : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_GREY}) {
            format = v4l2_format{};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            format.fmt.pix.width = std::uint32_t(columns);
            format.fmt.pix.height = std::uint32_t(rows);
            format.fmt.pix.pixelformat = pixel;
            format.fmt.pix.field = V4L2_FIELD_NONE;
            if (Xioctl(m_fd, VIDIOC_S_FMT, &format) == 0 && format.fmt.pix.pixelformat == pixel) {
                set = true;
                break;
            }
        }
        if (!set) {
            std::fprintf(stderr, "V4l2Grabber: %s offers neither YUYV nor GREY\n", path.c_str());
            Close();
            return false;
        }
        m_pixel = format.fmt.pix.pixelformat;
        m_width = int(format.fmt.pix.width);
        m_height = int(format.fmt.pix.height);
        // A zero bytes-per-line is derived from width: 2 bytes per pixel for YUYV, 1 for GREY, so
        // 640 wide YUYV gives 1280.
        m_bytesPerLine = format.fmt.pix.bytesperline != 0
                             ? format.fmt.pix.bytesperline
                             : std::size_t(m_width) * (m_pixel == V4L2_PIX_FMT_YUYV ? 2 : 1);
        // columns and rows come in as the wanted size and go out as the size the driver chose.
        columns = m_width;
        rows = m_height;

        v4l2_requestbuffers request{};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver may grant fewer than the four buffers asked for; fewer than two is refused.
        if (Xioctl(m_fd, VIDIOC_REQBUFS, &request) != 0 || request.count < 2) {
            Close();
            return false;
        }
        // Every buffer is mapped and queued before streaming starts, and m_buffers keeps the
        // driver's indices so DQBUF's index finds its mapping.
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) != 0) {
                Close();
                return false;
            }
            void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            if (start == MAP_FAILED) {
                Close();
                return false;
            }
            // Recorded before QBUF so Close unmaps it even when queueing fails.
            m_buffers.push_back({start, buffer.length});
            if (Xioctl(m_fd, VIDIOC_QBUF, &buffer) != 0) {
                Close();
                return false;
            }
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
            Close();
            return false;
        }
        m_streaming = true;
        return true;
    }

    bool Live() const override { return m_streaming; }

    bool Grab(std::vector<std::uint8_t>& frame, const FrameFormat& format, std::uint32_t grab) override
    {
        // A grab is the next live image with a two-second wait; the grab number plays no part.
        return NextFrame(frame, format, grab, std::chrono::milliseconds(2000));
    }

    bool NextFrame(std::vector<std::uint8_t>& frame, const FrameFormat& format, std::uint32_t,
                   std::chrono::milliseconds wait) override
    {
        if (!m_streaming)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        // Zero means timeout and a negative value an error; both give no frame.
        if (poll(&p, 1, int(wait.count())) <= 0)
            return false;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(m_fd, VIDIOC_DQBUF, &buffer) != 0 || buffer.index >= m_buffers.size())
            return false;
        const auto* image = static_cast<const std::uint8_t*>(m_buffers[buffer.index].start);
        const std::size_t needed = m_bytesPerLine * std::size_t(m_height);
        // A bytesused of 0 counts as whole when the mapped buffer is long enough; shorter images
        // are dropped, yet the buffer is still requeued.
        const bool whole = buffer.bytesused >= needed || (buffer.bytesused == 0 && m_buffers[buffer.index].length >= needed);
        if (whole) {
            if (m_pixel == V4L2_PIX_FMT_YUYV)
                v4l2_convert::YuyvToFrame(image, m_bytesPerLine, m_width, m_height, frame, format);
            else
                v4l2_convert::GreyToFrame(image, m_bytesPerLine, m_width, m_height, frame, format);
        }
        // Requeued on every path, so the driver keeps its buffers to fill; after all were dequeued
        // without return the stream would have none left.
        Xioctl(m_fd, VIDIOC_QBUF, &buffer);
        return whole;
    }

    void Close() override
    {
        if (m_streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // Streaming is stopped before the buffers it writes into are unmapped.
            Xioctl(m_fd, VIDIOC_STREAMOFF, &type);
            m_streaming = false;
        }
        for (const Mapped& m : m_buffers)
            munmap(m.start, m.length);
        m_buffers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    // Address and length of one mapped driver buffer, both needed by munmap.
    struct Mapped {
        void* start;
        std::size_t length;
    };
    int m_fd = -1;
    bool m_streaming = false;
    std::uint32_t m_pixel = 0;
    int m_width = 0, m_height = 0;
    // May exceed width times bytes per pixel when the driver pads its lines; conversions step
    // through the image by this.
    std::size_t m_bytesPerLine = 0;
    std::vector<Mapped> m_buffers;
};

}  // namespace

std::unique_ptr<IFrameSource> MakeFrameSource() { return std::make_unique<V4l2Source>(); }
