#include "sound/Mixer.h"

#include "records/ParamSnapshot.h"
#include "sound/EffectMath.h"
#include "sound/OscillatorMath.h"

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

    for (auto* stereo : { &buses[0], &buses[1], &buses[2], &buses[3], &reverbSend, &echoSend, &speakerWet })
    {
        stereo->left.assign ((size_t) maxBlock, 0.0f);
        stereo->right.assign ((size_t) maxBlock, 0.0f);
    }

    for (size_t r = 0; r < numRamps; ++r)
    {
        ramps[r].prepare (rate, r == speakerMix ? speakerFadeSeconds : levelRampSeconds);
        rampValues[r].assign ((size_t) maxBlock, 0.0f);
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
    if (stemTap != nullptr)
        stemTap->prepare (rate, maxBlock, limiter.getLatencySamples());

    // A host may prepare again without releasing first: nothing of the last
    // performance may ring on into the next.
    reset();
}

void Mixer::reset() noexcept
{
    for (auto* stereo : { &buses[0], &buses[1], &buses[2], &buses[3], &reverbSend, &echoSend, &speakerWet })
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
    if (stemTap != nullptr)
        stemTap->reset();

    // A new performance starts at its levels, without a fade from the last one.
    for (auto& ramp : ramps)
        ramp.forget();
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

    ramps[drumsGain].setTarget (partGain (params.drums) * accompanimentGain);
    ramps[bassGain].setTarget (partGain (params.bass) * accompanimentGain);
    ramps[chordsGain].setTarget (partGain (params.chords) * accompanimentGain);
    ramps[soloGain].setTarget (partGain (params.solo));
    ramps[reverbAmount].setTarget (params.reverb * reverbSendScale);
    ramps[echoReturn].setTarget ((float) EffectMath::clampOrLow ((double) params.echoLevel, 0.0, 1.0) * echoReturnScale);
    ramps[masterGain].setTarget (params.volume * params.volume * masterGainScale);

    // A gain a sample: settled, every value is the same number, so the sums
    // are the ones a single gain gives.
    const auto* echoGain = rampValues[echoReturn].data();
    ramps[echoReturn].fill (rampValues[echoReturn].data(), n);
    for (size_t i = 0; i < count; ++i)
    {
        soloBus.left[i] += echoGain[i] * echoSend.left[i];
        soloBus.right[i] += echoGain[i] * echoSend.right[i];
    }

    mixParts (n, outLeft, outRight);
    applySpeaker (params.speaker, outLeft, outRight, n);

    const auto* master = rampValues[masterGain].data();
    ramps[masterGain].fill (rampValues[masterGain].data(), n);
    for (size_t i = 0; i < count; ++i)
    {
        outLeft[i] *= master[i];
        outRight[i] *= master[i];
    }

    if (stemTap != nullptr)
        captureStems (n);

    limiter.process (outLeft, outRight, n);
}

