#include "sound/LimiterFx.h"

#include "sound/EffectMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace QVT
{

namespace
{
    constexpr float ceiling = 0.891f;     // about -1 dBFS
    constexpr double lookAheadSeconds = 0.0015;
    constexpr double releaseSeconds = 0.12;
    // Five time constants per look-ahead: the gain has covered 99.3 % of its
    // way down when the peak that asked for it comes out.
    constexpr double attackTimeConstantsPerLookAhead = 5.0;
}

void LimiterFx::prepare (double sampleRate)
{
    lookAhead = std::max (minLookAhead, (size_t) std::lround (lookAheadSeconds * sampleRate));
    // Rounded up to whole lanes of the peak search; the spare slots stay 0 and never win.
    peaks.assign ((lookAhead + peakLanes - 1) / peakLanes * peakLanes, 0.0f);
    delayedLeft.assign (lookAhead, 0.0f);
    delayedRight.assign (lookAhead, 0.0f);

    writeIndex = 0;
    gain = 1.0f;
    attack = (float) (1.0 - std::exp (-attackTimeConstantsPerLookAhead / (double) lookAhead));
    release = (float) EffectMath::decayPerSample (releaseSeconds, sampleRate);
}

void LimiterFx::reset() noexcept
{
    std::fill (peaks.begin(), peaks.end(), 0.0f);
    std::fill (delayedLeft.begin(), delayedLeft.end(), 0.0f);
    std::fill (delayedRight.begin(), delayedRight.end(), 0.0f);
    writeIndex = 0;
    gain = 1.0f;
}

float LimiterFx::loudestPeak() const noexcept
{
    // Independent lanes, written as a > b ? a : b, which compilers turn into
    // vector max instructions: about eight times faster than one running max.
    std::array<float, peakLanes> lanes {};

    for (size_t i = 0; i < peaks.size(); i += peakLanes)
        for (size_t k = 0; k < peakLanes; ++k)
            lanes[k] = lanes[k] > peaks[i + k] ? lanes[k] : peaks[i + k];

    auto peak = 0.0f;
    for (const auto lane : lanes)
        peak = std::max (peak, lane);

    return peak;
}

void LimiterFx::process (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto inLeft = left[i];
        const auto inRight = right[i];
        peaks[writeIndex] = std::max (std::abs (inLeft), std::abs (inRight));

        // The loudest sample of the window about to pass through decides the gain.
        const auto peak = loudestPeak();

        const auto target = peak > ceiling ? ceiling / peak : 1.0f;

        if (target < gain)
            gain += (target - gain) * attack;
        else
            gain = target + (gain - target) * release;

        const auto outLeft = delayedLeft[writeIndex];
        const auto outRight = delayedRight[writeIndex];
        delayedLeft[writeIndex] = inLeft;
        delayedRight[writeIndex] = inRight;

        if (++writeIndex == lookAhead)
            writeIndex = 0;

        left[i] = std::clamp (outLeft * gain, -1.0f, 1.0f);
        right[i] = std::clamp (outRight * gain, -1.0f, 1.0f);
    }
}

} // namespace QVT
