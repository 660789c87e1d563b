#pragma once

#include "sound/OscillatorMath.h"

#include <algorithm>
#include <cmath>

namespace QVT::EffectMath
{

static constexpr double pi = 3.141592653589793;
static constexpr double twoPi = 2.0 * pi;

/** Per-sample step of a one-pole smoother whose corner is at frequencyHz. */
inline double onePoleStep (double frequencyHz, double sampleRate) noexcept
{
    return 1.0 - std::exp (-twoPi * frequencyHz / sampleRate);
}

/** Per-sample decay factor of an exponential with time constant seconds. */
inline double decayPerSample (double seconds, double sampleRate) noexcept
{
    return std::exp (-1.0 / (seconds * sampleRate));
}

/** Equal-power dry and wet gains of a mix amount 0..1. */
struct MixGains
{
    float dry = 1.0f;
    float wet = 0.0f;

    explicit MixGains (double mix) noexcept
    {
        const auto angle = mix * pi * 0.5;
        // cos (pi / 2) comes out as 6e-17 rather than 0: a full mix must drop the dry signal exactly.
        dry = mix >= 1.0 ? 0.0f : (float) std::cos (angle);
        wet = (float) std::sin (angle);
    }
};

/** min (max (x, low), high) that sends NaN to low, for values that come from outside. */
inline double clampOrLow (double x, double low, double high) noexcept
{
    return x >= low ? (x <= high ? x : high) : low;
}

/** A sine LFO that gives sin and cos of (2 pi phase + offset) each sample.

    The phase in cycles advances by rate / fs and wraps below 1; the sine and
    cosine follow it by rotating one step per sample in double precision,
    which costs a few multiplications instead of two calls to the library.
    resync() recomputes them exactly from the phase; called at the start of
    every block, it keeps the rotation's rounding (about 1e-16 per step) from
    ever adding up to anything audible. */
struct QuadratureLfo
{
    double phaseCycles = 0.0;
    double increment = 0.0;
    double offsetRadians = 0.0;
    double sine = 0.0, cosine = 1.0;
    double stepSine = 0.0, stepCosine = 1.0;

    void prepare (double rateHz, double sampleRate, double offset) noexcept
    {
        increment = rateHz / sampleRate;
        offsetRadians = offset;
        stepSine = std::sin (twoPi * increment);
        stepCosine = std::cos (twoPi * increment);
        reset();
    }

    void reset() noexcept
    {
        phaseCycles = 0.0;
        resync();
    }

    void resync() noexcept
    {
        const auto angle = twoPi * phaseCycles + offsetRadians;
        sine = std::sin (angle);
        cosine = std::cos (angle);
    }

    /** The sine and cosine of each of the next numSamples samples, rounded
        to floats, stepping past them: the values a loop that reads them and
        then calls advance() would see. */
    void fill (float* sines, float* cosines, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            sines[i] = (float) sine;
            cosines[i] = (float) cosine;
            advance();
        }
    }

    void advance() noexcept
    {
        phaseCycles += increment;
        if (phaseCycles >= 1.0)
            phaseCycles -= 1.0;

        const auto s = sine * stepCosine + cosine * stepSine;
        cosine = cosine * stepCosine - sine * stepSine;
        sine = s;
    }
};

/** A slow sine, sin (2 pi phase + offset), worked out at a control point
    every controlSamples samples and followed in a straight line
    between them. For sweeps well below 1 Hz the line stays within a few
    millionths of the curve, and the samples between control points cost a
    multiply and an add. The control points are counted from reset(), not
    from the blocks, so the output does not depend on how it is cut up. */
struct ControlRateSine
{
    static constexpr int controlSamples = 64;

    double phaseCycles = 0.0;   // at the end of the segment under way
    double increment = 0.0;     // cycles per sample
    double offsetRadians = 0.0;
    float start = 0.0f, end = 0.0f, slope = 0.0f;
    int position = 0;           // samples into the segment under way

    void prepare (double rateHz, double sampleRate, double offset) noexcept
    {
        increment = rateHz / sampleRate;
        offsetRadians = offset;
        reset();
    }

    void reset() noexcept
    {
        phaseCycles = 0.0;
        position = 0;
        end = valueAt (phaseCycles);
        beginSegment();
    }

    /** The next sample's value, stepping past it. */
    float next() noexcept
    {
        const auto y = start + slope * (float) position;

        if (++position == controlSamples)
            beginSegment();

        return y;
    }

    /** The values next() would give for the next numSamples samples. */
    void fill (float* values, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples;)
        {
            const auto run = std::min (numSamples - i, controlSamples - position);
            // In locals: the values could alias the members as far as the
            // compiler knows. Four at a time, then the rest one by one.
            const auto first = start, step = slope;
            const auto at = position;

            int k = 0;

            for (; k + 4 <= run; k += 4)
            {
                const auto positions = __builtin_convertvector (OscillatorMath::Int4 { 0, 1, 2, 3 } + (at + k), OscillatorMath::Float4);
                OscillatorMath::store (values + i + k, first + step * positions);
            }

            for (; k < run; ++k)
                values[i + k] = first + step * (float) (at + k);

            i += run;
            position += run;

            if (position == controlSamples)
                beginSegment();
        }
    }

private:
    // The synth's sine polynomial, within 2.5e-7 of the library's and a
    // fraction of its cost: the offset in cycles wrapped in double
    // precision, only the offset from the middle of the cycle rounded.
    float valueAt (double phase) const noexcept
    {
        auto cycles = phase + offsetRadians / twoPi;
        cycles -= std::floor (cycles);

        const auto offsets = OscillatorMath::Float4 {} + (float) (cycles - 0.5);
        return OscillatorMath::sineFromMiddle (offsets)[0];
    }

    void beginSegment() noexcept
    {
        position = 0;
        start = end;
        phaseCycles += (double) controlSamples * increment;

        if (phaseCycles >= 1.0)
            phaseCycles -= 1.0;

        end = valueAt (phaseCycles);
        slope = (end - start) * (1.0f / (float) controlSamples);
    }
};

} // namespace QVT::EffectMath
