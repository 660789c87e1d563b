#include "sound/PartSynth.h"

#include "sound/PartSynthKernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QVT
{

namespace
{
    constexpr int numWaves = 6;
    constexpr size_t toneNameCapacity = 64;
    constexpr float silenceLevel = 1.0e-12f;
    constexpr float outputScale = 0.22f;        // part level at gain 1, leaving room for many voices
    constexpr float panScale = 1.4142f;         // makes both pan gains 1 at the centre
    constexpr float retargetSeconds = 0.025f;   // a harmony voice slides to its new note in this time
    constexpr float minCutoffHz = 30.0f;
    constexpr float maxCutoffPerRate = 0.42f;   // keeps tan() of the filter well away from its pole

    float timeConstantCoef (float secondsPerSample, float seconds) noexcept
    {
        return std::exp (-secondsPerSample / seconds);
    }

    /** std::floor for the hold phase, which is never negative. */
    float wholePart (float x) noexcept
    {
        return x < 8388608.0f ? (float) (int32_t) x : std::floor (x);
    }

    /** std::round of four samples, halves away from zero. Without SSE4.1
        the library's is a call per sample; below 2^23 the truncation and
        the difference are exact, and beyond it (or for NaN) every float is
        already whole. */
    OscillatorMath::Float4 roundToWhole (OscillatorMath::Float4 x) noexcept
    {
        using namespace OscillatorMath;
        const auto small = (x < 0.0f ? -x : x) < 8388608.0f;
        const auto whole = __builtin_convertvector (__builtin_convertvector (small ? x : Float4 {}, Int4), Float4);
        const auto fraction = x - whole;
        const auto rounded = fraction >= 0.5f ? whole + 1.0f : (fraction <= -0.5f ? whole - 1.0f : whole);
        return small ? rounded : x;
    }
} // namespace

//==============================================================================
PartSynth::PartSynth (int numVoicesToUse)
    : voices ((size_t) std::max (1, numVoicesToUse)),
      chunks (voices.size()),
      ampBuffer (voices.size() * chunkSamples),
      noiseBuffer (voices.size() * chunkSamples),
      drawingVoices (voices.size()),
      voiceOutputs (voices.size() * chunkSamples),
      filterGains (3 * voices.size() * chunkSamples),
      openNotes (voices.size()),
      gateAtChunkStart (voices.size())
{
    // Copying a name into a buffer that is long enough reuses it.
    tone.name.reserve (ToneDef::maxNameLength);
    // Room for any sensible tone name, so that loading a tone on the audio
    // thread copies the name without allocating.
    tone.name.reserve (toneNameCapacity);
    setSampleRate (sampleRate);
}

void PartSynth::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    retargetCoef = 1.0f - std::exp (-1.0f / ((float) sampleRate * retargetSeconds));
    settingsAreStale = true;
    resetVoices();
}

void PartSynth::setMono (bool shouldBeMono)
{
    mono = shouldBeMono;
    glideTime = 0.0f;
    settingsAreStale = true;
}

void PartSynth::loadTone (const ToneDef& newTone)
{
    tone = newTone;
    tone.wave = std::clamp (tone.wave, 0, numWaves - 1);
    tone.bits = std::clamp (tone.bits, 2, 16);
    tone.octave = std::clamp (tone.octave, -2, 2);

    if (mono)
        glideTime = tone.glide;

    settingsAreStale = true;
}

float PartSynth::noteFrequency (int note) const noexcept
{
    return tuningHz * std::exp2 ((float) (note + 12 * tone.octave - 69) / 12.0f);
}

void PartSynth::setTuning (float a4Hz) noexcept
{
    if (! (a4Hz > 0.0f) || a4Hz == tuningHz)
        return;

    // A glide under way keeps its course, moved by the same ratio.
    const auto ratio = a4Hz / tuningHz;
    tuningHz = a4Hz;
    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        v.freq *= ratio;
        v.targetFreq *= ratio;
    }
}

void PartSynth::startVoice (SynthVoice& v, int note, float velocity, int gateSamples) noexcept
{
    const auto index = (size_t) (&v - voices.data());
    endNote (index, 0);
    beginNote (index, note, velocity);

    v.gateSamples = gateSamples;
    v.stage = SynthVoice::attackStage;
    v.velocity = velocity;
    v.note = note;
    v.filterEnvLevel = 1.0f;
    v.age = 0.0f;
    v.fmEnv = 1.0f;
    v.active = true;
    v.held = gateSamples < 0;
    v.startOrder = ++startCounter;
}

