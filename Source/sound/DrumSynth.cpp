#include "sound/DrumSynth.h"

#include "sound/OscillatorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace QVT
{

void DrumSynth::prepare (double newOutputRate) noexcept
{
    outputRate = std::isfinite (newOutputRate) && newOutputRate > 0.0 ? newOutputRate : defaultOutputRate;
    stopAll();

    if (selectedKit >= 0)
        selectKit (selectedKit);
}

void DrumSynth::selectKit (int kitIndex) noexcept
{
    // Takes the edge off the held samples' steps without dulling the kit: never
    // above 0.42 x the kit's own rate, nor near the output's Nyquist frequency.
    static constexpr double outputFraction = 0.4;
    static constexpr double kitFraction = 0.42;
    static constexpr double twoPi = 6.283185307179586;

    selectedKit = std::clamp (kitIndex, 0, numDrumKits - 1);

    if (store->find (selectedKit) != nullptr)
        playableKit = selectedKit;
    else
        store->request (selectedKit);

    const auto& kit = builtInDrumKitAt (selectedKit);
    const auto kitRate = storedRateOf (kit);
    const auto cutoffHz = std::min (outputFraction * outputRate, kitFraction * kitRate);

    smooth = kit.smooth;
    smoothingCoefficient = (float) (1.0 - std::exp (-twoPi * cutoffHz / outputRate));
}

void DrumSynth::chokeInstrument (int instrument, float milliseconds) noexcept
{
    const auto fadeSamples = std::isfinite (milliseconds) ? outputRate * (double) milliseconds / 1000.0 : 0.0;
    const auto fadeStep = (float) (1.0 / std::max (fadeSamples, 1.0));

    for (auto& voice : voices)
        if (voice.active && voice.instrument == instrument && voice.fadeStep <= 0.0f)
            voice.fadeStep = fadeStep;
}

void DrumSynth::triggerDrum (int instrument, float gain, float tuneSemitones) noexcept
{
    static constexpr float maxTuneSemitones = 24.0f;
    static constexpr float untunedSemitones = 0.0001f;
    static constexpr float equalPowerScale = 1.4142f; // a centred instrument keeps unit gain on both sides

    if (selectedKit < 0 || instrument < 0 || instrument >= DrumKit::numInstruments)
        return;

    if (playableKit != selectedKit)
    {
        if (store->find (selectedKit) != nullptr)
            playableKit = selectedKit;
        else
            store->request (selectedKit);
    }

    const auto* rendered = playableKit >= 0 ? store->find (playableKit) : nullptr;

    if (rendered == nullptr || rendered->buffers[(size_t) instrument].empty())
        return;

    const auto& samples = *rendered;

    if (instrument == DrumKit::closedHat || instrument == DrumKit::pedalHat)
        chokeInstrument (DrumKit::openHat, hatChokeMilliseconds);

    const auto isCymbal = instrument == DrumKit::crash || instrument == DrumKit::ride;
    chokeInstrument (instrument, isCymbal ? cymbalChokeMilliseconds : drumChokeMilliseconds);

    // The first free voice from the round-robin index on; when every voice is
    // busy, the one at the index is taken over as it is.
    auto slot = roundRobin;

    for (int i = 0; i < numVoices; ++i)
    {
        const auto candidate = (roundRobin + i) % numVoices;

        if (!voices[(size_t) candidate].active)
        {
            slot = candidate;
            break;
        }
    }

    roundRobin = (slot + 1) % numVoices;

    const auto tune = std::isfinite (tuneSemitones) ? std::clamp (tuneSemitones, -maxTuneSemitones, maxTuneSemitones) : 0.0f;
    const auto pitchFactor = std::abs (tune) <= untunedSemitones ? 1.0 : std::exp2 ((double) tune / 12.0);
    const auto pan = drumInstrumentPlacements[(size_t) instrument].pan;

    auto& voice = voices[(size_t) slot];
    voice.kit = playableKit;
    voice.instrument = instrument;
    voice.position = 0.0;
    voice.step = (double) samples.rate / outputRate * pitchFactor;
    voice.gain = std::isfinite (gain) ? std::clamp (gain, 0.0f, 1.0f) : 0.0f;
    voice.leftGain = std::sqrt ((1.0f - pan) / 2.0f) * equalPowerScale;
    voice.rightGain = std::sqrt ((1.0f + pan) / 2.0f) * equalPowerScale;
    voice.fade = 1.0f;
    voice.fadeStep = 0.0f;
    voice.active = true;
}

void DrumSynth::stopAll() noexcept
{
    for (auto& voice : voices)
        voice.active = false;

    roundRobin = 0;
    leftSmoothing = {};
    rightSmoothing = {};
}

void DrumSynth::render (float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto chunk = std::min (numSamples - done, chunkSamples);
        renderChunk (left + done, right + done, chunk);
        done += chunk;
    }
}

void DrumSynth::renderChunk (float* left, float* right, int numSamples) noexcept
{
    if (isSilent())
        return;

    const auto count = (size_t) numSamples;
    std::fill_n (scratchLeft.begin(), count, 0.0f);
    std::fill_n (scratchRight.begin(), count, 0.0f);

    for (auto& voice : voices)
        if (voice.active)
            renderVoice (voice, numSamples);

    if (smooth)
    {
        smoothChannels (numSamples);
    }

    for (size_t i = 0; i < count; ++i)
    {
        left[i] += scratchLeft[i];
        right[i] += scratchRight[i];
    }
}

