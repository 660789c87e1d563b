#include "sound/SpeakerFx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    return lowPass.process (presence.process (highPass.process (x)));
}

namespace
{
    typedef double Double2 __attribute__ ((vector_size (16)));
    typedef int64_t Long2 __attribute__ ((vector_size (16)));

    /** e^z for two z within -40..40, to about 1e-15 relative: 2^k for the
        nearest whole k of z / ln 2 from the exponent bits, and a Taylor
        series for the remainder, |r| <= ln 2 / 2, where twelve terms reach
        double precision. Unlike the library call it runs two at a time. */
    Double2 exponential (Double2 z) noexcept
    {
        constexpr double log2e = 1.4426950408889634;
        constexpr double ln2High = 0.6931471803691238;   // ln 2 to 32 bits: k times it is exact
        constexpr double ln2Low = 1.9082149292705877e-10;
        constexpr double shifter = 6755399441055744.0;   // 1.5 x 2^52: adding it rounds to whole

        const auto shifted = z * log2e + shifter;
        const auto k = shifted - shifter;
        const auto r = (z - k * ln2High) - k * ln2Low;

        auto series = Double2 {} + 1.0 / 39916800.0;

        for (const auto coefficient : { 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0,
                                        1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
            series = series * r + coefficient;

        const auto exponent = ((Long2) shifted - (Long2) (Double2 {} + shifter) + 1023) << 52;
        return series * (Double2) exponent;
    }

    /** tanh (drive x) / drive for a left and a right sample, through the
        exponential form in double precision: closer to the true value
        than the float library call. Beyond +-20 tanh is 1 to double
        precision, so the clamp changes nothing but keeps e finite. */
    void softClip (float& left, float& right) noexcept
    {
        auto driven = Double2 { (double) (drive * left), (double) (drive * right) };
        driven = driven < -20.0 ? Double2 {} - 20.0 : (driven > 20.0 ? Double2 {} + 20.0 : driven);
        const auto e = exponential (2.0 * driven);
        const auto clipped = (e - 1.0) / (e + 1.0);
        left = (float) clipped[0] / drive;
        right = (float) clipped[1] / drive;
    }
}

void SpeakerFx::process (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = leftChannel.process (left[i]);
        right[i] = rightChannel.process (right[i]);
    }

    for (int i = 0; i < numSamples; ++i)
        softClip (left[i], right[i]);
}

} // namespace QVT