void PartSynth::noteOn (int note, float velocity, int gateSamples)
{
    const auto frequency = noteFrequency (note);

    if (mono)
    {
        auto& v = voices.front();
        v.targetFreq = frequency;
        v.legatoCoef = 0.0f;

        if (! (glideTime > 0.0f && v.active))
            v.freq = frequency;

        if (! v.active)
        {
            v.phase = v.phase2 = v.phase3 = v.modPhase = 0.0;
            v.ampEnv = v.filterState1 = v.filterState2 = 0.0f;
        }

        startVoice (v, note, velocity, gateSamples);
        return;
    }

    auto chosen = std::find_if (voices.begin(), voices.end(), [note] (const SynthVoice& v)
                                { return v.active && v.note == note; });

    if (chosen == voices.end())
        chosen = std::find_if (voices.begin(), voices.end(), [] (const SynthVoice& v) { return ! v.active; });

    if (chosen == voices.end())
    {
        // Steal the oldest releasing voice if there is one, else the oldest of all.
        auto oldest = voices.end(), oldestReleasing = voices.end();

        for (auto it = voices.begin(); it != voices.end(); ++it)
        {
            if (oldest == voices.end() || it->startOrder < oldest->startOrder)
                oldest = it;

            if (it->stage == SynthVoice::releaseStage
                && (oldestReleasing == voices.end() || it->startOrder < oldestReleasing->startOrder))
                oldestReleasing = it;
        }

        chosen = oldestReleasing != voices.end() ? oldestReleasing : oldest;
    }

    auto& v = *chosen;
    v.freq = v.targetFreq = frequency;
    v.legatoCoef = 0.0f;

    // A reused or stolen voice keeps its level and filter, so the new attack starts without a click.
    if (! v.active)
    {
        v.phase = v.phase2 = v.phase3 = v.modPhase = 0.0;
        v.ampEnv = v.filterState1 = v.filterState2 = 0.0f;
    }

    startVoice (v, note, velocity, gateSamples);
}

void PartSynth::beginNote (size_t voiceIndex, int note, float velocity) noexcept
{
    if (listener == nullptr)
        return;

    listener->noteStarted (note, velocity, 0);
    openNotes[voiceIndex] = 1;
}

void PartSynth::endNote (size_t voiceIndex, int offset) noexcept
{
    if (openNotes[voiceIndex] == 0)
        return;

    openNotes[voiceIndex] = 0;
    if (listener != nullptr)
        listener->noteEnded (voices[voiceIndex].note, offset);
}

void PartSynth::releaseNote (int note)
{
    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& v = voices[k];
        if (v.active && v.held && v.note == note)
        {
            endNote (k, 0);
            v.stage = SynthVoice::releaseStage;
            v.held = false;
        }
    }
}

void PartSynth::releaseAll()
{
    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& v = voices[k];
        if (v.active)
        {
            endNote (k, 0);
            v.stage = SynthVoice::releaseStage;
            v.held = false;
            v.gateSamples = -1;
        }
    }
}

void PartSynth::retargetNote (int voiceIndex, int newNote)
{
    if (voiceIndex < 0 || voiceIndex >= numVoices())
        return;

    auto& v = voices[(size_t) voiceIndex];

    // The slide is heard as the old note giving way to the new one.
    if (openNotes[(size_t) voiceIndex] != 0)
    {
        endNote ((size_t) voiceIndex, 0);
        beginNote ((size_t) voiceIndex, newNote, v.velocity);
    }

    v.note = newNote;
    v.targetFreq = noteFrequency (newNote);
    v.legatoCoef = retargetCoef;
}

void PartSynth::resetVoices()
{
    // A reset is a new start, not the end of a performance: nothing is reported.
    std::fill (openNotes.begin(), openNotes.end(), uint8_t { 0 });

    for (auto& v : voices)
    {
        v.active = false;
        v.ampEnv = 0.0f;
        v.filterState1 = v.filterState2 = 0.0f;
    }

    heldSample = 0.0f;
}

int PartSynth::findHeldVoice (int note) const noexcept
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto& v = voices[i];

        if (v.active && v.held && v.note == note && v.stage != SynthVoice::releaseStage)
            return (int) i;
    }

    return -1;
}

