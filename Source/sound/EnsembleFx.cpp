#include "sound/EnsembleFx.h"

#include "sound/EffectMath.h"
#include "sound/ModulatedTap.h"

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

    // A stretch is written before any of it is read. That leaves every read
    // as it would be sample by sample as long as no write wraps round onto
    // a slot the longest delay still reads.
    const auto longestDelay = (centreMs + slowDepthMs + fastDepthMs) * millisecondSamples;
    stretchSamples = std::clamp (line.getSize() - (int) longestDelay - 4, 1, maxStretchSamples);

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

    const auto* slots = line.getSlots();
    const auto size = line.getSize();
    slowLfo.resync();
    fastLfo.resync();

    for (int done = 0; done < numSamples; done += stretchSamples)
    {
        const auto n = (size_t) std::min (stretchSamples, numSamples - done);
        auto* const inLeft = left + done;
        auto* const inRight = right + done;
        slowLfo.fill (slowSines.data(), slowCosines.data(), (int) n);
        fastLfo.fill (fastSines.data(), fastCosines.data(), (int) n);

        const auto firstRead = ModulatedTap::firstReadIndex (line);

        for (size_t i = 0; i < n; ++i)
            line.write ((inLeft[i] + inRight[i]) * 0.5f);

        // Up to three lanes past n read stale LFO values and are never used.
        for (size_t k = 0; k < tapReads.size(); ++k)
        {
            const auto delaysAt = [&, k] (size_t i)
            {
                using OscillatorMath::load;
                return centre
                       + slowDepth * (load (slowSines.data() + i) * offsetCos[k] + load (slowCosines.data() + i) * offsetSin[k])
                       + fastDepth * (load (fastSines.data() + i) * offsetCos[k] + load (fastCosines.data() + i) * offsetSin[k]);
            };

            ModulatedTap::readRun (slots, size, firstRead, n, delaysAt, tapReads[k].data());
        }

        for (size_t i = 0; i < n; ++i)
        {
            leftState += (tapGain * (tapReads[0][i] + middleTapShare * tapReads[1][i]) - leftState) * smoothing;
            rightState += (tapGain * (tapReads[2][i] + middleTapShare * tapReads[1][i]) - rightState) * smoothing;

            inLeft[i] = dryGain * inLeft[i] + wet * leftState;
            inRight[i] = dryGain * inRight[i] + wet * rightState;
        }
    }
}

} // namespace QVT
