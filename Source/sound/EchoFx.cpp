#include "sound/EchoFx.h"

#include "records/ParamSnapshot.h"
#include "sound/EffectMath.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    constexpr double mix = 1.0;
    // Damping 0.45 on an 800 Hz .. 16 kHz log scale: 800 x 20^0.45 is about 3.1 kHz.
    constexpr double dampingAmount = 0.45;
    constexpr double glideSeconds = 0.08;
    // Keeps some headroom below a runaway: even at the top setting each round trip loses about 15 %.
    constexpr double maxRepeats = 0.9;
    constexpr float feedbackScale = 0.95f;
    constexpr float wetMakeUp = 1.1f;
    // At least two samples so that reading before writing never reads the slot being replaced.
    constexpr double minDelaySamples = 2.0;
    constexpr double lineSeconds = 2.6;
}

void EchoFx::prepare (double sampleRate)
{
    rate = sampleRate;

    const auto size = (int) (lineSeconds * sampleRate) + 4;
    leftLine.prepare (size);
    rightLine.prepare (size);

    smoothedDelay = 0.0;
    glideStep = 1.0 - EffectMath::decayPerSample (glideSeconds, sampleRate);
    leftDamped = rightDamped = 0.0f;
    damping = (float) EffectMath::onePoleStep (800.0 * std::pow (20.0, dampingAmount), sampleRate);

    const EffectMath::MixGains gains (mix);
    dryGain = gains.dry;
    wetGain = gains.wet;
}

void EchoFx::reset() noexcept
{
    leftLine.reset();
    rightLine.reset();
    smoothedDelay = 0.0;
    leftDamped = rightDamped = 0.0f;
}

double EchoFx::delaySecondsFor (const ParamSnapshot& params) noexcept
{
    if (params.echoSync)
        return 60.0 / std::max (params.tempo, 20.0) * (double) params.echoDivBeats;

    return EffectMath::clampOrLow ((double) params.echoTimeMs, 10.0, 2000.0) / 1000.0;
}

void EchoFx::process (float* left, float* right, int numSamples, double delaySeconds, float repeats) noexcept
{
    const auto target = std::max (EffectMath::clampOrLow (delaySeconds, 0.0, maxDelaySeconds) * rate, minDelaySamples);

    if (smoothedDelay <= 0.0)
        smoothedDelay = target;

    const auto feedback = (float) EffectMath::clampOrLow ((double) repeats, 0.0, maxRepeats) * feedbackScale;
    const auto wet = wetMakeUp * wetGain;

    for (int i = 0; i < numSamples; ++i)
    {
        smoothedDelay += (target - smoothedDelay) * glideStep;

        // Both lines are the same size and written together, so they share where to read.
        const auto point = leftLine.readPoint (smoothedDelay);
        const auto delayedLeft = leftLine.read (point);
        const auto delayedRight = rightLine.read (point);
        leftDamped += (delayedLeft - leftDamped) * damping;
        rightDamped += (delayedRight - rightDamped) * damping;

        const auto inLeft = left[i];
        const auto inRight = right[i];

        // Ping-pong: the input enters on the left only and each repeat crosses to the other side.
        leftLine.write ((inLeft + inRight) * 0.5f + feedback * rightDamped);
        rightLine.write (feedback * leftDamped);

        left[i] = dryGain * inLeft + wet * delayedLeft;
        right[i] = dryGain * inRight + wet * delayedRight;
    }
}

} // namespace QVT
