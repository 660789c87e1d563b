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
    // The block is worked through in stretches of this many samples, so the
    // working space is sized once whatever the caller's block.
    static constexpr size_t stretchSamples = 256;

    static std::vector<float> emptyRing() { return std::vector<float> (minLookAhead + stretchSamples, 0.0f); }
    void processStretch (float* left, float* right, size_t numSamples) noexcept;

    // Each ring holds the look-ahead's worth of history followed by the stretch.
    std::vector<float> peaks = emptyRing(), delayedLeft = emptyRing(), delayedRight = emptyRing();
    // The running maxima from the start and from the end of each
    // window-long segment of the peaks: two of them give any window's maximum.
    std::vector<float> forwardMax = emptyRing(), backwardMax = emptyRing();

    size_t lookAhead = minLookAhead;
    float gain = 1.0f;
    float attack = 1.0f;
    float release = 0.0f;
};

} // namespace QVT
