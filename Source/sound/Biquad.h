#pragma once

#include <algorithm>
#include <cmath>

namespace QVT
{

/** One second-order filter section in transposed direct form II.

    The design frequency is clamped to 10 Hz .. 0.45 x the design rate, so a
    request beyond what the rate can carry stays a stable filter. The
    coefficients are worked out in double precision and run in single. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    static constexpr double butterworthQ = 0.7071;

    float process (float x) noexcept
    {
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0.0f; }

    static Biquad lowPass (double frequencyHz, double q, double rate) noexcept
    {
        const auto w = angularFrequency (frequencyHz, rate);
        const auto cosW = std::cos (w);
        const auto alpha = std::sin (w) / (2.0 * q);
        return normalised ((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
    }

    static Biquad highPass (double frequencyHz, double q, double rate) noexcept
    {
        const auto w = angularFrequency (frequencyHz, rate);
        const auto cosW = std::cos (w);
        const auto alpha = std::sin (w) / (2.0 * q);
        return normalised ((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
    }

    static Biquad bandPass (double frequencyHz, double q, double rate) noexcept
    {
        const auto w = angularFrequency (frequencyHz, rate);
        const auto cosW = std::cos (w);
        const auto alpha = std::sin (w) / (2.0 * q);
        return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
    }

    /** A bell; amplitude is the square root of the gain at the centre. */
    static Biquad peaking (double frequencyHz, double q, double amplitude, double rate) noexcept
    {
        const auto w = angularFrequency (frequencyHz, rate);
        const auto cosW = std::cos (w);
        const auto alpha = std::sin (w) / (2.0 * q);
        return normalised (1.0 + alpha * amplitude, -2.0 * cosW, 1.0 - alpha * amplitude,
                           1.0 + alpha / amplitude, -2.0 * cosW, 1.0 - alpha / amplitude);
    }

private:
    static double angularFrequency (double frequencyHz, double rate) noexcept
    {
        static constexpr double twoPi = 6.283185307179586;
        return twoPi * std::clamp (frequencyHz, 10.0, 0.45 * rate) / rate;
    }

    static Biquad normalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
    {
        Biquad f;
        f.b0 = (float) (nb0 / na0);
        f.b1 = (float) (nb1 / na0);
        f.b2 = (float) (nb2 / na0);
        f.a1 = (float) (na1 / na0);
        f.a2 = (float) (na2 / na0);
        return f;
    }
};

} // namespace QVT
