#pragma once
// The rules of the capture settings dialogs, apart from their faces: opening
// clamps (written back to the block at once), spin steps and what OK stores, for
// dialogs 130 (continuous), 131 (single frame), 132 (stage) and 133 (direct
// subtraction). Each works on the settings block it is given and the frame-store
// capacity. Plain classes; UI thread.

#include "capture/tools/settings/SettingsBlock.h"

#include <array>

namespace grapnel {

// Dialog 130 over {save, frames, interval} at the given offsets.
class ContinuousRules {
public:
    ContinuousRules(SettingsBlock& block, std::size_t saveOffset, int capacity);
    int frames = 0, interval = 1;
    bool save = false;
    void SpinFrames(int step);    // within 1 .. capacity
    void SpinInterval(int step);  // within 1 .. 100
    void Ok(int typedFrames, int typedInterval, bool typedSave);

private:
    SettingsBlock& m_block;
    std::size_t m_offset;
    int m_capacity;
};

// Dialog 131 over {flags, count}.
class SingleFrameRules {
public:
    SingleFrameRules(SettingsBlock& block, std::size_t flagsOffset, int capacity);
    int count = 4;
    bool noiseReduction = false, save = false;
    void SpinCount(int step);  // within 4 .. capacity
    void Ok(int typedCount, bool typedNoise, bool typedSave);

private:
    SettingsBlock& m_block;
    std::size_t m_offset;
    int m_capacity;
};

// Dialog 132 over the DSA block's stage record.
class StageRules {
public:
    StageRules(SettingsBlock& block, int capacity);
    std::array<int, 5> counts{}, intervals{}, delays{};
    bool save = false, allAtOnce = false;
    int Total() const;
    // A count moves only while the total stays within 0 .. capacity and the count
    // at 0 or above; an interval never below 1; a delay never below 0.
    void SpinCount(int stage, int step);
    void SpinInterval(int stage, int step);
    void SpinDelay(int stage, int step);
    void Ok(const std::array<int, 5>& typedCounts, const std::array<int, 5>& typedIntervals,
            const std::array<int, 5>& typedDelays, bool typedSave, bool typedAllAtOnce);

private:
    SettingsBlock& m_block;
    int m_capacity;
};

// Dialog 133 over the DSA block's subtraction record.
class SubtractionRules {
public:
    SubtractionRules(SettingsBlock& block, int capacity);
    int mask = 1, frames = 1, delay = 0, interval = 1;
    bool save = false, invert = false;
    // Mask and subtraction frames each within 1 .. capacity, their sum at most the
    // capacity (the value being set gives way).
    void SetMask(int value);
    void SetFrames(int value);
    void SpinDelay(int step);     // 0 or above
    void SpinInterval(int step);  // within 1 .. 100
    void Ok(int typedMask, int typedFrames, int typedDelay, int typedInterval, bool typedSave, bool typedInvert);

private:
    int Clamp(int value, int other) const;
    SettingsBlock& m_block;
    int m_capacity;
};

}  // namespace grapnel
