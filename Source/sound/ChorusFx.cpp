#include "sound/ChorusFx.h"

#include "sound/EffectMath.h"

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
    using OscillatorMath::Int4;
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
        const auto n = std::min (stretchSamples, numSamples - done);
        lfo.fill (lfoSines.data(), lfoCosines.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const auto inLeft = left[done + i];
            const auto inRight = right[done + i];
            leftLine.write (inLeft);
            rightLine.write (inRight);

            const auto delays = (halfDepth + halfDepth * (lfoSines[(size_t) i] * tapCosines + lfoCosines[(size_t) i] * tapSines)) + bases;
            Int4 index, next;
            Float4 fraction, here {}, there {};
            DelayLine::interpolationPoints (Int4 {} + leftLine.getWriteIndex(), delays, size, index, next, fraction);

            for (size_t k = 0; k < 4; ++k)
            {
                here[k] = lines[k][index[k]];
                there[k] = lines[k][next[k]];
            }

            const auto taps = here + (there - here) * fraction;
            const auto p = (taps[0] + taps[1]) * 0.5f;
            const auto q = (taps[2] + taps[3]) * 0.5f;
            const auto side = (p - q) * sideGain;
            const auto mid = (p + q) * 0.5f;

            left[done + i] = dryGain * inLeft + (mid + side) * wet;
            right[done + i] = dryGain * inRight + (mid - side) * wet;
        }
    }
}

} // namespace QVT
