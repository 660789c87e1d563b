#pragma once

#include "sound/DelayLine.h"
#include "sound/EffectMath.h"

#include <array>
#include <cstdint>
#include <vector>

namespace QVT
{

/** The room: an eight-line feedback delay network behind a short pre-delay.
    The lines are mixed by a Hadamard matrix so that every echo spreads into
    all the others, their lengths are gently swept to keep the tail from
    ringing at fixed pitches, and each line loses treble on every pass. */
class ReverbFx
{
public:
    static constexpr size_t numLines = 8;

    /** Sizes every line for sampleRate (> 0) and clears everything. */
    void prepare (double sampleRate);
    void reset() noexcept;

    /** Works in place on numSamples of each channel; the output is the
        reverberation alone. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int maxStretchSamples = 64;

    void readPreDelay (const float* left, const float* right, int numSamples) noexcept;
    void readLine (size_t line, int numSamples) noexcept;

    DelayLine preDelayLine;

    // The eight lines share one buffer, each in a stretch of its own, so the
    // per-sample code reaches every line from one pointer with eight offsets.
    std::vector<float> lineStorage;
    std::array<int32_t, numLines> lineStarts {};
    std::array<int32_t, numLines> lineSizes {};
    std::array<int32_t, numLines> writeIndexes {};

    std::array<float, numLines> readBaseSamples {};   // scaled length plus the sweep's headroom
    std::array<float, numLines> lineGains {};
    std::array<float, numLines> dampedStates {};

    // The sweeps of the line lengths, one slow sine for each line.
    std::array<EffectMath::ControlRateSine, numLines> sweeps {};

    // Working space for one stretch of samples.
    int stretchSamples = 1;
    std::array<float, maxStretchSamples> preDelayInput {}, preDelayed {}, stretchDelays {};
    std::array<std::array<float, maxStretchSamples>, numLines> sweepSines {};
    std::array<std::array<float, maxStretchSamples>, numLines> lineOutputs {}, feedback {};

    double preDelaySamples = 1.0;
    float damping = 1.0f;
    float dryGain = 0.0f;
    float outputGain = 0.0f;
};

} // namespace QVT