void DrumSynth::renderVoice (DrumVoice& voice, int numSamples) noexcept
{
    // Held, not interpolated: the stair-steps of the low kit rates are part of the sound.
    // A voice starts only on a rendered kit, and a rendered kit stays.
    const auto& buffer = store->find (voice.kit)->buffers[(size_t) voice.instrument];
    const auto* data = buffer.data();
    const auto length = (double) buffer.size();
    const auto step = voice.step;
    const auto fadeStep = voice.fadeStep;
    auto* left = scratchLeft.data();
    auto* right = scratchRight.data();

    auto position = voice.position;
    auto fade = voice.fade;
    auto isSounding = position < length;

    // The samples that are sure to stay inside the buffer (two to spare for
    // the rounding of the running position) go through a loop without the
    // end test, which would otherwise sit on every sample's chain.
    const auto sureSamples = isSounding ? std::clamp ((length - position) / step - 2.0, 0.0, (double) numSamples) : 0.0;
    const auto sure = (size_t) sureSamples;
    size_t i = 0;

    if (fadeStep > 0.0f)
    {
        const auto leftGain = voice.gain * voice.leftGain;
        const auto rightGain = voice.gain * voice.rightGain;
        // Likewise the samples before the fade reaches zero.
        const auto sureFaded = std::min (sure, (size_t) std::clamp (fade / fadeStep - 2.0f, 0.0f, (float) numSamples));

        for (; i < sureFaded; ++i)
        {
            const auto v = data[(size_t) position] * fade;
            left[i] += v * leftGain;
            right[i] += v * rightGain;
            position += step;
            fade -= fadeStep;
        }

        for (; i < (size_t) numSamples && isSounding; ++i)
        {
            const auto v = data[(size_t) position] * fade;
            left[i] += v * leftGain;
            right[i] += v * rightGain;
            position += step;
            fade -= fadeStep;
            isSounding = fade > 0.0f && position < length;
        }
    }
    else
    {
        // Not fading, so the fade stays where it is and folds into the gains.
        const auto leftGain = voice.gain * voice.leftGain * fade;
        const auto rightGain = voice.gain * voice.rightGain * fade;

        for (; i < sure; ++i)
        {
            left[i] += data[(size_t) position] * leftGain;
            right[i] += data[(size_t) position] * rightGain;
            position += step;
        }

        for (; i < (size_t) numSamples && isSounding; ++i)
        {
            const auto v = data[(size_t) position];
            left[i] += v * leftGain;
            right[i] += v * rightGain;
            position += step;
            isSounding = position < length;
        }
    }

    voice.position = position;
    voice.fade = fade;
    voice.active = isSounding;
}

void DrumSynth::smoothChannels (int numSamples) noexcept
{
    using OscillatorMath::Float4;
    using OscillatorMath::Int4;

    // Far below hearing, and well above where the decaying states would turn
    // subnormal and stall there.
    static constexpr float flushBelow = 1.0e-20f;
    const auto flush = [] (float x) { return std::abs (x) < flushBelow ? 0.0f : x; };

    if (numSamples <= 0)
        return;

    const auto count = (size_t) numSamples;
    const auto c = smoothingCoefficient;

    // Each state is a chain of dependent steps from sample to sample, and
    // the second waits on the first. As a pipeline in vector lanes, both
    // channels' first low-passes take sample i while their second ones take
    // sample i - 1 from them (the first's value before its flush, as in one
    // sample's steps taken in turn): one chain a sample instead of two in
    // a row, each lane the same steps. The first sample enters, and the
    // last leaves, one stage at a time.
    auto firstLeft = leftSmoothing[0] + c * (scratchLeft[0] - leftSmoothing[0]);
    auto firstRight = rightSmoothing[0] + c * (scratchRight[0] - rightSmoothing[0]);
    Float4 states { flush (firstLeft), flush (firstRight), leftSmoothing[1], rightSmoothing[1] };
    const auto magnitudeBits = Int4 {} + 0x7fffffff;

    for (size_t i = 1; i < count; ++i)
    {
        const auto raw = states + c * (Float4 { scratchLeft[i], scratchRight[i], firstLeft, firstRight } - states);
        const auto magnitude = (Float4) ((Int4) raw & magnitudeBits);
        states = magnitude < flushBelow ? Float4 {} : raw;
        firstLeft = raw[0];
        firstRight = raw[1];
        scratchLeft[i - 1] = states[2];
        scratchRight[i - 1] = states[3];
    }

    const auto lastLeft = flush (states[2] + c * (firstLeft - states[2]));
    const auto lastRight = flush (states[3] + c * (firstRight - states[3]));
    scratchLeft[count - 1] = lastLeft;
    scratchRight[count - 1] = lastRight;
    leftSmoothing = { states[0], lastLeft };
    rightSmoothing = { states[1], lastRight };
}

bool DrumSynth::isSilent() const noexcept
{
    for (const auto& voice : voices)
        if (voice.active)
            return false;

    // The smoothing may still be ringing out the last hit.
    for (const auto state : {leftSmoothing[0], leftSmoothing[1], rightSmoothing[0], rightSmoothing[1]})
        if (state != 0.0f)
            return false;

    return true;
}

const DrumVoice& DrumSynth::getVoice (int index) const noexcept
{
    return voices[(size_t) std::clamp (index, 0, numVoices - 1)];
}

int DrumSynth::getActiveVoiceCount() const noexcept
{
    int count = 0;

    for (const auto& voice : voices)
        count += voice.active ? 1 : 0;

    return count;
}

} // namespace QVT
