#include "sound/SpeakerFx.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    constexpr double lowCutHz = 110.0;
    constexpr double presenceHz = 1900.0;
    constexpr double presenceQ = 1.0;
    constexpr double presenceDecibels = 3.5;
    constexpr double highCutHz = 7000.0;
    constexpr double slopeQ = 0.7;
    // tanh (drive x) / drive: unity gain for quiet signals, never above 1 / drive however loud.
    constexpr float drive = 1.2f;
    // Below about 22 Hz the sections' design range, 10 Hz .. 0.45 x the rate, would be empty.
    constexpr double minDesignRate = 1000.0;

    void redesign (Biquad& section, Biquad design) noexcept
    {
        design.z1 = section.z1;
        design.z2 = section.z2;
        section = design;
    }
}

void SpeakerFx::prepare (double sampleRate) noexcept
{
    const auto rate = std::max (sampleRate, minDesignRate);
    // The peaking design takes the square root of the centre gain: 10^(dB / 40).
    const auto presenceAmplitude = std::pow (10.0, presenceDecibels / 40.0);

    for (auto* channel : { &leftChannel, &rightChannel })
    {
        redesign (channel->highPass, Biquad::highPass (lowCutHz, slopeQ, rate));
        redesign (channel->presence, Biquad::peaking (presenceHz, presenceQ, presenceAmplitude, rate));
        redesign (channel->lowPass, Biquad::lowPass (highCutHz, slopeQ, rate));
    }
}

void SpeakerFx::reset() noexcept
{
    for (auto* channel : { &leftChannel, &rightChannel })
    {
        channel->highPass.reset();
        channel->presence.reset();
        channel->lowPass.reset();
    }
}

float SpeakerFx::Channel::process (float x) noexcept
{
    const auto y = lowPass.process (presence.process (highPass.process (x)));

    // tanh through its exponential form in double: a third of the cost of the
    // float library call, and closer to the true value. Beyond +-20 tanh is 1
    // to double precision, so the clamp changes nothing but keeps exp finite.
    const auto driven = std::clamp ((double) (drive * y), -20.0, 20.0);
    const auto e = std::exp (2.0 * driven);
    return (float) ((e - 1.0) / (e + 1.0)) / drive;
}

void SpeakerFx::process (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = leftChannel.process (left[i]);
        right[i] = rightChannel.process (right[i]);
    }
}

} // namespace QVT