const SynthVoice& PartSynth::voice (int index) const noexcept
{
    return voices[(size_t) std::clamp (index, 0, numVoices() - 1)];
}

bool PartSynth::anyVoiceActive() const noexcept
{
    return std::any_of (voices.begin(), voices.end(), [] (const SynthVoice& v) { return v.active; });
}

bool PartSynth::isSilent() const noexcept
{
    return ! anyVoiceActive() && std::abs (heldSample) < silenceLevel;
}

//==============================================================================
void PartSynth::updateSettings() noexcept
{
    auto& s = settings;
    const auto S = 1.0f / (float) sampleRate;
    s.secondsPerSample = S;
    s.attackStep = S / std::max (tone.attack, 0.001f);
    s.decayCoef = timeConstantCoef (S, std::max (0.4f * tone.decay, 0.005f));
    s.releaseCoef = timeConstantCoef (S, std::max (0.35f * tone.release, 0.005f));
    s.sustain = tone.sustain;
    s.filterEnvCoef = timeConstantCoef (S, std::max (tone.filterDecay, 0.005f));
    s.fmEnvCoef = timeConstantCoef (S, std::max (tone.fmDecay, 0.005f));

    s.hasGlide = glideTime > 0.0f;
    s.glideCoef = s.hasGlide ? 1.0f - timeConstantCoef (S, glideTime) : 0.0f;

    s.hasDetune = tone.detune != 0.0f;
    s.detuneRatio = std::exp2 (tone.detune / 1200.0f);
    s.hasOctaveUp = tone.octaveUp > 0.0f;
    s.octaveUp = tone.octaveUp;
    s.hasNoise = tone.noise > 0.0f;
    s.noiseLevel = tone.noise * 3.0f;

    s.hasVibrato = tone.vibDepth > 0.0f;
    s.vibDelay = tone.vibDelay;
    s.vibDepth = tone.vibDepth;
    s.vibRate = tone.vibRate;

    s.pulseWidth = tone.pulseWidth;
    s.pulseWidthWrapped = tone.pulseWidth - std::floor (tone.pulseWidth);
    s.pulseOffset = 2.0f * tone.pulseWidth - 1.0f;

    s.fmRatio = tone.fmRatio;
    s.fmIndex = tone.fmIndex;
    s.bar16 = tone.bar16;
    s.bar8 = tone.bar8;
    s.bar4 = tone.bar4;
    s.bar223 = tone.bar223;

    s.cutoff = tone.cutoff;
    s.keyTrack = tone.keyTrack;
    s.filterEnv = tone.filterEnv;
    s.filterMoves = tone.filterEnv != 0.0f;
    s.damping = 2.0f - 1.9f * std::clamp (tone.resonance, 0.0f, 0.95f);
    s.minCutoff = minCutoffHz;
    s.maxCutoff = maxCutoffPerRate * (float) sampleRate;

    s.outputGain = tone.gain * outputScale;
    s.hasSampleAndHold = tone.romRate > 0.0f;
    s.holdStep = tone.romRate / (float) sampleRate;
    s.hasBitReduction = tone.bits < 16;
    s.quantiserLevels = std::exp2 ((float) (tone.bits - 1)) - 1.0f;

    settingsAreStale = false;
}

void PartSynth::drawNoise (int numSamples) noexcept
{
    // One value per sounding voice per sample, in voice order, exactly as a
    // loop over the samples and then the voices would draw them. Until the
    // first of them stops drawing, every sounding voice takes one, so that
    // stretch needs no test per voice and sample.
    auto generator = noise;
    size_t numDrawing = 0;
    auto allDrawing = numSamples;

    for (size_t k = 0; k < voices.size(); ++k)
    {
        if (! chunks[k].sounding)
            continue;

        drawingVoices[numDrawing++] = k;
        allDrawing = std::min (allDrawing, chunks[k].drawnSamples);
    }

    int i = 0;

    for (; i < allDrawing; ++i)
        for (size_t j = 0; j < numDrawing; ++j)
            noiseBuffer[drawingVoices[j] * chunkSamples + (size_t) i] = generator.next();

    for (; i < numSamples; ++i)
        for (size_t j = 0; j < numDrawing; ++j)
            if (const auto k = drawingVoices[j]; i < chunks[k].drawnSamples)
                noiseBuffer[k * chunkSamples + (size_t) i] = generator.next();

    noise = generator;
}

