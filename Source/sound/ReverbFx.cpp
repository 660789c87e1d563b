#include "sound/ReverbFx.h"

#include "sound/EffectMath.h"
#include "sound/OscillatorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QVT
{

namespace
{
    constexpr double size = 0.32;
    // Damping 0.55 on a 16 kHz .. 1.8 kHz log scale: 16000 x 0.1125^0.55 is about 4.8 kHz.
    constexpr double dampingAmount = 0.55;
    constexpr double preDelayAmount = 0.1;          // x 100 ms
    constexpr double mix = 1.0;

    // Line times (s) in no simple ratio to one another, so the echoes of different lines seldom coincide.
    constexpr std::array<double, ReverbFx::numLines> lineSeconds { 0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0679, 0.0731 };
    // A spread of slow sweep rates (Hz): no two lines drift in step.
    constexpr std::array<double, ReverbFx::numLines> lfoRatesHz { 0.37, 0.4181, 0.4662, 0.5143, 0.5624, 0.6105, 0.6586, 0.7067 };
    // Alternating input signs keep the first echoes of the lines from all adding up in phase.
    constexpr std::array<float, ReverbFx::numLines> inputSigns { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };

    constexpr double lengthStretch = 1.4;
    constexpr float sweepSamples = 6.0f;
    constexpr float sweepHeadroomSamples = 8.0f;
    constexpr double lineSpareSamples = 64.0;

    constexpr float inverseSqrt8 = 0.353553391f;
}

namespace
{
    using OscillatorMath::Float4;

    /** One stage of the fast Walsh-Hadamard transform within four lanes:
        each lane pairs with the one span away, the lower of the two taking
        the sum and the upper the difference, lower minus upper. The upper
        lane adds its own value with the sign turned, which is exactly the
        difference. */
    template <int span>
    Float4 butterflies (Float4 x) noexcept
    {
        const auto partners = __builtin_shufflevector (x, x, 0 ^ span, 1 ^ span, 2 ^ span, 3 ^ span);
        constexpr int32_t signBit = INT32_MIN;
        constexpr OscillatorMath::Int4 upperSigns { (0 & span) != 0 ? signBit : 0, (1 & span) != 0 ? signBit : 0,
                                                    (2 & span) != 0 ? signBit : 0, (3 & span) != 0 ? signBit : 0 };
        return partners + (Float4) ((OscillatorMath::Int4) x ^ upperSigns);
    }
}

void ReverbFx::prepare (double sampleRate)
{
    preDelayLine.prepare ((int) (0.11 * sampleRate) + 4);
    // Worked out as tenths of the rate, so that 10 ms at the usual rates is
    // a whole number of samples exactly.
    preDelaySamples = std::max (preDelayAmount * sampleRate / 10.0, 1.0);

    // The size shortens the lines (to 69 % at 0.32) and sets the decay time,
    // 0.3 x 40^size = 0.98 s to fall 60 dB. A line of n samples is passed
    // fs x T / n times in that time, so its gain per pass is 10^(-3 n / (fs T)):
    // every line then loses 60 dB in T whatever its length.
    const auto lengthScale = 0.45 * size + 0.55;
    const auto decaySeconds = 0.3 * std::pow (40.0, size);
    auto energyLoss = 0.0;
    int32_t totalSlots = 0;

    for (size_t j = 0; j < numLines; ++j)
    {
        const auto lengthSamples = lengthStretch * sampleRate * lineSeconds[j];
        lineStarts[j] = totalSlots;
        lineSizes[j] = std::max (1, (int) (lengthSamples + lineSpareSamples) + 4);
        totalSlots += lineSizes[j];

        const auto scaledLength = lengthSamples * lengthScale;
        const auto gain = std::pow (10.0, -3.0 * scaledLength / (sampleRate * decaySeconds));
        readBaseSamples[j] = (float) scaledLength + sweepHeadroomSamples;
        lineGains[j] = (float) gain;
        energyLoss += 1.0 - gain * gain;

        // Each line's sweep starts j radians into its cycle, so no two start together.
        sweeps[j].prepare (lfoRatesHz[j], sampleRate, (double) j);
    }

    lineStorage.assign ((size_t) totalSlots, 0.0f);

    // The shortest delay a line is ever read at bounds the stretch that can
    // be read before any of it is written.
    const auto shortestDelay = *std::min_element (readBaseSamples.begin(), readBaseSamples.end()) - sweepSamples;
    stretchSamples = std::clamp ((int) shortestDelay - 1, 1, maxStretchSamples);

    damping = (float) EffectMath::onePoleStep (16000.0 * std::pow (0.1125, dampingAmount), sampleRate);

    // The energy a network keeps grows as its lines lose less per pass; scaling
    // the output by the root of the mean loss keeps short and long rooms
    // equally loud.
    const EffectMath::MixGains gains (mix);
    dryGain = gains.dry;
    outputGain = (float) std::sqrt (energyLoss / (double) numLines) * 1.6f * gains.wet * inverseSqrt8;

    reset();
}

void ReverbFx::reset() noexcept
{
    preDelayLine.reset();
    std::fill (lineStorage.begin(), lineStorage.end(), 0.0f);
    writeIndexes.fill (0);

    for (auto& sweep : sweeps)
        sweep.reset();

    dampedStates.fill (0.0f);
}

void ReverbFx::readLine (size_t j, int numSamples) noexcept
{
    using OscillatorMath::Float4;
    using OscillatorMath::Int4;
    using OscillatorMath::load;
    const auto* line = lineStorage.data() + lineStarts[j];
    const auto lineSize = lineSizes[j];
    const auto base = readBaseSamples[j];
    const auto first = writeIndexes[j];
    auto* const out = lineOutputs[j].data();

    // Four samples at a time. The stretch is a multiple of four long except
    // at the end of a block; the lanes past it read stale sweep values,
    // still inside the line, and their results are never used.
    //
    // The sweep keeps every delay within base +- sweepSamples, so unless the
    // stretch's reads come near either end of the line, either none of them
    // wraps round it or all of them do: then the slots are the write index
    // less the delay's whole part, plus the line's size for all or none,
    // just as interpolationPoints() finds them, without its wrapping.
    const auto reach = (int32_t) (base + sweepSamples) + 2;
    const auto nearest = (int32_t) (base - sweepSamples) - 2;
    const auto lowest = first - reach;
    const auto highest = first + ((numSamples + 3) & ~3) + 1 - nearest; // the last slot an interpolation takes
    const auto wrap = lowest >= 0 && highest < lineSize ? 0 : (highest < 0 && lowest + lineSize >= 0 ? lineSize : -1);

    if (wrap < 0)
    {
        for (size_t i = 0; i < (size_t) numSamples; i += 4)
        {
            const auto delay = base + sweepSamples * load (sweepSines[j].data() + i);
            OscillatorMath::store (out + i, DelayLine::readFour (line, lineSize, (first + (int32_t) i) + Int4 { 0, 1, 2, 3 }, delay));
        }

        return;
    }

    // Most stretches keep one whole part and a fraction above 0 throughout
    // (the sweep moves a line's delay by a few hundredths of a sample over
    // one): then the reads are consecutive slots, with only the fractions
    // to work out. The delays are found first, with their extremes.
    const auto groups = (size_t) (numSamples + 3) / 4 * 4;
    auto* const delays = stretchDelays.data();
    auto shortest = base + sweepSamples * load (sweepSines[j].data()), longest = shortest;

    for (size_t i = 0; i < groups; i += 4)
    {
        const auto delay = base + sweepSamples * load (sweepSines[j].data() + i);
        OscillatorMath::store (delays + i, delay);
        shortest = delay < shortest ? delay : shortest;
        longest = longest < delay ? delay : longest;
    }

    const auto least = std::min ({ shortest[0], shortest[1], shortest[2], shortest[3] });
    const auto most = std::max ({ longest[0], longest[1], longest[2], longest[3] });
    const auto leastWhole = (int32_t) least;

    if (leastWhole == (int32_t) most && (float) leastWhole < least)
    {
        // The slot less the whole part, and one less again for the fraction above 0.
        const auto* const slots = line + (first + wrap - leastWhole - 1);
        const auto whole = Float4 {} + (float) leastWhole;

        for (size_t i = 0; i < groups; i += 4)
        {
            const auto here = load (slots + i);
            const auto there = load (slots + i + 1);
            const auto fraction = 1.0f - (load (delays + i) - whole);
            OscillatorMath::store (out + i, here + (there - here) * fraction);
        }

        return;
    }

    for (size_t i = 0; i < (size_t) numSamples; i += 4)
    {
        const auto delay = load (delays + i);
        const auto whole = __builtin_convertvector (delay, Int4);
        const auto part = delay - __builtin_convertvector (whole, Float4);
        const auto hasPart = part > 0.0f; // all bits set where true, so adding it takes one away
        const auto slot = ((first + wrap + (int32_t) i) + Int4 { 0, 1, 2, 3 }) - whole + hasPart;
        const auto fraction = hasPart ? 1.0f - part : Float4 {};
        const auto start = slot[0];
        const auto apart = slot - (Int4 { 0, 1, 2, 3 } + start);
        Float4 here, there;

        if (((apart[0] | apart[1]) | (apart[2] | apart[3])) == 0)
        {
            here = load (line + start);
            there = load (line + start + 1);
        }
        else
        {
            for (size_t k = 0; k < 4; ++k)
            {
                here[k] = line[slot[k]];
                there[k] = line[slot[k] + 1];
            }
        }

        OscillatorMath::store (out + i, here + (there - here) * fraction);
    }
}

void ReverbFx::readPreDelay (const float* left, const float* right, int numSamples) noexcept
{
    const auto n = (size_t) numSamples;

    for (size_t i = 0; i < n; ++i)
        preDelayInput[i] = (left[i] + right[i]) * 0.5f;

    // At a whole number of samples (10 ms at the usual rates) a read takes
    // one slot with a fraction of 0: the stretch is written first, and each
    // read finds the slot of the sample written that many samples before
    // its own, as if the two had alternated. Otherwise they alternate.
    const auto lineSize = (size_t) preDelayLine.getSize();
    const auto wholeDelay = (size_t) preDelaySamples;

    if ((double) wholeDelay != preDelaySamples || wholeDelay < 2 || wholeDelay + n >= lineSize)
    {
        for (size_t i = 0; i < n; ++i)
        {
            preDelayLine.write (preDelayInput[i]);
            preDelayed[i] = preDelayLine.read (preDelaySamples);
        }

        return;
    }

    auto slot = (size_t) preDelayLine.getWriteIndex() + 1 + lineSize - wholeDelay;
    slot = slot >= lineSize ? slot - lineSize : slot;
    preDelayLine.writeRun (preDelayInput.data(), numSamples);
    const auto* const slots = preDelayLine.getSlots();

    for (size_t i = 0; i < n; ++i)
    {
        preDelayed[i] = slots[slot];
        slot = slot + 1 == lineSize ? 0 : slot + 1;
    }
}

void ReverbFx::process (float* left, float* right, int numSamples) noexcept
{
    using OscillatorMath::load;
    using OscillatorMath::store;
    using OscillatorMath::transpose;
    const auto gainsLow = load (lineGains.data()), gainsHigh = load (lineGains.data() + 4);
    const auto signsLow = load (inputSigns.data()), signsHigh = load (inputSigns.data() + 4);
    auto dampedLow = load (dampedStates.data()), dampedHigh = load (dampedStates.data() + 4);

    // A stretch no longer than the shortest delay reads only what earlier
    // stretches wrote, so each line's reads, the mixing and each line's
    // writes can run as loops of their own.
    for (int done = 0; done < numSamples; done += stretchSamples)
    {
        const auto n = std::min (stretchSamples, numSamples - done);
        auto* const inLeft = left + done;
        auto* const inRight = right + done;

        readPreDelay (inLeft, inRight, n);

        for (size_t j = 0; j < numLines; ++j)
            sweeps[j].fill (sweepSines[j].data(), n);

        for (size_t j = 0; j < numLines; ++j)
            readLine (j, n);

        // Four samples at a time, the lines' runs turned round into one
        // vector of lines per sample and back; lanes past n hold stale values
        // that are never written into the lines.
        for (size_t i = 0; i < (size_t) n; i += 4)
        {
            Float4 low[4], high[4];

            for (size_t j = 0; j < 4; ++j)
            {
                low[j] = load (lineOutputs[j].data() + i);
                high[j] = load (lineOutputs[j + 4].data() + i);
            }

            transpose (low);
            transpose (high);
            Float4 outLow[4] {}, outHigh[4] {};
            const auto valid = std::min ((size_t) n - i, size_t { 4 });

            const auto step = [&] (size_t k)
            {
                dampedLow += (gainsLow * low[k] - dampedLow) * damping;
                dampedHigh += (gainsHigh * high[k] - dampedHigh) * damping;

                // Unnormalised fast Walsh-Hadamard transform; divided by sqrt 8
                // below it is orthogonal, so the mixing neither adds nor removes energy.
                const auto mixedLow = butterflies<2> (butterflies<1> (dampedLow));
                const auto mixedHigh = butterflies<2> (butterflies<1> (dampedHigh));
                const auto input = preDelayed[i + k];
                low[k] = signsLow * input + (mixedLow + mixedHigh) * inverseSqrt8;
                high[k] = signsHigh * input + (mixedLow - mixedHigh) * inverseSqrt8;

                outLow[k] = dampedLow;
                outHigh[k] = dampedHigh;
            };

            // Spelt out for a whole four, so that the rows stay in registers.
            if (valid == 4)
            {
                step (0);
                step (1);
                step (2);
                step (3);
            }
            else
            {
                for (size_t k = 0; k < valid; ++k)
                    step (k);
            }

            // The outputs of four samples at once, each line's four states
            // in one vector: the very sums, in the same order, as one sample's
            // states taken one by one.
            transpose (outLow);
            transpose (outHigh);
            const auto* o = outLow;
            const auto* p = outHigh;
            const auto wetLeft = outputGain * (o[0] + o[1] - o[2] + o[3] - p[0] + p[1] + p[2] - p[3]);
            const auto wetRight = outputGain * (o[0] - o[1] + o[2] + o[3] + p[0] - p[1] + p[2] - p[3]);

            if (valid == 4)
            {
                store (inLeft + i, dryGain * load (inLeft + i) + wetLeft);
                store (inRight + i, dryGain * load (inRight + i) + wetRight);
            }
            else
            {
                for (size_t k = 0; k < valid; ++k)
                {
                    inLeft[i + k] = dryGain * inLeft[i + k] + wetLeft[k];
                    inRight[i + k] = dryGain * inRight[i + k] + wetRight[k];
                }
            }

            transpose (low);
            transpose (high);

            for (size_t j = 0; j < 4; ++j)
            {
                store (feedback[j].data() + i, low[j]);
                store (feedback[j + 4].data() + i, high[j]);
            }
        }

        for (size_t j = 0; j < numLines; ++j)
        {
            auto* const line = lineStorage.data() + lineStarts[j];
            auto index = (size_t) writeIndexes[j];

            for (size_t i = 0; i < (size_t) n;)
            {
                const auto run = std::min ((size_t) n - i, (size_t) lineSizes[j] - index);
                std::memcpy (line + index, feedback[j].data() + i, run * sizeof (float));
                i += run;
                index += run;
                index = index == (size_t) lineSizes[j] ? 0 : index;
            }

            writeIndexes[j] = (int32_t) index;
        }
    }

    store (dampedStates.data(), dampedLow);
    store (dampedStates.data() + 4, dampedHigh);
}

} // namespace QVT
