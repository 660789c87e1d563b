#pragma once

#include "sound/DelayLine.h"
#include "sound/EffectMath.h"

#include <array>

namespace QVT
{

/** Stereo chorus for the chord and solo parts: four taps swept by one slow
    LFO at quarter-cycle offsets, folded into mid and a narrowed side. */
class ChorusFx
{
public:
    /** Sizes the two lines for sampleRate (> 0) and clears everything. */
    void prepare (double sampleRate);
    void reset() noexcept;

    /** Works in place on numSamples of each channel. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    // The LFO and the taps are worked out this many samples ahead, into the
    // arrays below; at low sample rates the lines hold fewer.
    static constexpr int maxStretchSamples = 256;

    DelayLine leftLine, rightLine;
    int stretchSamples = 1;
    std::array<float, maxStretchSamples> lfoSines {}, lfoCosines {};
    std::array<std::array<float, maxStretchSamples>, 4> tapReads {};

    EffectMath::QuadratureLfo lfo;

    float baseDelaySamples = 0.0f;
    float modulationSamples = 0.0f;
    float dryGain = 1.0f;
    float wetGain = 0.0f;

    // Sine and cosine of the phase offsets of taps 1, 3 and 4 against tap 2.
    std::array<float, 3> offsetSin {}, offsetCos {};
};

} // namespace QVT