template <int wave>
void PartSynth::renderVoicesFor (float* mix, int numSamples) noexcept
{
    const Kernel kernel { settings };
    laneScratch.sharedVibratoAge = -1.0f;

    // Voices whose levels only fall through the chunk go four at a time,
    // in voice order; the rest, and any four of which one ends, one by one.
    SynthVoice* falling[4] {};
    size_t fallingIndexes[4] {};
    float fallingCoefs[4] {};
    float* fallingAmps[4] {};
    size_t numFalling = 0;

    const auto envelopeAlone = [&] (size_t k)
    {
        auto& v = voices[k];
        auto& c = chunks[k];
        c.liveSamples = kernel.envelope (v, ampBuffer.data() + k * chunkSamples, numSamples);
        c.drawnSamples = v.active ? numSamples : c.liveSamples + 1;
    };

    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& v = voices[k];
        auto& c = chunks[k];
        c.sounding = v.active;

        if (! c.sounding)
            continue;

        kernel.prepareFilter (v, c);
        const auto coef = numSamples % 4 == 0 ? kernel.fallingCoef (v, numSamples) : 0.0f;

        if (coef == 0.0f)
        {
            envelopeAlone (k);
            continue;
        }

        falling[numFalling] = &v;
        fallingIndexes[numFalling] = k;
        fallingCoefs[numFalling] = coef;
        fallingAmps[numFalling] = ampBuffer.data() + k * chunkSamples;

        if (++numFalling < 4)
            continue;

        numFalling = 0;

        if (Kernel::fallingFour (falling, fallingCoefs, fallingAmps, numSamples))
        {
            for (const auto j : fallingIndexes)
                chunks[j].liveSamples = chunks[j].drawnSamples = numSamples;
        }
        else
        {
            for (const auto j : fallingIndexes)
                envelopeAlone (j);
        }
    }

    for (size_t j = 0; j < numFalling; ++j)
        envelopeAlone (fallingIndexes[j]);

    if (settings.hasNoise)
        drawNoise (numSamples);

    // Voices that sound through the whole chunk are rendered four at a time,
    // one in each vector lane: from pitch to filter when only the vibrato
    // moves their pitch, otherwise each up to its filter and then the four
    // filters together. The rest, and a last one that makes no group, go
    // alone, so that a voice's state stops on its last sample.
    SynthVoice* group[4] {};
    const VoiceChunk* groupChunks[4] {};
    const float* groupNoise[4] {};
    float* groupSignals[4] {};
    float* groupGains[4][3] {};
    size_t inGroup = 0;
    size_t numWhole = 0;

    for (size_t k = 0; k < voices.size(); ++k)
        numWhole += chunks[k].sounding && chunks[k].liveSamples == numSamples ? 1u : 0u;

    // Two or three left over make a group with copies of the first of them
    // in the empty lanes, whose results go nowhere: cheaper than rendering
    // each alone, when renderFour() takes them.
    const auto leftOver = numWhole % 4;
    const auto padLeftOver = leftOver >= 2 && ! settings.hasGlide;
    const auto grouped = padLeftOver ? numWhole : numWhole - leftOver;
    size_t seenWhole = 0;

    // When every voice that sounds is in a group that renderFour() takes,
    // the groups come in the voices' order, and each can add itself into
    // the mix as it is turned round, with the same sums in the same order.
    auto groupsMix = ! settings.hasGlide && numSamples % 4 == 0 && grouped > 0 && leftOver == 0;

    for (size_t k = 0; k < voices.size() && groupsMix; ++k)
        if (chunks[k].sounding && chunks[k].liveSamples > 0)
            groupsMix = chunks[k].liveSamples == numSamples && voices[k].legatoCoef <= 0.0f;

    Kernel::MixInto mixInto { mix, {} };
    const auto* const groupMix = groupsMix ? &mixInto : nullptr;

    const auto renderGroup = [&]
    {
        const auto pitchesHold = ! settings.hasGlide
                                 && std::all_of (group, group + 4, [] (const SynthVoice* v) { return v->legatoCoef <= 0.0f; });

        if (pitchesHold)
        {
            if (settings.hasVibrato)
            {
                if (settings.filterMoves)
                    kernel.renderFour<wave, true, true> (group, groupChunks, groupNoise, laneScratch, groupSignals, numSamples, groupMix);
                else
                    kernel.renderFour<wave, true, false> (group, groupChunks, groupNoise, laneScratch, groupSignals, numSamples, groupMix);
            }
            else
            {
                if (settings.filterMoves)
                    kernel.renderFour<wave, false, true> (group, groupChunks, groupNoise, laneScratch, groupSignals, numSamples, groupMix);
                else
                    kernel.renderFour<wave, false, false> (group, groupChunks, groupNoise, laneScratch, groupSignals, numSamples, groupMix);
            }

            return;
        }

        for (size_t lane = 0; lane < 4; ++lane)
            kernel.voiceSignal<wave> (*group[lane], *groupChunks[lane], groupNoise[lane], scratch, groupSignals[lane], groupGains[lane]);

        if (settings.filterMoves)
            Kernel::filterFour<true> (group, groupChunks, groupSignals, groupGains, numSamples);
        else
            Kernel::filterFour<false> (group, groupChunks, groupSignals, groupGains, numSamples);
    };

    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& v = voices[k];
        const auto& c = chunks[k];

        if (! c.sounding || c.liveSamples <= 0)
            continue;

        const auto* noiseValues = settings.hasNoise ? noiseBuffer.data() + k * chunkSamples : nullptr;
        auto* signal = voiceOutputs.data() + k * chunkSamples;

        if (c.liveSamples < numSamples || seenWhole++ >= grouped)
        {
            kernel.renderVoice<wave> (v, c, noiseValues, scratch, signal);
            continue;
        }

        group[inGroup] = &v;
        groupChunks[inGroup] = &c;
        mixInto.amps[inGroup] = ampBuffer.data() + k * chunkSamples;
        groupNoise[inGroup] = noiseValues;
        groupSignals[inGroup] = signal;

        for (size_t g = 0; g < 3; ++g)
            groupGains[inGroup][g] = filterGains.data() + (3 * k + g) * chunkSamples;

        if (++inGroup == 4)
        {
            renderGroup();
            inGroup = 0;
        }
    }

    if (inGroup > 0)
    {
        // The left-over group, whose voices all sound through the chunk.
        const auto pitchesHold = std::all_of (group, group + inGroup, [] (const SynthVoice* v) { return v->legatoCoef <= 0.0f; });

        if (pitchesHold)
        {
            SynthVoice spareVoices[3];

            for (auto lane = inGroup; lane < 4; ++lane)
            {
                spareVoices[lane - 1] = *group[0];
                group[lane] = &spareVoices[lane - 1];
                groupChunks[lane] = groupChunks[0];
                groupNoise[lane] = groupNoise[0];
                groupSignals[lane] = spareOutputs.data() + (lane - 1) * chunkSamples;
            }

            renderGroup();
        }
        else
        {
            for (size_t lane = 0; lane < inGroup; ++lane)
                kernel.renderVoice<wave> (*group[lane], *groupChunks[lane], groupNoise[lane], scratch, groupSignals[lane]);
        }
    }

    if (groupsMix)
        return;

    // Voice by voice into the mix: the same sums in the same order as
    // adding up the voices sample by sample.
    for (size_t k = 0; k < voices.size(); ++k)
        if (chunks[k].sounding && chunks[k].liveSamples > 0)
            Kernel::addToMix (voiceOutputs.data() + k * chunkSamples, ampBuffer.data() + k * chunkSamples,
                              voices[k].velocity, mix, chunks[k].liveSamples);
}

