#pragma once

#include "sound/DelayLine.h"
#include "sound/EffectMath.h"

#include <array>

namespace QVT
{

/** String-machine ensemble: three taps of a mono line, each swept by a slow
    and a fast LFO a third of a cycle apart, spread to the two sides and
    softened by a gentle low-pass. Thicker than the chorus, for pads. */
class EnsembleFx
{
public:
    /** Sizes the line for sampleRate (> 0) and clears everything. */
    void prepare (double sampleRate);
    void reset() noexcept;

    /** Works in place on numSamples of each channel. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    // The LFOs and the taps are worked out this many samples ahead, into
    // the arrays below; at low sample rates the line holds fewer.
    static constexpr int maxStretchSamples = 256;

    DelayLine line;
    int stretchSamples = 1;
    std::array<float, maxStretchSamples> slowSines {}, slowCosines {}, fastSines {}, fastCosines {};
    std::array<std::array<float, maxStretchSamples>, 3> tapReads {};

    EffectMath::QuadratureLfo slowLfo, fastLfo;

    float leftState = 0.0f, rightState = 0.0f;
    float smoothing = 1.0f;
    float millisecondSamples = 0.0f;
    float dryGain = 1.0f;
    float wetGain = 0.0f;

    // Sine and cosine of the taps' phase offsets 0, 1/3 and 2/3 of a cycle.
    std::array<float, 3> offsetSin {}, offsetCos {};
};

} // namespace QVT
