/*
 * Drives the camera shell's grabs for each capture kind and keeps the order of captures and saves.
 * A capture empties a store of more than one frame, records its start and end times, marks itself
 * on the shared order counter, calls the panel's save when asked and beeps. A stage run splits
 * this work across BeginStages, repeated GrabStage calls and EndStages. While unbound, FramesHeld
 * and Capacity answer 0, which shrinks every count bounded by the capacity.
 */
#include "capture/tools/panels/GrabSequence.h"

#include "capture/shell/ICameraShell.h"
#include "capture/tools/settings/SettingsBlock.h"
#include "platform/loop/IMessageBox.h"

#include <QtCore/QDateTime>

#include <algorithm>

namespace grapnel {

namespace {
std::int64_t Now() { return QDateTime::currentSecsSinceEpoch(); }
}  // namespace

GrabSequence::GrabSequence(ICameraShell& camera, std::function<bool()> save)
    : m_camera(camera), m_save(std::move(save))
{
}

// Negative answers from the camera are raised to 0, and the camera is not asked at all while
// unbound.
int GrabSequence::FramesHeld() const { return m_bound ? std::max<long>(0, m_camera.GetInfo(ICameraShell::kInfoFramesHeld)) : 0; }
int GrabSequence::Capacity() const { return m_bound ? std::max<long>(0, m_camera.GetInfo(ICameraShell::kInfoCapacity)) : 0; }

void GrabSequence::Beep(bool question)
{
    platform::MessageBeep(question ? platform::BeepKind::Question : platform::BeepKind::Default);
}

void GrabSequence::EmptyStore()
{
    if (FramesHeld() > 1)
        m_camera.AllocFrame(-1);
}

void GrabSequence::End(bool save, bool question)
{
    m_end = Now();
    MarkCapture();
    if (save)
        m_save();
    Beep(question);
}

void GrabSequence::Continuous(std::int32_t frames, std::int32_t interval, bool save)
{
    EmptyStore();
    m_start = Now();
    m_camera.GrabFrame(Bounded(frames, 1, Capacity()), 0, Bounded(interval, 1, 100));
    End(save, false);
}

void GrabSequence::Single(std::int32_t count, bool noiseReduction, bool save)
{
    m_start = Now();
    EmptyStore();
    // With capacity 10 and count 4 under noise reduction, four frames are grabbed from frame 0 and
    // summed into frame 0. A count of 0, or of 10 or more, takes a single frame instead.
    if (noiseReduction && count > 0 && count < Capacity()) {
        m_camera.GrabFrame(count, 0, 1);
        m_camera.AddImage(0, count);
    } else {
        m_camera.GrabFrame(1, -1, 1);
    }
    End(save, false);
}

void GrabSequence::BeginStages()
{
    EmptyStore();
    m_start = Now();
}

long GrabSequence::GrabStage(int count, long position, std::int32_t interval)
{
    // The stage is cut to the room left: count 10 at position 95 with capacity 100 grabs 5 frames.
    // The answer is at least 100 even if the camera reports less.
    const int taken = std::min<int>(count, Capacity() - int(position));
    const long next = m_camera.GrabFrame(taken, position, Bounded(interval, 1, 100));
    return std::max<long>(next, position + taken);
}

void GrabSequence::EndStages(bool save)
{
    m_end = Now();
    MarkCapture();
    m_camera.SelectFrame(0);
    if (save)
        m_save();
    Beep(true);
}

void GrabSequence::GrabMask(int mask)
{
    m_start = Now();
    EmptyStore();
    m_camera.GrabFrame(mask, 0, 1);
}

void GrabSequence::GrabAfterMask(int mask, int frames, std::int32_t interval, bool save)
{
    m_camera.GrabFrame(frames, mask, Bounded(interval, 1, 100));
    m_end = Now();
    MarkCapture();
    if (save)
        m_save();
    // Marking again after the save makes the capture newer than that save: capture 3, save 4,
    // capture 5 leaves SaveAllowed true.
    MarkCapture();  // a subtraction stays open to a save after its own
    Beep(false);
}

bool GrabSequence::PassThrough()
{
    const int held = FramesHeld();
    const int capacity = Capacity();
    bool full = false;
    // A full store takes no frame but still marks a capture and answers false. With 99 of 100
    // held, one frame goes to index 99 and the answer is true.
    if (held < capacity) {
        m_camera.GrabFrame(1, held, 1);
        // The store is full when the frames held reach the capacity.
        full = FramesHeld() >= capacity;
    }
    MarkCapture();
    return full;
}

}  // namespace grapnel
