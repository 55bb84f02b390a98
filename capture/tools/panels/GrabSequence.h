#pragma once
// The grab steps both capture panels run on their camera shell, with no widget:
// the store's frames held and capacity, emptying the store before a capture, the
// continuous, single-frame, stage, subtraction and pass-through grabs with their
// bounds, the ending every capture shares (the order mark, the save after capture
// when asked, the beep), and the order of captures and saves that allows a save
// only after a newer capture. The panel owns it, binds it once its device is bound
// and keeps its buttons, timers, dialogs and delays; the save is the panel's and
// reaches the sequence as a call. UI thread only; the camera's own answers pass
// through, and an unbound device holds and takes no frames.

#include <cstdint>
#include <functional>

class ICameraShell;

namespace grapnel {

class GrabSequence {
public:
    // save writes the camera's current frame; true when a file was written.
    GrabSequence(ICameraShell& camera, std::function<bool()> save);

    void SetBound(bool bound) { m_bound = bound; }
    bool Bound() const { return m_bound; }
    int FramesHeld() const;  // 0 when not bound
    int Capacity() const;    // 0 when not bound

    // frames (1..capacity) from frame 0, interval (1..100) apart, into an emptied
    // store; then the capture's ending.
    void Continuous(std::int32_t frames, std::int32_t interval, bool save);
    // One frame into an emptied store, or with noiseReduction and 0 < count <
    // capacity count frames summed into frame 0; then the capture's ending.
    void Single(std::int32_t count, bool noiseReduction, bool save);

    // A stage run: Begin empties the store; GrabStage grabs count frames (within
    // the capacity left) from position, interval (1..100) apart, and answers where
    // the next stage starts; EndStages shows frame 0 and ends with a question beep.
    void BeginStages();
    long GrabStage(int count, long position, std::int32_t interval);
    void EndStages(bool save);

    // A subtraction: the mask frames from frame 0 into an emptied store, then
    // (after the panel's delay) the frames after the mask and the ending.
    void GrabMask(int mask);
    void GrabAfterMask(int mask, int frames, std::int32_t interval, bool save);

    // Pass-through: one frame appended while the store has room; true when the
    // store became full with it.
    bool PassThrough();

    // Captures and saves in the order they happened.
    void MarkSave() { m_lastSave = ++m_order; }
    bool SaveAllowed() const { return m_lastSave < m_lastCapture; }

    // Seconds since the epoch at the last capture's start and end.
    std::int64_t CaptureStart() const { return m_start; }
    std::int64_t CaptureEnd() const { return m_end; }

    static void Beep(bool question);

private:
    void EmptyStore();  // a store of more than one frame
    void MarkCapture() { m_lastCapture = ++m_order; }
    void End(bool save, bool question);

    ICameraShell& m_camera;
    std::function<bool()> m_save;
    bool m_bound = false;
    std::uint64_t m_order = 0, m_lastCapture = 0, m_lastSave = 0;
    std::int64_t m_start = 0, m_end = 0;
};

}  // namespace grapnel
