#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace QVT::Testing
{

/** Measuring tools for rendered audio, shared by the effect and mixer tests. */

inline constexpr double twoPi = 6.283185307179586;

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t numSamples = 0) : left (numSamples, 0.0f), right (numSamples, 0.0f) {}
};

inline std::vector<float> sine (double frequencyHz, double sampleRate, size_t numSamples, float amplitude)
{
    std::vector<float> out (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
        out[i] = amplitude * (float) std::sin (twoPi * frequencyHz * (double) i / sampleRate);

    return out;
}

/** Peak amplitude of the component at frequencyHz in x[start .. start + count),
    by correlating with a sine and a cosine over that span. */
inline double amplitudeAt (const std::vector<float>& x, double frequencyHz, double sampleRate, size_t start, size_t count)
{
    double re = 0.0, im = 0.0;

    for (size_t i = start; i < start + count; ++i)
    {
        const auto phase = twoPi * frequencyHz * (double) i / sampleRate;
        re += (double) x[i] * std::cos (phase);
        im += (double) x[i] * std::sin (phase);
    }

    return 2.0 * std::sqrt (re * re + im * im) / (double) count;
}

inline double rms (const std::vector<float>& x, size_t start, size_t count)
{
    double sum = 0.0;

    for (size_t i = start; i < start + count; ++i)
        sum += (double) x[i] * (double) x[i];

    return std::sqrt (sum / (double) count);
}

inline double decibels (double gain) { return 20.0 * std::log10 (gain); }

/** Index of the largest magnitude in x[start .. end). */
inline size_t peakIndex (const std::vector<float>& x, size_t start, size_t end)
{
    auto best = start;

    for (size_t i = start; i < end; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;

    return best;
}

/** Finite and not subnormal: what may reach a speaker or a feedback path. */
inline bool isClean (float x)
{
    return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL;
}

} // namespace QVT::Testing
