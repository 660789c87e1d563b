#include "sound/ChorusFx.h"

#include "sound/EffectMath.h"
#include "sound/ModulatedTap.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    // Rate 0.3 on a 0.05..5 Hz log scale: 100^0.3 x 0.05 = 0.199 Hz, slow enough to shimmer rather than warble.
    constexpr double rateAmount = 0.3;
    constexpr double depth = 0.5;
    constexpr float width = 0.8f;
    constexpr double mix = 0.45;
    // The wet path averages four taps at scattered phases; this brings it back to about the dry level.
    constexpr float wetMakeUp = 1.25f;

    // Phase offsets of taps 1, 3 and 4 against tap 2 (half, three quarters and a quarter cycle).
    constexpr float tapOffsets[] { 3.14159f, 4.7124f, 1.5708f };
    constexpr float longTapRatio = 1.31f;
}

void ChorusFx::prepare (double sampleRate)
{
    const auto size = (int) (0.05 * sampleRate) + 4;
    leftLine.prepare (size);
    rightLine.prepare (size);

    lfo.prepare (std::pow (100.0, rateAmount) * 0.05, sampleRate, 0.0);
    baseDelaySamples = (float) (0.009 * sampleRate);
    modulationSamples = (float) (0.0055 * sampleRate * depth);

    // A stretch is written before any of it is read. That leaves every read
    // as it would be sample by sample as long as no write wraps round onto
    // a slot the longest delay still reads.
    const auto longestDelay = longTapRatio * baseDelaySamples + modulationSamples;
    stretchSamples = std::clamp (size - (int) longestDelay - 4, 1, maxStretchSamples);

    // sin (a + k) = sin a cos k + cos a sin k: the LFO's sine and cosine serve all four taps.
    for (size_t k = 0; k < offsetSin.size(); ++k)
    {
        offsetSin[k] = std::sin (tapOffsets[k]);
        offsetCos[k] = std::cos (tapOffsets[k]);
    }

    const EffectMath::MixGains gains (mix);
    dryGain = gains.dry;
    wetGain = gains.wet;
}

void ChorusFx::reset() noexcept
{
    leftLine.reset();
    rightLine.reset();
    lfo.reset();
}

void ChorusFx::process (float* left, float* right, int numSamples) noexcept
{
    using OscillatorMath::Float4;
    const auto halfDepth = 0.5f * modulationSamples;
    const auto longBase = longTapRatio * baseDelaySamples;
    const auto wet = wetGain * wetMakeUp;
    const auto sideGain = 0.5f * width;

    // The four taps side by side: 1 and 4 read the right line, 2 and 3 the
    // left; 1 and 3 sit on the longer base. Tap 2 follows the LFO itself,
    // which a cosine of 1 and a sine of 0 give exactly.
    const Float4 bases { longBase, baseDelaySamples, longBase, baseDelaySamples };
    const Float4 tapCosines { offsetCos[0], 1.0f, offsetCos[1], offsetCos[2] };
    const Float4 tapSines { offsetSin[0], 0.0f, offsetSin[1], offsetSin[2] };
    const float* const lines[4] { rightLine.getSlots(), leftLine.getSlots(), leftLine.getSlots(), rightLine.getSlots() };
    const auto size = leftLine.getSize();
    lfo.resync();

    for (int done = 0; done < numSamples; done += stretchSamples)
    {
        const auto n = (size_t) std::min (stretchSamples, numSamples - done);
        auto* const inLeft = left + done;
        auto* const inRight = right + done;
        lfo.fill (lfoSines.data(), lfoCosines.data(), (int) n);

        // The lines move in step, so their reads start at the same slot.
        const auto firstRead = ModulatedTap::firstReadIndex (leftLine);
        leftLine.writeRun (inLeft, (int) n);
        rightLine.writeRun (inRight, (int) n);

        // Up to three lanes past n read stale LFO values and are never used.
        for (size_t k = 0; k < 4; ++k)
        {
            const auto delaysAt = [&, k] (size_t i)
            {
                const auto sines = OscillatorMath::load (lfoSines.data() + i);
                const auto cosines = OscillatorMath::load (lfoCosines.data() + i);
                return (halfDepth + halfDepth * (sines * tapCosines[k] + cosines * tapSines[k])) + bases[k];
            };

            ModulatedTap::readRun (lines[k], size, firstRead, n, delaysAt, tapReads[k].data());
        }

        for (size_t i = 0; i < n; ++i)
        {
            const auto p = (tapReads[0][i] + tapReads[1][i]) * 0.5f;
            const auto q = (tapReads[2][i] + tapReads[3][i]) * 0.5f;
            const auto side = (p - q) * sideGain;
            const auto mid = (p + q) * 0.5f;

            inLeft[i] = dryGain * inLeft[i] + (mid + side) * wet;
            inRight[i] = dryGain * inRight[i] + (mid - side) * wet;
        }
    }
}

} // namespace QVT
