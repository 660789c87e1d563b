#pragma once

#include "sound/Biquad.h"

namespace QVT
{

/** The built-in speaker: a small cabinet's band (no deep bass, no air, a
    presence lift around 1.9 kHz) followed by a gentle soft clip, as a home
    keyboard's own speakers colour its sound. */
class SpeakerFx
{
public:
    /** Designs the sections for sampleRate. Their states are kept, so a
        change of rate does not cut the sound with a jump to zero. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Works in place on numSamples of each channel. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    struct Channel
    {
        Biquad highPass, presence, lowPass;
    };

    Channel leftChannel, rightChannel;
};

} // namespace QVT
