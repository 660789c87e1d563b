#pragma once

#include <algorithm>
#include <cmath>

namespace QVT
{

/** A gain that moves to each new value in a straight line over a fixed
    time, so that a fader drag or a host's automation step never jumps.
    Settled, it is exactly the value last set: one number for a whole block.
    Audio thread only. */
class GainRamp
{
public:
    void prepare (double sampleRate, double rampSeconds) noexcept
    {
        rampSamples = std::max (1, (int) std::lround (sampleRate * rampSeconds));
        forget();
    }

    /** The next value set is taken at once, as at the start of a performance. */
    void forget() noexcept
    {
        hasValue = false;
        remaining = 0;
    }

    void setTarget (float value) noexcept
    {
        if (! hasValue)
        {
            current = target = value;
            hasValue = true;
            return;
        }

        if (value == target)
            return;

        target = value;
        remaining = rampSamples;
        step = (target - current) / (float) rampSamples;
    }

    bool isMoving() const noexcept { return remaining > 0; }
    float getValue() const noexcept { return current; }

    /** The next n values, one a sample; the last step lands exactly on the target. */
    void fill (float* values, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            if (remaining > 0)
                current = --remaining == 0 ? target : current + step;
            values[i] = current;
        }
    }

private:
    int rampSamples = 1;
    int remaining = 0;
    bool hasValue = false;
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
};

} // namespace QVT
