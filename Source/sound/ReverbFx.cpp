#include "sound/ReverbFx.h"

#include "sound/EffectMath.h"

#include <algorithm>
#include <cmath>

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

    for (size_t j = 0; j < numLines; ++j)
    {
        const auto lengthSamples = lengthStretch * sampleRate * lineSeconds[j];
        lines[j].prepare ((int) (lengthSamples + lineSpareSamples) + 4);

        const auto scaledLength = lengthSamples * lengthScale;
        const auto gain = std::pow (10.0, -3.0 * scaledLength / (sampleRate * decaySeconds));
        readBaseSamples[j] = (float) scaledLength + sweepHeadroomSamples;
        lineGains[j] = (float) gain;
        energyLoss += 1.0 - gain * gain;

        // Each line's sweep starts j radians into its cycle, so no two start together.
        lfos[j].prepare (lfoRatesHz[j], sampleRate, (double) j);
        dampedStates[j] = 0.0f;
    }

    damping = (float) EffectMath::onePoleStep (16000.0 * std::pow (0.1125, dampingAmount), sampleRate);

    // The energy a network keeps grows as its lines lose less per pass; scaling
    // the output by the root of the mean loss keeps short and long rooms
    // equally loud.
    const EffectMath::MixGains gains (mix);
    dryGain = gains.dry;
    outputGain = (float) std::sqrt (energyLoss / (double) numLines) * 1.6f * gains.wet * inverseSqrt8;
}

void ReverbFx::reset() noexcept
{
    preDelayLine.reset();

    for (auto& line : lines)
        line.reset();

    for (auto& lfo : lfos)
        lfo.reset();

    dampedStates.fill (0.0f);
}

void ReverbFx::process (float* left, float* right, int numSamples) noexcept
{
    std::array<float, numLines> outputs;

    for (auto& lfo : lfos)
        lfo.resync();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inLeft = left[i];
        const auto inRight = right[i];
        preDelayLine.write ((inLeft + inRight) * 0.5f);
        const auto input = preDelayLine.read (preDelaySamples);

        for (size_t j = 0; j < numLines; ++j)
        {
            const auto y = lines[j].read (readBaseSamples[j] + sweepSamples * (float) lfos[j].sine);
            lfos[j].advance();

            dampedStates[j] += (lineGains[j] * y - dampedStates[j]) * damping;
            outputs[j] = dampedStates[j];
        }

        // Unnormalised fast Walsh-Hadamard transform; divided by sqrt 8 below
        // it is orthogonal, so the mixing neither adds nor removes energy.
        auto mixed = outputs;

        for (size_t span = 1; span < numLines; span *= 2)
            for (size_t start = 0; start < numLines; start += 2 * span)
                for (size_t k = start; k < start + span; ++k)
                {
                    const auto a = mixed[k];
                    const auto b = mixed[k + span];
                    mixed[k] = a + b;
                    mixed[k + span] = a - b;
                }

        for (size_t j = 0; j < numLines; ++j)
            lines[j].write (inputSigns[j] * input + mixed[j] * inverseSqrt8);

        const auto& o = outputs;
        left[i] = dryGain * inLeft + outputGain * (o[0] + o[1] - o[2] + o[3] - o[4] + o[5] + o[6] - o[7]);
        right[i] = dryGain * inRight + outputGain * (o[0] - o[1] + o[2] + o[3] + o[4] - o[5] + o[6] - o[7]);
    }
}

} // namespace QVT