void PartSynth::renderChunk (float* mix, int numSamples) noexcept
{
    std::fill (mix, mix + numSamples, 0.0f);

    if (! anyVoiceActive())
        return;

    switch (tone.wave)
    {
        case ToneDef::pulse:    renderVoicesFor<ToneDef::pulse> (mix, numSamples); break;
        case ToneDef::saw:      renderVoicesFor<ToneDef::saw> (mix, numSamples); break;
        case ToneDef::triangle: renderVoicesFor<ToneDef::triangle> (mix, numSamples); break;
        case ToneDef::sine:     renderVoicesFor<ToneDef::sine> (mix, numSamples); break;
        case ToneDef::organ:    renderVoicesFor<ToneDef::organ> (mix, numSamples); break;
        case ToneDef::fm:       renderVoicesFor<ToneDef::fm> (mix, numSamples); break;
        default: break;
    }
}

void PartSynth::finishPart (float* mix, float* left, float* right, int numSamples, float gainLeft, float gainRight) noexcept
{
    using namespace OscillatorMath;
    const auto outputGain = settings.outputGain;
    const auto count = (size_t) numSamples;
    // Groups of four, reaching up to three samples past the end of the
    // chunk in the part's own buffer; those are never added to the output.
    const auto groups = (count + 3) / 4 * 4;

    for (size_t i = 0; i < groups; i += 4)
        store (mix + i, load (mix + i) * outputGain);

    // Only the sample and hold runs from sample to sample; the rest goes
    // four at a time.
    if (settings.hasSampleAndHold)
    {
        const auto holdStep = settings.holdStep;
        auto phase = holdPhase;
        auto held = heldSample;

        // Taking the whole part away is the usual "subtract one" while the
        // rate is below the output rate, and keeps the phase bounded when
        // not. Written as selects: whether a sample updates follows the
        // ratio of the rates, which a branch predictor guesses poorly.
        // From a phase in 0..1 and a step below 1 the whole number is 1, so
        // that loop takes 1 away and leaves the conversions off the chain.
        if (0.0f <= phase && phase < 1.0f && 0.0f <= holdStep && holdStep < 1.0f)
        {
            for (size_t i = 0; i < count; ++i)
            {
                phase += holdStep;
                const auto updates = phase >= 1.0f;
                phase -= updates ? 1.0f : 0.0f;
                held = updates ? mix[i] : held;
                mix[i] = held;
            }
        }
        else
        {
            for (size_t i = 0; i < count; ++i)
            {
                phase += holdStep;
                const auto updates = phase >= 1.0f;
                phase -= updates ? wholePart (phase) : 0.0f;
                held = updates ? mix[i] : held;
                mix[i] = held;
            }
        }

        holdPhase = phase;
        heldSample = held;
    }

    if (settings.hasBitReduction)
    {
        const auto levels = settings.quantiserLevels;

        for (size_t i = 0; i < groups; i += 4)
        {
            auto y = load (mix + i);
            y = y < -1.0f ? Float4 {} - 1.0f : (1.0f < y ? Float4 {} + 1.0f : y);
            store (mix + i, roundToWhole (levels * y) / levels);
        }
    }

    for (size_t i = 0; i + 4 <= count; i += 4)
    {
        const auto y = load (mix + i);
        store (left + i, load (left + i) + gainLeft * y);
        store (right + i, load (right + i) + gainRight * y);
    }

    for (auto i = count / 4 * 4; i < count; ++i)
    {
        left[i] += gainLeft * mix[i];
        right[i] += gainRight * mix[i];
    }
}

