#include "sound/EnsembleFx.h"

#include "sound/EffectMath.h"

#include <cmath>

namespace QVT
{

namespace
{
    constexpr double mix = 0.8;
    constexpr double slowRateHz = 0.63;
    constexpr double fastRateHz = 6.1;
    // Rolls off the top so the three detuned copies blend instead of fizzing.
    constexpr double smoothingHz = 7000.0;

    // Delays in milliseconds: a 6 ms centre, swept +-2 ms slowly and +-0.25 ms quickly.
    constexpr float centreMs = 6.0f;
    constexpr float slowDepthMs = 2.0f;
    constexpr float fastDepthMs = 0.25f;

    // Each side hears its own tap plus a little of the shared middle one.
    constexpr float tapGain = 0.62f;
    constexpr float middleTapShare = 0.55f;
    constexpr float wetMakeUp = 1.3f;
}

void EnsembleFx::prepare (double sampleRate)
{
    line.prepare ((int) (0.03 * sampleRate) + 4);

    slowLfo.prepare (slowRateHz, sampleRate, 0.0);
    fastLfo.prepare (fastRateHz, sampleRate, 0.0);
    leftState = rightState = 0.0f;
    smoothing = (float) EffectMath::onePoleStep (smoothingHz, sampleRate);
    millisecondSamples = (float) (0.001 * sampleRate);

    // sin (x + k) = sin x cos k + cos x sin k: the two LFOs' sines and cosines serve all three taps.
    for (size_t j = 0; j < offsetSin.size(); ++j)
    {
        const auto offset = (double) j * EffectMath::twoPi / 3.0;
        offsetSin[j] = (float) std::sin (offset);
        offsetCos[j] = (float) std::cos (offset);
    }

    const EffectMath::MixGains gains (mix);
    dryGain = gains.dry;
    wetGain = gains.wet;
}

void EnsembleFx::reset() noexcept
{
    line.reset();
    slowLfo.reset();
    fastLfo.reset();
    leftState = rightState = 0.0f;
}

void EnsembleFx::process (float* left, float* right, int numSamples) noexcept
{
    const auto centre = centreMs * millisecondSamples;
    const auto slowDepth = slowDepthMs * millisecondSamples;
    const auto fastDepth = fastDepthMs * millisecondSamples;
    const auto wet = wetMakeUp * wetGain;
    slowLfo.resync();
    fastLfo.resync();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inLeft = left[i];
        const auto inRight = right[i];
        line.write ((inLeft + inRight) * 0.5f);

        const auto sinSlow = (float) slowLfo.sine, cosSlow = (float) slowLfo.cosine;
        const auto sinFast = (float) fastLfo.sine, cosFast = (float) fastLfo.cosine;

        std::array<float, 3> taps;

        for (size_t j = 0; j < taps.size(); ++j)
            taps[j] = line.read (centre
                                 + slowDepth * (sinSlow * offsetCos[j] + cosSlow * offsetSin[j])
                                 + fastDepth * (sinFast * offsetCos[j] + cosFast * offsetSin[j]));

        leftState += (tapGain * (taps[0] + middleTapShare * taps[1]) - leftState) * smoothing;
        rightState += (tapGain * (taps[2] + middleTapShare * taps[1]) - rightState) * smoothing;

        left[i] = dryGain * inLeft + wet * leftState;
        right[i] = dryGain * inRight + wet * rightState;

        slowLfo.advance();
        fastLfo.advance();
    }
}

} // namespace QVT
