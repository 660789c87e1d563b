#pragma once

#include <cstddef>
#include <vector>

namespace QVT
{

/** The output's safety net: a look-ahead peak limiter with a ceiling of
    about -1 dBFS. The signal is delayed by the look-ahead, so the gain has
    already come down by the time a peak reaches the output, and a final
    clamp keeps every sample within full scale. */
class LimiterFx
{
public:
    /** Sizes the rings for sampleRate (> 0) and clears everything; the gain returns to 1. */
    void prepare (double sampleRate);
    void reset() noexcept;

    /** The delay the limiter adds, in samples: max (8, 1.5 ms). */
    int getLatencySamples() const noexcept { return (int) lookAhead; }

    /** Works in place on numSamples of each channel. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr size_t minLookAhead = 8;
    static constexpr size_t peakLanes = 8;

    float loudestPeak() const noexcept;

    std::vector<float> peaks = std::vector<float> (minLookAhead, 0.0f);
    std::vector<float> delayedLeft = std::vector<float> (minLookAhead, 0.0f);
    std::vector<float> delayedRight = std::vector<float> (minLookAhead, 0.0f);

    size_t lookAhead = minLookAhead;
    size_t writeIndex = 0;
    float gain = 1.0f;
    float attack = 1.0f;
    float release = 0.0f;
};

} // namespace QVT
