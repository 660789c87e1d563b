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
        the sum and the upper the difference, lower minus upper. */
    template <int span>
    Float4 butterflies (Float4 x) noexcept
    {
        const auto partners = __builtin_shufflevector (x, x, 0 ^ span, 1 ^ span, 2 ^ span, 3 ^ span);
        constexpr OscillatorMath::Int4 isUpper { 0 & span, 1 & span, 2 & span, 3 & span };
        return isUpper != 0 ? partners - x : x + partners;
    }
}

void ReverbFx::prepare (double sampleRate)
{
    preDelayLine.prepare ((int) (0.11 * sampleRate) + 4);
    preDelaySamples = std::max (preDelayAmount * 0.1 * sampleRate, 1.0);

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
    using OscillatorMath::Int4;
    const auto* line = lineStorage.data() + lineStarts[j];
    const auto lineSize = lineSizes[j];
    const auto base = readBaseSamples[j];
    const auto first = writeIndexes[j];

    // Four samples at a time. The stretch is a multiple of four long except
    // at the end of a block; the lanes past it read stale sweep values,
    // still inside the line, and their results are never used.
    for (size_t i = 0; i < (size_t) numSamples; i += 4)
    {
        const auto delay = base + sweepSamples * OscillatorMath::load (sweepSines[j].data() + i);
        OscillatorMath::store (lineOutputs[j].data() + i,
                               DelayLine::readFour (line, lineSize, (first + (int32_t) i) + Int4 { 0, 1, 2, 3 }, delay));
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

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            preDelayLine.write ((inLeft[i] + inRight[i]) * 0.5f);
            preDelayed[i] = preDelayLine.read (preDelaySamples);
        }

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

            for (size_t k = 0; k < 4 && i + k < (size_t) n; ++k)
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

                const Float4 o0123 = dampedLow, o4567 = dampedHigh;
                const auto& o = o0123;
                const auto& p = o4567;
                inLeft[i + k] = dryGain * inLeft[i + k] + outputGain * (o[0] + o[1] - o[2] + o[3] - p[0] + p[1] + p[2] - p[3]);
                inRight[i + k] = dryGain * inRight[i + k] + outputGain * (o[0] - o[1] + o[2] + o[3] + p[0] - p[1] + p[2] - p[3]);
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
