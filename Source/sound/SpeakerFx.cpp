#include "sound/SpeakerFx.h"

#include "sound/OscillatorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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


namespace
{
    using OscillatorMath::Double2;
    using OscillatorMath::Float4;
    using OscillatorMath::Long2;

    constexpr size_t clipStretch = 64;   // samples of one channel clipped together

    /** tanh (drive x) / drive of two samples, through e = exp (2 drive x) in
        double precision: closer to the true value than the float library
        call. The exponential is 2^k for the nearest whole k of z / ln 2,
        from the exponent bits, times a polynomial of the remainder,
        |r| <= ln 2 / 2, of degree six through the exponential at the
        Chebyshev points of that range: its relative error, 2.5e-9, moves
        tanh by at most 1.3e-9, far under the single-precision result's
        step, in six steps where a Taylor series needs nine. Beyond +-20
        tanh is 1 to double precision, so the clamp (before the call)
        changes nothing but keeps e finite. */
    [[gnu::always_inline]] inline Double2 clippedPair (Double2 driven) noexcept
    {
        constexpr double log2e = 1.4426950408889634;
        constexpr double ln2High = 0.6931471803691238;   // ln 2 to 32 bits: k times it is exact
        constexpr double ln2Low = 1.9082149292705877e-10;
        constexpr double shifter = 6755399441055744.0;   // 1.5 x 2^52: adding it rounds to whole
        constexpr double highest = 0.001394116075641468;
        constexpr double coefficients[] { 0.008375168288959624, 0.04166635226804215, 0.16666415011290175,
                                          0.5000000047259411, 1.000000037829614, 1.0 };

        const auto z = 2.0 * driven;
        const auto shifted = z * log2e + shifter;
        const auto k = shifted - shifter;
        const auto remainder = (z - k * ln2High) - k * ln2Low;
        auto series = Double2 {} + highest;

        for (const auto coefficient : coefficients)
            series = series * remainder + coefficient;

        const auto exponent = ((Long2) shifted - (Long2) (Double2 {} + shifter) + 1023) << 52;
        const auto e = series * (Double2) exponent;
        return (e - 1.0) / (e + 1.0);
    }

    /** The soft clip of up to clipStretch samples in place, four at a time:
        the drive, the clamp and the division by the drive in single
        precision, where the samples are made, the rest two at a time in
        double. No sample's steps wait on another's, so the processor runs
        several groups' chains side by side. */
    void softClip (float* samples, size_t numSamples) noexcept
    {
        const auto groups = (numSamples + 3) / 4;
        float padded[clipStretch + 4] {};
        std::copy (samples, samples + numSamples, padded);

        for (size_t g = 0; g < groups; ++g)
        {
            const auto x = drive * OscillatorMath::load (padded + 4 * g);
            const auto driven = x < -20.0f ? Float4 {} - 20.0f : (20.0f < x ? Float4 {} + 20.0f : x); // as std::clamp, NaN too
            Double2 low, high;
            OscillatorMath::widen (driven, low, high);
            OscillatorMath::store (padded + 4 * g, OscillatorMath::narrow (clippedPair (low), clippedPair (high)) / drive);
        }

        std::copy (padded, padded + numSamples, samples);
    }
}

namespace
{
    /** Biquad::process in every lane of four, with the very same operations. */
    struct FourSections
    {
        Float4 b0, b1, b2, a1, a2, z1, z2;

        Float4 process (Float4 x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    FourSections fourSections (const Biquad& s0, const Biquad& s1, const Biquad& s2, const Biquad& s3) noexcept
    {
        return { Float4 { s0.b0, s1.b0, s2.b0, s3.b0 }, Float4 { s0.b1, s1.b1, s2.b1, s3.b1 },
                 Float4 { s0.b2, s1.b2, s2.b2, s3.b2 }, Float4 { s0.a1, s1.a1, s2.a1, s3.a1 },
                 Float4 { s0.a2, s1.a2, s2.a2, s3.a2 }, Float4 { s0.z1, s1.z1, s2.z1, s3.z1 },
                 Float4 { s0.z2, s1.z2, s2.z2, s3.z2 } };
    }

    void keepState (const FourSections& lanes, size_t lane, Biquad& section) noexcept
    {
        section.z1 = lanes.z1[lane];
        section.z2 = lanes.z2[lane];
    }
}

void SpeakerFx::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    auto& l = leftChannel;
    auto& r = rightChannel;
    const auto count = (size_t) numSamples;

    // Each section waits on its own last output, and a sample goes through
    // three of them in turn. Run as a pipeline in vector lanes, both
    // channels' high-pass take sample n while their presence takes sample
    // n - 1, and the low-pass (doubled into the spare lanes) takes n - 1
    // from the presence: three short chains side by side instead of one
    // long one, each lane the same steps as Biquad::process on the same
    // values. The first sample enters and the last leaves one section at a
    // time.
    auto firstTwo = fourSections (l.highPass, r.highPass, l.presence, r.presence);
    auto last = fourSections (l.lowPass, r.lowPass, l.lowPass, r.lowPass);

    auto highPassedLeft = l.highPass.process (left[0]);
    auto highPassedRight = r.highPass.process (right[0]);
    firstTwo.z1[0] = l.highPass.z1, firstTwo.z2[0] = l.highPass.z2;
    firstTwo.z1[1] = r.highPass.z1, firstTwo.z2[1] = r.highPass.z2;

    for (size_t n = 1; n < count; ++n)
    {
        const auto y = firstTwo.process (Float4 { left[n], right[n], highPassedLeft, highPassedRight });
        const auto out = last.process (__builtin_shufflevector (y, y, 2, 3, 2, 3));
        highPassedLeft = y[0];
        highPassedRight = y[1];
        left[n - 1] = out[0];
        right[n - 1] = out[1];
    }

    keepState (firstTwo, 0, l.highPass);
    keepState (firstTwo, 1, r.highPass);
    keepState (firstTwo, 2, l.presence);
    keepState (firstTwo, 3, r.presence);
    keepState (last, 0, l.lowPass);
    keepState (last, 1, r.lowPass);

    left[count - 1] = l.lowPass.process (l.presence.process (highPassedLeft));
    right[count - 1] = r.lowPass.process (r.presence.process (highPassedRight));

    for (size_t done = 0; done < count; done += clipStretch)
    {
        const auto n = std::min (clipStretch, count - done);
        softClip (left + done, n);
        softClip (right + done, n);
    }
}

} // namespace QVT
