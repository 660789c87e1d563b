#include "sound/LimiterFx.h"

#include "sound/EffectMath.h"
#include "sound/OscillatorMath.h"

#include <algorithm>
#include <cstddef>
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

namespace
{
    /** The largest of count values (NaN left out), four lanes at a time. */
    float loudestOf (const float* values, size_t count) noexcept
    {
        using namespace OscillatorMath;
        Float4 loudest {};
        size_t i = 0;

        for (; i + 4 <= count; i += 4)
        {
            const auto x = load (values + i);
            loudest = loudest < x ? x : loudest;
        }

        auto result = std::max ({ loudest[0], loudest[1], loudest[2], loudest[3] });

        for (; i < count; ++i)
            result = result < values[i] ? values[i] : result;

        return result;
    }
}

void LimiterFx::prepare (double sampleRate)
{
    lookAhead = std::max (minLookAhead, (size_t) std::lround (lookAheadSeconds * sampleRate));

    for (auto* ring : { &peaks, &delayedLeft, &delayedRight, &forwardMax, &backwardMax })
        ring->assign (lookAhead + stretchSamples, 0.0f);

    gain = 1.0f;
    attack = (float) (1.0 - std::exp (-attackTimeConstantsPerLookAhead / (double) lookAhead));
    release = (float) EffectMath::decayPerSample (releaseSeconds, sampleRate);
}

void LimiterFx::reset() noexcept
{
    for (auto* ring : { &peaks, &delayedLeft, &delayedRight })
        std::fill (ring->begin(), ring->end(), 0.0f);

    gain = 1.0f;
}

void LimiterFx::process (float* left, float* right, int numSamples) noexcept
{
    for (size_t done = 0; done < (size_t) std::max (numSamples, 0); done += stretchSamples)
        processStretch (left + done, right + done, std::min (stretchSamples, (size_t) numSamples - done));
}

void LimiterFx::processStretch (float* left, float* right, size_t n) noexcept
{
    // Slot lookAhead + i holds sample i of the stretch; the slots before it
    // the samples before the stretch, so the window of sample i (itself and
    // the lookAhead - 1 before it) starts at slot i + 1.
    auto* const peak = peaks.data();

    for (size_t i = 0; i < n; ++i)
    {
        peak[lookAhead + i] = std::max (std::abs (left[i]), std::abs (right[i]));
        delayedLeft[lookAhead + i] = left[i];
        delayedRight[lookAhead + i] = right[i];
    }

    // At a gain of exactly 1 with nothing in any window above the ceiling,
    // the whole stretch passes at that gain, and most of a song goes this
    // way: then the loudest of all the windows' slots together is enough.
    // (A NaN is never above the ceiling, here as in the windows below.)
    const auto used = lookAhead + n;

    if (gain == 1.0f && ! (loudestOf (peak + 1, used - 1) > ceiling))
    {
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = std::clamp (delayedLeft[i], -1.0f, 1.0f);
            right[i] = std::clamp (delayedRight[i], -1.0f, 1.0f);
        }

        for (auto* ring : { &peaks, &delayedLeft, &delayedRight })
            std::copy (ring->begin() + (std::ptrdiff_t) n, ring->begin() + (std::ptrdiff_t) used, ring->begin());

        return;
    }

    // Every window of lookAhead slots spans at most two segments of that
    // length: its maximum is the backward maximum where it starts and the
    // forward maximum where it ends, three comparisons a sample in all.

    for (size_t segment = 1; segment < used; segment += lookAhead)
    {
        const auto end = std::min (segment + lookAhead, used);
        forwardMax[segment] = peak[segment];

        for (size_t s = segment + 1; s < end; ++s)
            forwardMax[s] = std::max (forwardMax[s - 1], peak[s]);

        backwardMax[end - 1] = peak[end - 1];

        for (size_t s = end - 1; s > segment; --s)
            backwardMax[s - 1] = std::max (backwardMax[s], peak[s - 1]);
    }

    // The loudest sample of the window about to pass through decides the gain.
    const auto loudestAt = [this] (size_t i) { return std::max (backwardMax[i + 1], forwardMax[i + lookAhead]); };

    for (size_t i = 0; i < n;)
    {
        // At a gain of exactly 1 with nothing above the ceiling the gain's
        // step gives 1 again, so such a run needs no chain of steps from
        // sample to sample; most of a song goes this way.
        if (gain == 1.0f)
        {
            auto end = i;

            while (end < n && ! (loudestAt (end) > ceiling))
                ++end;

            for (; i < end; ++i)
            {
                left[i] = std::clamp (delayedLeft[i] * gain, -1.0f, 1.0f);
                right[i] = std::clamp (delayedRight[i] * gain, -1.0f, 1.0f);
            }

            if (i == n)
                break;
        }

        const auto loudest = loudestAt (i);
        const auto target = loudest > ceiling ? ceiling / loudest : 1.0f;

        const auto falling = gain + (target - gain) * attack;
        const auto rising = target + (gain - target) * release;
        gain = target < gain ? falling : rising;

        left[i] = std::clamp (delayedLeft[i] * gain, -1.0f, 1.0f);
        right[i] = std::clamp (delayedRight[i] * gain, -1.0f, 1.0f);
        ++i;
    }

    for (auto* ring : { &peaks, &delayedLeft, &delayedRight })
        std::copy (ring->begin() + (std::ptrdiff_t) n, ring->begin() + (std::ptrdiff_t) used, ring->begin());
}

} // namespace QVT
