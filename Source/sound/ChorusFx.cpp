#include "sound/ChorusFx.h"

#include "sound/EffectMath.h"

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
    const auto halfDepth = 0.5f * modulationSamples;
    const auto longBase = longTapRatio * baseDelaySamples;
    const auto wet = wetGain * wetMakeUp;
    const auto sideGain = 0.5f * width;
    lfo.resync();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inLeft = left[i];
        const auto inRight = right[i];
        leftLine.write (inLeft);
        rightLine.write (inRight);

        const auto sinA = (float) lfo.sine;
        const auto cosA = (float) lfo.cosine;

        const auto tap1 = rightLine.read ((halfDepth + halfDepth * (sinA * offsetCos[0] + cosA * offsetSin[0])) + longBase);
        const auto tap2 = leftLine.read ((halfDepth + halfDepth * sinA) + baseDelaySamples);
        const auto tap3 = leftLine.read ((halfDepth + halfDepth * (sinA * offsetCos[1] + cosA * offsetSin[1])) + longBase);
        const auto tap4 = rightLine.read ((halfDepth + halfDepth * (sinA * offsetCos[2] + cosA * offsetSin[2])) + baseDelaySamples);

        const auto p = (tap1 + tap2) * 0.5f;
        const auto q = (tap3 + tap4) * 0.5f;
        const auto side = (p - q) * sideGain;
        const auto mid = (p + q) * 0.5f;

        left[i] = dryGain * inLeft + (mid + side) * wet;
        right[i] = dryGain * inRight + (mid - side) * wet;

        lfo.advance();
    }
}

} // namespace QVT
