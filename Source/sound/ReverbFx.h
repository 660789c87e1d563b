#pragma once

#include "sound/DelayLine.h"
#include "sound/EffectMath.h"

#include <array>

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
    DelayLine preDelayLine;
    std::array<DelayLine, numLines> lines;

    std::array<float, numLines> readBaseSamples {};   // scaled length plus the sweep's headroom
    std::array<float, numLines> lineGains {};
    std::array<float, numLines> dampedStates {};
    std::array<EffectMath::QuadratureLfo, numLines> lfos;   // sweep the line lengths

    double preDelaySamples = 1.0;
    float damping = 1.0f;
    float dryGain = 0.0f;
    float outputGain = 0.0f;
};

} // namespace QVT
