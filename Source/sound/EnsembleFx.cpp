#include "sound/EnsembleFx.h"

#include "sound/EffectMath.h"

#include <algorithm>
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
    using OscillatorMath::Float4;
    using OscillatorMath::Int4;
    const auto centre = centreMs * millisecondSamples;
    const auto slowDepth = slowDepthMs * millisecondSamples;
    const auto fastDepth = fastDepthMs * millisecondSamples;
    const auto wet = wetMakeUp * wetGain;

    // The three taps side by side; the fourth lane reads the centre and goes unused.
    const Float4 tapCosines { offsetCos[0], offsetCos[1], offsetCos[2], 0.0f };
    const Float4 tapSines { offsetSin[0], offsetSin[1], offsetSin[2], 0.0f };
    const auto* slots = line.getSlots();
    const auto size = line.getSize();
    slowLfo.resync();
    fastLfo.resync();

    for (int done = 0; done < numSamples; done += stretchSamples)
    {
        const auto n = std::min (stretchSamples, numSamples - done);
        slowLfo.fill (slowSines.data(), slowCosines.data(), n);
        fastLfo.fill (fastSines.data(), fastCosines.data(), n);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            const auto inLeft = left[(size_t) done + i];
            const auto inRight = right[(size_t) done + i];
            line.write ((inLeft + inRight) * 0.5f);

            const auto delays = centre
                                + slowDepth * (slowSines[i] * tapCosines + slowCosines[i] * tapSines)
                                + fastDepth * (fastSines[i] * tapCosines + fastCosines[i] * tapSines);
            Int4 index, next;
            Float4 fraction, here {}, there {};
            DelayLine::interpolationPoints (Int4 {} + line.getWriteIndex(), delays, size, index, next, fraction);

            for (size_t k = 0; k < 4; ++k)
            {
                here[k] = slots[index[k]];
                there[k] = slots[next[k]];
            }

            const auto taps = here + (there - here) * fraction;
            leftState += (tapGain * (taps[0] + middleTapShare * taps[1]) - leftState) * smoothing;
            rightState += (tapGain * (taps[2] + middleTapShare * taps[1]) - rightState) * smoothing;

            left[(size_t) done + i] = dryGain * inLeft + wet * leftState;
            right[(size_t) done + i] = dryGain * inRight + wet * rightState;
        }
    }
}

} // namespace QVT
