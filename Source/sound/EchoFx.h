#pragma once

#include "sound/DelayLine.h"

#include <array>

namespace QVT
{

struct ParamSnapshot;

/** The solo part's ping-pong echo: a mono input bounced between the left and
    right lines, each repeat a little darker. A change of delay time glides
    over about 80 ms, bending the pitch of the repeats like a tape echo rather
    than clicking. */
class EchoFx
{
public:
    /** The longest delay the lines hold; longer settings are cut to it. */
    static constexpr double maxDelaySeconds = 2.5;

    /** Sizes the lines for sampleRate (> 0) and clears everything. */
    void prepare (double sampleRate);
    void reset() noexcept;

    /** The delay the parameters ask for: a number of beats at the tempo when
        synced, otherwise the free time (10 ms .. 2 s). */
    static double delaySecondsFor (const ParamSnapshot& params) noexcept;

    /** Works in place on numSamples of each channel; repeats 0..0.9 sets
        the feedback. */
    void process (float* left, float* right, int numSamples, double delaySeconds, float repeats) noexcept;

private:
    static constexpr int stretchSamples = 64;

    void processGliding (float* left, float* right, int numSamples, double target, float feedback) noexcept;
    void processStretch (float* left, float* right, int numSamples, float feedback) noexcept;
    void readStretch (size_t numSamples) noexcept;

    DelayLine leftLine, rightLine;

    double rate = 44100.0;
    // Double: at 96 kHz a float delay of 2.5 s could not take the glide's last small steps.
    double smoothedDelay = 0.0;    // samples; 0 or less jumps to the target
    double glideStep = 1.0;

    float leftDamped = 0.0f, rightDamped = 0.0f;
    float damping = 1.0f;
    float dryGain = 0.0f;
    float wetGain = 1.0f;

    // Working space for one stretch at a settled delay.
    std::array<float, stretchSamples + 4> delayedLeft {}, delayedRight {};
    std::array<float, stretchSamples> intoLeft {}, intoRight {};
};

} // namespace QVT