void PartSynth::reportChunkEnds (int firstSample, int numSamples) noexcept
{
    if (listener == nullptr)
        return;

    for (size_t k = 0; k < voices.size(); ++k)
    {
        if (openNotes[k] == 0)
            continue;

        // The envelope counts the gate down one sample at a time and starts
        // the release on the sample where it reaches zero.
        const auto gate = gateAtChunkStart[k];
        auto end = gate > 0 && gate <= numSamples ? gate - 1 : numSamples;
        if (! voices[k].active)
            end = std::min (end, chunks[k].liveSamples);

        if (end < numSamples)
            endNote (k, firstSample + end);
    }
}

void PartSynth::render (float* left, float* right, int numSamples, float pan)
{
    const auto angle = (pan + 1.0f) * (std::numbers::pi_v<float> / 4.0f);
    const auto gainLeft = std::cos (angle) * panScale;
    const auto gainRight = std::sin (angle) * panScale;

    if (numSamples <= 0 || isSilent())
        return;

    if (settingsAreStale)
        updateSettings();

    for (int done = 0; done < numSamples; done += chunkSamples)
    {
        const auto n = std::min (chunkSamples, numSamples - done);
        if (listener != nullptr)
            for (size_t k = 0; k < voices.size(); ++k)
                gateAtChunkStart[k] = openNotes[k] != 0 && voices[k].stage != SynthVoice::releaseStage ? voices[k].gateSamples : -1;

        renderChunk (mixBuffer.data(), n);
        reportChunkEnds (done, n);
        finishPart (mixBuffer.data(), left + done, right + done, n, gainLeft, gainRight);
    }

    if (! anyVoiceActive())
        heldSample = 0.0f;
}

} // namespace QVT
