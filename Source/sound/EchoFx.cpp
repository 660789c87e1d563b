#include "sound/EchoFx.h"

#include "records/ParamSnapshot.h"
#include "sound/EffectMath.h"
#include "sound/OscillatorMath.h"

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

    // Once a glide step no longer moves the delay it stays put, and every
    // read of a stretch shorter than the delay finds samples written before
    // the stretch began: the reads, the damping and the writes can then go
    // as loops of their own. (Nor may the stretch's writes reach round the
    // line to where it reads.)
    const auto settled = smoothedDelay + (target - smoothedDelay) * glideStep == smoothedDelay;
    const auto roomAround = smoothedDelay >= (double) (stretchSamples + 2)
                            && smoothedDelay + (double) (stretchSamples + 2) <= (double) leftLine.getSize();

    if (! settled || ! roomAround)
    {
        processGliding (left, right, numSamples, target, feedback);
        return;
    }

    for (int done = 0; done < numSamples; done += stretchSamples)
        processStretch (left + done, right + done, std::min (stretchSamples, numSamples - done), feedback);
}

void EchoFx::processStretch (float* left, float* right, int numSamples, float feedback) noexcept
{
    const auto n = (size_t) numSamples;
    const auto wet = wetMakeUp * wetGain;

    readStretch (n);

    auto dampedLeft = leftDamped, dampedRight = rightDamped;

    for (size_t i = 0; i < n; ++i)
    {
        dampedLeft += (delayedLeft[i] - dampedLeft) * damping;
        dampedRight += (delayedRight[i] - dampedRight) * damping;

        // Ping-pong: the input enters on the left only and each repeat crosses to the other side.
        intoLeft[i] = (left[i] + right[i]) * 0.5f + feedback * dampedRight;
        intoRight[i] = feedback * dampedLeft;
    }

    leftDamped = dampedLeft;
    rightDamped = dampedRight;
    leftLine.writeRun (intoLeft.data(), numSamples);
    rightLine.writeRun (intoRight.data(), numSamples);

    for (size_t i = 0; i < n; ++i)
    {
        left[i] = dryGain * left[i] + wet * delayedLeft[i];
        right[i] = dryGain * right[i] + wet * delayedRight[i];
    }
}

void EchoFx::readStretch (size_t n) noexcept
{
    using namespace OscillatorMath;
    const auto size = leftLine.getSize();
    const auto first = leftLine.getWriteIndex();
    const auto delay = smoothedDelay;

    // Unless the stretch's reads or writes come round the end of the line,
    // where readPoint() wraps, each sample's position is its write index
    // less the delay, plus the size for all or none; worked out four at a
    // time with readPoint()'s very arithmetic in double precision. Both
    // lines are the same size and written together, so they share where to
    // read.
    const auto groups = (n + 3) / 4 * 4;
    const auto firstPosition = (double) first - delay;
    const auto lastPosition = (double) (first + (int32_t) groups - 1) - delay;
    const auto shift = firstPosition >= 0.0 ? 0.0 : (double) size;
    const auto regular = first + (int32_t) groups <= size && (firstPosition >= 0.0 || lastPosition < 0.0)
                         && lastPosition + shift + 2.0 < (double) size;

    if (! regular)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const auto point = leftLine.readPointAhead (delay, (int) i);
            delayedLeft[i] = leftLine.read (point);
            delayedRight[i] = rightLine.read (point);
        }

        return;
    }

    const auto* const leftSlots = leftLine.getSlots();
    const auto* const rightSlots = rightLine.getSlots();

    for (size_t i = 0; i < groups; i += 4)
    {
        const auto indexes = Int4 { 0, 1, 2, 3 } + (first + (int32_t) i);
        Double2 low, high;
        widen (__builtin_convertvector (indexes, Float4), low, high); // whole numbers below 2^24: exact
        low = (low - delay) + shift;
        high = (high - delay) + shift;
        const auto wholeLow = __builtin_convertvector (__builtin_convertvector (low, Long2), Double2);
        const auto wholeHigh = __builtin_convertvector (__builtin_convertvector (high, Long2), Double2);
        const auto fraction = narrow (low - wholeLow, high - wholeHigh);
        const auto slot = (int32_t) wholeLow[0];
        const auto consecutive = wholeLow[1] == wholeLow[0] + 1.0 && wholeHigh[0] == wholeLow[0] + 2.0 && wholeHigh[1] == wholeLow[0] + 3.0;
        Float4 hereLeft, thereLeft, hereRight, thereRight;

        if (consecutive)
        {
            hereLeft = load (leftSlots + slot), thereLeft = load (leftSlots + slot + 1);
            hereRight = load (rightSlots + slot), thereRight = load (rightSlots + slot + 1);
        }
        else
        {
            const int32_t slots[4] { (int32_t) wholeLow[0], (int32_t) wholeLow[1], (int32_t) wholeHigh[0], (int32_t) wholeHigh[1] };

            for (size_t k = 0; k < 4; ++k)
            {
                hereLeft[k] = leftSlots[slots[k]], thereLeft[k] = leftSlots[slots[k] + 1];
                hereRight[k] = rightSlots[slots[k]], thereRight[k] = rightSlots[slots[k] + 1];
            }
        }

        store (delayedLeft.data() + i, hereLeft + (thereLeft - hereLeft) * fraction);
        store (delayedRight.data() + i, hereRight + (thereRight - hereRight) * fraction);
    }
}

void EchoFx::processGliding (float* left, float* right, int numSamples, double target, float feedback) noexcept
{
    const auto wet = wetMakeUp * wetGain;

    for (int i = 0; i < numSamples; ++i)
    {
        smoothedDelay += (target - smoothedDelay) * glideStep;

        // Both lines are the same size and written together, so they share where to read.
        const auto point = leftLine.readPoint (smoothedDelay);
        const auto delayedLeftSample = leftLine.read (point);
        const auto delayedRightSample = rightLine.read (point);
        leftDamped += (delayedLeftSample - leftDamped) * damping;
        rightDamped += (delayedRightSample - rightDamped) * damping;

        const auto inLeft = left[i];
        const auto inRight = right[i];

        // Ping-pong: the input enters on the left only and each repeat crosses to the other side.
        leftLine.write ((inLeft + inRight) * 0.5f + feedback * rightDamped);
        rightLine.write (feedback * leftDamped);

        left[i] = dryGain * inLeft + wet * delayedLeftSample;
        right[i] = dryGain * inRight + wet * delayedRightSample;
    }
}

} // namespace QVT
