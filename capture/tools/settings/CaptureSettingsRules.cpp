/*
 * Each rules object reads its slice of a SettingsBlock in its constructor, clamps the stored
 * values and writes them straight back through the block's references, then copies them into the
 * public fields the dialog shows. Spin and Set methods change only those fields; Ok writes the
 * values passed in, not the fields, into the block. The block is held by reference and must
 * outlive the rules object.
 */
#include "capture/tools/settings/CaptureSettingsRules.h"

#include <algorithm>

namespace grapnel {

namespace {
// When high < low the outer max wins and low comes back: Within(5, 4, 2) is 4.
int Within(int value, int low, int high) { return std::max(low, std::min(value, high)); }
}  // namespace

ContinuousRules::ContinuousRules(SettingsBlock& block, std::size_t saveOffset, int capacity)
    : m_block(block), m_offset(saveOffset), m_capacity(std::max(capacity, 0))
{
    // These are references into the block, so the clamps below change the stored settings before
    // any OK. Frames sit at +4 and the interval at +8 past the save flag.
    std::int32_t& f = m_block.At(m_offset + 4);
    std::int32_t& i = m_block.At(m_offset + 8);
    f = Within(f, 0, m_capacity);
    i = Within(i, 1, 100);
    frames = f;
    interval = i;
    save = m_block.At(m_offset) != 0;
}

void ContinuousRules::SpinFrames(int step) { frames = Within(frames + step, 1, std::max(1, m_capacity)); }
void ContinuousRules::SpinInterval(int step) { interval = Within(interval + step, 1, 100); }

void ContinuousRules::Ok(int typedFrames, int typedInterval, bool typedSave)
{
    m_block.At(m_offset) = typedSave ? 1 : 0;
    m_block.At(m_offset + 4) = typedFrames;
    m_block.At(m_offset + 8) = typedInterval;
}

SingleFrameRules::SingleFrameRules(SettingsBlock& block, std::size_t flagsOffset, int capacity)
    : m_block(block), m_offset(flagsOffset), m_capacity(std::max(capacity, 0))
{
    std::int32_t& c = m_block.At(m_offset + 4);
    // The count is raised to 4 first and then capped at the capacity, so a capacity below 4 wins:
    // capacity 3 gives a count of 3.
    if (c < 4)
        c = 4;
    if (c > m_capacity)
        c = m_capacity;
    count = c;
    const std::int32_t flags = m_block.At(m_offset);
    noiseReduction = (flags & kNoiseReduction) != 0;
    save = (flags & kSaveAfterCapture) != 0;
}

void SingleFrameRules::SpinCount(int step)
{
    const int next = count + step;
    // A step that would leave 4 .. capacity is dropped, not clamped: count 4 with step -1 stays 4.
    if (next >= 4 && next <= m_capacity)
        count = next;
}

void SingleFrameRules::Ok(int typedCount, bool typedNoise, bool typedSave)
{
    m_block.At(m_offset + 4) = typedCount;
    m_block.At(m_offset) = (typedSave ? kSaveAfterCapture : 0) | (typedNoise ? kNoiseReduction : 0);
}

StageRules::StageRules(SettingsBlock& block, int capacity) : m_block(block), m_capacity(std::max(capacity, 0))
{
    int total = 0;
    for (std::size_t s = 0; s < 5; ++s) {
        std::int32_t& count = m_block.At(DsaSettings::kStageCounts + 4 * s);
        std::int32_t& word = m_block.At(DsaSettings::kStageWords + 4 * s);
        // Counts are granted in stage order out of the capacity. With capacity 10 and stored
        // counts 6, 7, 2, stage 0 keeps 6, stage 1 is cut to 4, and stage 2 onward, with the total
        // already at 10, get count 0 and word 0.
        if (total < m_capacity) {
            count = Within(count, 0, m_capacity - total);
            total += count;
        } else {
            count = 0;
            word = 0;
        }
        counts[s] = count;
        // Each stage word packs the interval in its low 16 bits and the delay in its high 16;
        // shown values below 2 become 1.
        const int shownInterval = word & 0xFFFF;
        const int shownDelay = int(std::uint32_t(word) >> 16);
        intervals[s] = shownInterval < 2 ? 1 : shownInterval;
        delays[s] = shownDelay < 2 ? 1 : shownDelay;
    }
    const std::int32_t flags = m_block.At(DsaSettings::kStageFlags);
    save = (flags & kSaveAfterCapture) != 0;
    allAtOnce = (flags & kNoiseReduction) != 0;
}

int StageRules::Total() const
{
    int total = 0;
    for (int c : counts)
        total += c;
    return total;
}

void StageRules::SpinCount(int stage, int step)
{
    if (stage < 0 || stage > 4)
        return;
    const int next = counts[std::size_t(stage)] + step;
    // The total tested is the one after the step, so a stage grows only while the sum of all five
    // stays within the capacity.
    const int total = Total() + step;
    if (next >= 0 && total >= 0 && total <= m_capacity)
        counts[std::size_t(stage)] = next;
}

void StageRules::SpinInterval(int stage, int step)
{
    if (stage >= 0 && stage <= 4)
        intervals[std::size_t(stage)] = std::max(1, intervals[std::size_t(stage)] + step);
}

void StageRules::SpinDelay(int stage, int step)
{
    if (stage >= 0 && stage <= 4)
        delays[std::size_t(stage)] = std::max(0, delays[std::size_t(stage)] + step);
}

void StageRules::Ok(const std::array<int, 5>& typedCounts, const std::array<int, 5>& typedIntervals,
                    const std::array<int, 5>& typedDelays, bool typedSave, bool typedAllAtOnce)
{
    // The stage mode's palette slot is kept: zeroing it would leave an end grey of 0.
    for (std::size_t s = 0; s < 5; ++s) {
        // All five counts and words are zeroed first, so the stages the break below skips stay
        // empty.
        m_block.At(DsaSettings::kStageCounts + 4 * s) = 0;
        m_block.At(DsaSettings::kStageWords + 4 * s) = 0;
    }
    m_block.At(DsaSettings::kStageFlags) = (typedSave ? kSaveAfterCapture : 0) | (typedAllAtOnce ? kNoiseReduction : 0);
    int total = 0;
    for (std::size_t s = 0; s < 5; ++s) {
        m_block.At(DsaSettings::kStageWords + 4 * s) =
            std::int32_t((std::uint32_t(typedDelays[s]) << 16) | (std::uint32_t(typedIntervals[s]) & 0xFFFF));
        int count = std::max(0, typedCounts[s]);
        // The stage that reaches the capacity gets only what is left and ends the loop: capacity
        // 10 with typed counts 4, 5, 3 stores 4, 5, 1, and stages 3 and 4 keep count 0 and word 0.
        if (total + count >= m_capacity) {
            m_block.At(DsaSettings::kStageCounts + 4 * s) = m_capacity - total;
            break;
        }
        m_block.At(DsaSettings::kStageCounts + 4 * s) = count;
        total += count;
    }
}

SubtractionRules::SubtractionRules(SettingsBlock& block, int capacity)
    : m_block(block), m_capacity(std::max(capacity, 1))
{
    std::int32_t& m = m_block.At(DsaSettings::kSubMask);
    std::int32_t& f = m_block.At(DsaSettings::kSubFrames);
    f = Within(f, 1, m_capacity);
    m = Within(m, 1, m_capacity);
    // The mask gives way to the frames: capacity 8, mask 6 and frames 5 leave frames 5 and mask 3.
    if (m + f > m_capacity)
        m = m_capacity - f;
    mask = m;
    frames = f;
    delay = m_block.At(DsaSettings::kSubDelay);
    interval = m_block.At(DsaSettings::kSubInterval);
    const std::int32_t flags = m_block.At(DsaSettings::kSubFlags);
    save = (flags & kSaveAfterCapture) != 0;
    invert = (flags & kNoiseReduction) != 0;
}

int SubtractionRules::Clamp(int value, int other) const
{
    // Setting 7 against an other of 3 under capacity 8: 7 + 3 > 8, so 5 comes back.
    value = Within(value, 1, m_capacity);
    if (value + other > m_capacity)
        value = m_capacity - other;
    return value;
}

void SubtractionRules::SetMask(int value) { mask = Clamp(value, frames); }
void SubtractionRules::SetFrames(int value) { frames = Clamp(value, mask); }
void SubtractionRules::SpinDelay(int step) { delay = std::max(0, delay + step); }
void SubtractionRules::SpinInterval(int step) { interval = Within(interval + step, 1, 100); }

void SubtractionRules::Ok(int typedMask, int typedFrames, int typedDelay, int typedInterval, bool typedSave,
                          bool typedInvert)
{
    m_block.At(DsaSettings::kSubMask) = typedMask;
    m_block.At(DsaSettings::kSubFrames) = typedFrames;
    m_block.At(DsaSettings::kSubDelay) = typedDelay;
    m_block.At(DsaSettings::kSubInterval) = typedInterval;
    m_block.At(DsaSettings::kSubFlags) = (typedSave ? kSaveAfterCapture : 0) | (typedInvert ? kNoiseReduction : 0);
}

}  // namespace grapnel
