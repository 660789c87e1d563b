#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace QVT::Testing
{

/** Integrated loudness in LUFS of a stereo signal at 48 kHz, as broadcast
    meters measure it: each channel K-weighted (a high shelf for the head's
    effect, then a high-pass), mean squares over 400 ms blocks overlapping by
    three quarters, blocks below -70 LUFS left out, then blocks more than
    10 LU below the mean of the rest left out. Channels count equally. */
inline double integratedLoudness (const std::vector<float>& left, const std::vector<float>& right)
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0, z2 = 0.0;

        double process (double x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    // The two stages' published coefficients for 48 kHz.
    const auto weighted = [] (const std::vector<float>& channel)
    {
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        std::vector<double> squares (channel.size());
        for (size_t i = 0; i < channel.size(); ++i)
        {
            const auto y = highPass.process (shelf.process ((double) channel[i]));
            squares[i] = y * y;
        }
        return squares;
    };

    const auto l = weighted (left);
    const auto r = weighted (right);
    constexpr size_t blockSamples = 19200; // 400 ms
    constexpr size_t hopSamples = 4800;    // a quarter of it

    std::vector<double> blockPowers;
    for (size_t start = 0; start + blockSamples <= l.size(); start += hopSamples)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + blockSamples; ++i)
            sum += l[i] + r[i];
        blockPowers.push_back (sum / (double) blockSamples);
    }

    const auto loudnessOf = [] (double power) { return -0.691 + 10.0 * std::log10 (power); };
    const auto meanAbove = [&] (double gateLufs)
    {
        double sum = 0.0;
        int count = 0;
        for (const auto p : blockPowers)
            if (p > 0.0 && loudnessOf (p) > gateLufs)
                sum += p, ++count;
        return count > 0 ? sum / count : 0.0;
    };

    const auto ungated = meanAbove (-70.0);
    if (ungated <= 0.0)
        return -HUGE_VAL;
    return loudnessOf (meanAbove (loudnessOf (ungated) - 10.0));
}

} // namespace QVT::Testing
