#include "sound/Mixer.h"

#include "processor/ParamSnapshot.h"
#include "sound/EffectMath.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    constexpr double fallbackSampleRate = 44100.0;
    // The echo switch fades the send over a few milliseconds instead of cutting a note in half.
    constexpr double echoFadeHz = 40.0;
    constexpr float echoReturnScale = 0.9f;

    // A level of 1 gives 0.9; squared so that the fader's travel feels even to the ear.
    constexpr float partGainScale = 0.9f;
    // Of each part, this share goes to the room: drums and bass stay mostly dry, the chords and the solo bloom.
    constexpr float drumsReverbShare = 0.12f;
    constexpr float bassReverbShare = 0.03f;
    constexpr float chordsReverbShare = 0.3f;
    constexpr float soloReverbShare = 0.35f;
    constexpr float reverbSendScale = 1.6f;
    // A volume of 1 gives +5 dB; the limiter catches what the headroom cannot.
    constexpr float masterGainScale = 1.8f;

    float partGain (float level) noexcept { return level * level * partGainScale; }
}

void Mixer::prepare (double sampleRate, int maxBlockSamples)
{
    const auto rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : fallbackSampleRate;
    maxBlock = std::max (1, maxBlockSamples);

    for (auto* stereo : { &buses[0], &buses[1], &buses[2], &buses[3], &reverbSend, &echoSend })
    {
        stereo->left.assign ((size_t) maxBlock, 0.0f);
        stereo->right.assign ((size_t) maxBlock, 0.0f);
    }

    chordsChorus.prepare (rate);
    soloChorus.prepare (rate);
    chordsEnsemble.prepare (rate);
    soloEnsemble.prepare (rate);
    echo.prepare (rate);
    reverb.prepare (rate);
    speaker.prepare (rate);
    limiter.prepare (rate);

    echoFadeStep = (float) EffectMath::onePoleStep (echoFadeHz, rate);

    // A host may prepare again without releasing first: nothing of the last
    // performance may ring on into the next.
    reset();
}

void Mixer::reset() noexcept
{
    for (auto* stereo : { &buses[0], &buses[1], &buses[2], &buses[3], &reverbSend, &echoSend })
    {
        std::fill (stereo->left.begin(), stereo->left.end(), 0.0f);
        std::fill (stereo->right.begin(), stereo->right.end(), 0.0f);
    }

    chordsChorus.reset();
    soloChorus.reset();
    chordsEnsemble.reset();
    soloEnsemble.reset();
    echo.reset();
    reverb.reset();
    speaker.reset();
    limiter.reset();
    echoFade = 0.0f;
}

Mixer::StereoBuffer& Mixer::buffer (Bus bus) noexcept
{
    return buses[(size_t) std::clamp ((int) bus, 0, (int) numBuses - 1)];
}

float* Mixer::left (Bus bus) noexcept { return buffer (bus).left.data(); }
float* Mixer::right (Bus bus) noexcept { return buffer (bus).right.data(); }

void Mixer::clearBuses (int numSamples) noexcept
{
    const auto n = (size_t) std::clamp (numSamples, 0, maxBlock);

    for (auto& bus : buses)
    {
        std::fill_n (bus.left.begin(), n, 0.0f);
        std::fill_n (bus.right.begin(), n, 0.0f);
    }
}

void Mixer::colour (Colouring colouring, ChorusFx& chorus, EnsembleFx& ensemble, StereoBuffer& part, int numSamples) noexcept
{
    if (colouring.ensemble)
        ensemble.process (part.left.data(), part.right.data(), numSamples);
    else if (colouring.chorus)
        chorus.process (part.left.data(), part.right.data(), numSamples);
}

void Mixer::sendToEcho (bool isEchoOn, int numSamples) noexcept
{
    const auto target = isEchoOn ? 1.0f : 0.0f;
    const auto& part = buses[solo];

    // Once a step no longer moves the fade (a few steps of the last bit from
    // the target) it stays put, and the whole block takes one gain.
    if (echoFade + (target - echoFade) * echoFadeStep == echoFade)
    {
        for (size_t i = 0; i < (size_t) numSamples; ++i)
        {
            echoSend.left[i] = part.left[i] * echoFade;
            echoSend.right[i] = part.right[i] * echoFade;
        }

        return;
    }

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        echoFade += (target - echoFade) * echoFadeStep;
        echoSend.left[i] = part.left[i] * echoFade;
        echoSend.right[i] = part.right[i] * echoFade;
    }
}

void Mixer::process (int numSamples, const ParamSnapshot& params, Colouring chordsColouring, Colouring soloColouring,
                     float* outLeft, float* outRight) noexcept
{
    const auto n = std::clamp (numSamples, 0, maxBlock);

    // Only a caller that ignored the prepared size gets here; silence beats reading past the buses.
    if (numSamples > n)
    {
        std::fill (outLeft + n, outLeft + numSamples, 0.0f);
        std::fill (outRight + n, outRight + numSamples, 0.0f);
    }

    const auto count = (size_t) n;
    auto& soloBus = buses[solo];

    colour (chordsColouring, chordsChorus, chordsEnsemble, buses[chords], n);
    colour (soloColouring, soloChorus, soloEnsemble, soloBus, n);

    // Only the echo's input fades with the switch: repeats already in the lines ring out.
    sendToEcho (params.echo, n);
    echo.process (echoSend.left.data(), echoSend.right.data(), n, EchoFx::delaySecondsFor (params), params.echoRepeats);

    const auto echoReturn = (float) EffectMath::clampOrLow ((double) params.echoLevel, 0.0, 1.0) * echoReturnScale;

    for (size_t i = 0; i < count; ++i)
    {
        soloBus.left[i] += echoReturn * echoSend.left[i];
        soloBus.right[i] += echoReturn * echoSend.right[i];
    }

    const std::array<float, numBuses> gains { partGain (params.drums), partGain (params.bass),
                                              partGain (params.chords), partGain (params.solo) };
    const auto send = params.reverb * reverbSendScale;
    const std::array<float, numBuses> sends { send * drumsReverbShare * gains[drums], send * bassReverbShare * gains[bass],
                                              send * chordsReverbShare * gains[chords], send * soloReverbShare * gains[solo] };

    const auto& d = buses[drums];
    const auto& b = buses[bass];
    const auto& c = buses[chords];
    const auto& s = soloBus;

    for (size_t i = 0; i < count; ++i)
    {
        reverbSend.left[i] = sends[drums] * d.left[i] + sends[bass] * b.left[i] + sends[chords] * c.left[i] + sends[solo] * s.left[i];
        reverbSend.right[i] = sends[drums] * d.right[i] + sends[bass] * b.right[i] + sends[chords] * c.right[i] + sends[solo] * s.right[i];
    }

    reverb.process (reverbSend.left.data(), reverbSend.right.data(), n);

    for (size_t i = 0; i < count; ++i)
    {
        outLeft[i] = gains[drums] * d.left[i] + gains[bass] * b.left[i] + gains[chords] * c.left[i] + gains[solo] * s.left[i] + reverbSend.left[i];
        outRight[i] = gains[drums] * d.right[i] + gains[bass] * b.right[i] + gains[chords] * c.right[i] + gains[solo] * s.right[i] + reverbSend.right[i];
    }

    if (params.speaker)
        speaker.process (outLeft, outRight, n);

    const auto master = params.volume * params.volume * masterGainScale;

    for (size_t i = 0; i < count; ++i)
    {
        outLeft[i] *= master;
        outRight[i] *= master;
    }

    limiter.process (outLeft, outRight, n);
}

} // namespace QVT