void Mixer::mixParts (int numSamples, float* outLeft, float* outRight) noexcept
{
    const auto count = (size_t) numSamples;
    const auto& d = buses[drums];
    const auto& b = buses[bass];
    const auto& c = buses[chords];
    const auto& s = buses[solo];
    static constexpr std::array<float, numBuses> shares { drumsReverbShare, bassReverbShare, chordsReverbShare, soloReverbShare };

    // A tap reads every gain a sample, so with one the gains always go that way.
    const auto moving = stemTap != nullptr || std::any_of (ramps.begin(), ramps.begin() + reverbAmount + 1, [] (const GainRamp& r) { return r.isMoving(); });

    if (! moving)
    {
        const std::array<float, numBuses> gains { ramps[drumsGain].getValue(), ramps[bassGain].getValue(),
                                                  ramps[chordsGain].getValue(), ramps[soloGain].getValue() };
        const auto send = ramps[reverbAmount].getValue();
        const std::array<float, numBuses> sends { send * shares[drums] * gains[drums], send * shares[bass] * gains[bass],
                                                  send * shares[chords] * gains[chords], send * shares[solo] * gains[solo] };

        // Four samples at a time, then the rest one by one: the same
        // products and sums in the same order either way.
        using namespace OscillatorMath;
        const auto fours = count / 4 * 4;

        const auto sendInto = [&] (const float* dd, const float* bb, const float* cc, const float* ss, float* out)
        {
            for (size_t i = 0; i < fours; i += 4)
                store (out + i, sends[drums] * load (dd + i) + sends[bass] * load (bb + i) + sends[chords] * load (cc + i)
                                    + sends[solo] * load (ss + i));

            for (auto i = fours; i < count; ++i)
                out[i] = sends[drums] * dd[i] + sends[bass] * bb[i] + sends[chords] * cc[i] + sends[solo] * ss[i];
        };

        sendInto (d.left.data(), b.left.data(), c.left.data(), s.left.data(), reverbSend.left.data());
        sendInto (d.right.data(), b.right.data(), c.right.data(), s.right.data(), reverbSend.right.data());

        reverb.process (reverbSend.left.data(), reverbSend.right.data(), numSamples);

        const auto mixInto = [&] (const float* dd, const float* bb, const float* cc, const float* ss, const float* room, float* out)
        {
            for (size_t i = 0; i < fours; i += 4)
                store (out + i, gains[drums] * load (dd + i) + gains[bass] * load (bb + i) + gains[chords] * load (cc + i)
                                    + gains[solo] * load (ss + i) + load (room + i));

            for (auto i = fours; i < count; ++i)
                out[i] = gains[drums] * dd[i] + gains[bass] * bb[i] + gains[chords] * cc[i] + gains[solo] * ss[i] + room[i];
        };

        mixInto (d.left.data(), b.left.data(), c.left.data(), s.left.data(), reverbSend.left.data(), outLeft);
        mixInto (d.right.data(), b.right.data(), c.right.data(), s.right.data(), reverbSend.right.data(), outRight);

        return;
    }

    // While a level moves, every gain and send goes sample by sample, the
    // same products as above.
    for (size_t r = drumsGain; r <= reverbAmount; ++r)
        ramps[r].fill (rampValues[r].data(), numSamples);

    const auto* gd = rampValues[drumsGain].data();
    const auto* gb = rampValues[bassGain].data();
    const auto* gc = rampValues[chordsGain].data();
    const auto* gs = rampValues[soloGain].data();
    const auto* send = rampValues[reverbAmount].data();

    for (size_t i = 0; i < count; ++i)
    {
        const auto sd = send[i] * shares[drums] * gd[i], sb = send[i] * shares[bass] * gb[i];
        const auto sc = send[i] * shares[chords] * gc[i], ss = send[i] * shares[solo] * gs[i];
        reverbSend.left[i] = sd * d.left[i] + sb * b.left[i] + sc * c.left[i] + ss * s.left[i];
        reverbSend.right[i] = sd * d.right[i] + sb * b.right[i] + sc * c.right[i] + ss * s.right[i];
    }

    reverb.process (reverbSend.left.data(), reverbSend.right.data(), numSamples);

    for (size_t i = 0; i < count; ++i)
    {
        outLeft[i] = gd[i] * d.left[i] + gb[i] * b.left[i] + gc[i] * c.left[i] + gs[i] * s.left[i] + reverbSend.left[i];
        outRight[i] = gd[i] * d.right[i] + gb[i] * b.right[i] + gc[i] * c.right[i] + gs[i] * s.right[i] + reverbSend.right[i];
    }
}

void Mixer::captureStems (int numSamples) noexcept
{
    // After mixParts, which with a tap filled every level's values.
    StemTap::Span span;
    for (size_t b = 0; b < numBuses; ++b)
    {
        span.left[b] = buses[b].left.data();
        span.right[b] = buses[b].right.data();
        span.gains[b] = rampValues[drumsGain + b].data();
    }
    span.reverbShares = { drumsReverbShare, bassReverbShare, chordsReverbShare, soloReverbShare };
    span.reverbSend = rampValues[reverbAmount].data();
    span.master = rampValues[masterGain].data();
    span.numSamples = numSamples;
    stemTap->capture (span);
}

void Mixer::applySpeaker (bool isOn, float* outLeft, float* outRight, int numSamples) noexcept
{
    auto& mix = ramps[speakerMix];
    const auto wasOff = ! mix.isMoving() && mix.getValue() == 0.0f;
    mix.setTarget (isOn ? 1.0f : 0.0f);

    if (! mix.isMoving())
    {
        if (mix.getValue() > 0.0f)
            speaker.process (outLeft, outRight, numSamples);
        return;
    }

    // Switched on from silence of its own: its filters start afresh rather
    // than from wherever they stopped.
    if (wasOff)
        speaker.reset();

    const auto count = (size_t) numSamples;
    std::copy_n (outLeft, count, speakerWet.left.begin());
    std::copy_n (outRight, count, speakerWet.right.begin());
    speaker.process (speakerWet.left.data(), speakerWet.right.data(), numSamples);

    auto* wet = rampValues[speakerMix].data();
    mix.fill (wet, numSamples);
    for (size_t i = 0; i < count; ++i)
    {
        outLeft[i] += (speakerWet.left[i] - outLeft[i]) * wet[i];
        outRight[i] += (speakerWet.right[i] - outRight[i]) * wet[i];
    }
}

} // namespace QVT
