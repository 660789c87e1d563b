#include "sound/PartSynth.h"

#include "sound/OscillatorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QVT
{

namespace
{
    constexpr int numWaves = 6;
    constexpr size_t toneNameCapacity = 64;
    constexpr float endLevel = 0.0002f;         // a voice below this is inaudible and ends
    constexpr float maxIncrement = 0.45f;       // cycles per sample: keeps every oscillator below Nyquist
    constexpr float silenceLevel = 1.0e-12f;
    constexpr float outputScale = 0.22f;        // part level at gain 1, leaving room for many voices
    constexpr float panScale = 1.4142f;         // makes both pan gains 1 at the centre
    constexpr float retargetSeconds = 0.025f;   // a harmony voice slides to its new note in this time
    constexpr float vibratoFadeSeconds = 0.3f;
    constexpr float minCutoffHz = 30.0f;
    constexpr float maxCutoffPerRate = 0.42f;   // keeps tan() of the filter well away from its pole
    constexpr float cyclesPerRadian = 0.159154943f;

    // Envelopes that decay towards zero are set to zero at the end of a chunk
    // once they are far too small to change the cutoff or the FM index; no
    // chunk is long enough to take them from there into subnormal numbers.
    constexpr float envelopeFloor = 1.0e-20f;

    // Bounds the key tracking and the filter envelope amount so that their
    // sum, the cutoff's exponent, stays where 2^x is a normal float; any tone
    // that gets near this has its cutoff clamped to one end of the range anyway.
    constexpr float maxCutoffOctaves = 60.0f;

    float timeConstantCoef (float secondsPerSample, float seconds) noexcept
    {
        return std::exp (-secondsPerSample / seconds);
    }

    // The polynomial correction that takes most of the aliasing out of a
    // step at phase 0; t is the phase, dt the increment, both in cycles.
    double blep (double t, double dt) noexcept
    {
        if (t < dt)
        {
            const auto u = t / dt;
            return u + u - u * u - 1.0;
        }

        if (t > 1.0 - dt)
        {
            const auto u = (t - 1.0) / dt;
            return u * u + u + u + 1.0;
        }

        return 0.0;
    }

    void advance (double& phase, double increment) noexcept
    {
        phase += increment;

        if (phase >= 1.0)
            phase -= 1.0;
    }

    // NaN goes to the bottom of the range, so a broken tone cannot blow up the filter.
    float clampCutoff (float hz, float minHz, float maxHz) noexcept
    {
        const auto atLeast = minHz < hz ? hz : minHz;
        return atLeast < maxHz ? atLeast : maxHz;
    }
} // namespace

//==============================================================================
/** The work of the voices, one stage at a time over a chunk: the amplitude
    envelope, the pitch and phases (with the filter and FM envelopes), the
    oscillator shapes, the noise, the filter coefficients and the filter.
    Each stage keeps its state in locals so its loop stays short; together
    they take every step of a voice sample in the same order on the same
    values as one loop over the samples would. */
struct PartSynth::Kernel
{
    const Settings s; // a copy, which the output buffers cannot alias

    static constexpr bool isSineBased (int wave) noexcept
    {
        return wave == ToneDef::sine || wave == ToneDef::organ || wave == ToneDef::fm;
    }

    /** Runs the gate and the amplitude envelope; returns how many samples
        the voice sounds for before it ends (n if it does not). */
    int envelope (SynthVoice& v, float* amp, int n) const noexcept
    {
        auto level = v.ampEnv;
        auto stage = v.stage;
        auto gate = v.gateSamples;
        const auto sustain = s.sustain, decayCoef = s.decayCoef;

        // Once a decay step no longer changes the level (a few steps of the
        // last bit from the sustain value) it stays put until the gate runs out.
        if (stage == SynthVoice::decayStage && sustain > 0.0f && (gate <= 0 || gate > n)
            && sustain + (level - sustain) * decayCoef == level)
        {
            std::fill (amp, amp + n, level);

            if (gate > 0)
                v.gateSamples = gate - n;

            return n;
        }

        const auto attackStep = s.attackStep, releaseCoef = s.releaseCoef;
        auto live = n;

        for (int i = 0; i < n; ++i)
        {
            if (gate > 0 && --gate == 0)
                stage = SynthVoice::releaseStage;

            if (stage == SynthVoice::attackStage)
            {
                level += attackStep;

                if (level >= 1.0f)
                {
                    level = 1.0f;
                    stage = SynthVoice::decayStage;
                }
            }
            else if (stage == SynthVoice::decayStage)
            {
                level = sustain + (level - sustain) * decayCoef;

                if (sustain <= 0.0f && level < endLevel)
                {
                    live = i;
                    break;
                }
            }
            else
            {
                level *= releaseCoef;

                if (level < endLevel)
                {
                    live = i;
                    break;
                }
            }

            amp[i] = level;
        }

        v.stage = stage;
        v.gateSamples = gate;
        v.ampEnv = level;

        if (live < n)
        {
            v.active = false;
            v.ampEnv = 0.0f;
        }

        return live;
    }

    /** The value of one band-limited or piecewise oscillator, and its step. */
    template <int wave>
    float cheapOscillator (double& phase, double dt) const noexcept
    {
        const double p = phase;
        float value;

        if constexpr (wave == ToneDef::pulse)
        {
            auto fallingEdge = p - (double) s.pulseWidthWrapped;

            if (fallingEdge < 0.0)
                fallingEdge += 1.0;

            const auto level = (p < (double) s.pulseWidth ? 1.0 : -1.0) + blep (p, dt) - blep (fallingEdge, dt);
            value = (float) level - s.pulseOffset;
        }
        else if constexpr (wave == ToneDef::saw)
        {
            value = (float) (2.0 * p - 1.0 - blep (p, dt));
        }
        else
        {
            value = (float) (4.0 * std::abs (p - 0.5) - 1.0);
        }

        advance (phase, dt);
        return value;
    }

    /** The FM modulator steps with each carrier it serves and is wrapped
        into 0..1 by taking its whole part away. From a phase in 0..1 that
        whole part is the step's own or one more, and the subtractions below
        are exact, so this is the floor of the sum without one on the chain. */
    static void stepModulator (double& modPhase, double step, double stepWhole) noexcept
    {
        auto next = (modPhase + step) - stepWhole;

        if (next >= 1.0)
            next -= 1.0;

        modPhase = next;
    }

    /** The pitch ratio of the vibrato for each sample, four at a time. Its
        phase runs from note-on; only its depth waits for the delay and then
        fades in. The ages are the voice's own, stepped one sample at a time. */
    void vibrato (const SynthVoice& v, int n, Scratch& w) const noexcept
    {
        using namespace OscillatorMath;

        auto age = v.age;

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            age += s.secondsPerSample;
            w.age[i] = age;
        }

        const auto delay = s.vibDelay, depth = s.vibDepth;

        for (size_t i = 0; i < (size_t) n; i += 4)
        {
            const auto ages = load (w.age.data() + i);
            const auto faded = (ages - delay) * (1.0f / vibratoFadeSeconds);
            const auto fade = faded < 1.0f ? faded : Float4 {} + 1.0f;
            const auto semitones = sineOfCycles (ages * s.vibRate) * fade * depth;
            const auto ratio = OscillatorMath::exp2 (semitones / 12.0f);
            store (w.vibratoRatio.data() + i, ages > delay ? ratio : Float4 {} + 1.0f);
        }
    }

    /** Pitch, phases and the filter and FM envelopes over the samples the
        voice sounds. Pulse, saw and triangle values are worked out here;
        the sine-based waves only record the phases they will be read at,
        for shape() to turn into sound four samples at a time. A steady
        pitch (no glide, no retarget, no vibrato) keeps one increment. */
    template <int wave, bool steadyPitch>
    void motion (SynthVoice& v, int n, Scratch& w) const noexcept
    {
        const auto secondsPerSample = s.secondsPerSample;
        const auto filterCoef = s.filterEnvCoef, fmCoef = s.fmEnvCoef;
        const auto fmRatio = (double) s.fmRatio;
        const auto detuneRatio = s.detuneRatio;
        const auto hasDetune = s.hasDetune, hasOctaveUp = s.hasOctaveUp, recordLevels = s.filterMoves;
        const auto targetFreq = v.targetFreq;
        const auto steadyIncrement = std::min (v.freq * secondsPerSample, maxIncrement);
        const auto steadyWhole1 = std::floor ((double) steadyIncrement * fmRatio);
        const auto steadyWhole2 = std::floor ((double) (steadyIncrement * detuneRatio) * fmRatio);
        const auto steadyWhole3 = std::floor ((double) std::min (2.0f * steadyIncrement, maxIncrement) * fmRatio);

        auto age = v.age;
        auto freq = v.freq;
        auto legatoCoef = v.legatoCoef;
        auto phase = v.phase, phase2 = v.phase2, phase3 = v.phase3, modPhase = v.modPhase;
        auto filterLevel = v.filterEnvLevel, fmLevel = v.fmEnv;

        for (int i = 0; i < n; ++i)
        {
            age += secondsPerSample;
            auto increment = steadyIncrement;

            if constexpr (! steadyPitch)
            {
                if (s.hasGlide)
                {
                    freq += s.glideCoef * (targetFreq - freq);
                }
                else if (legatoCoef > 0.0f)
                {
                    freq += (targetFreq - freq) * legatoCoef;

                    if (std::abs (targetFreq - freq) < 0.01f)
                    {
                        freq = targetFreq;
                        legatoCoef = 0.0f;
                    }
                }

                const auto ratio = s.hasVibrato ? w.vibratoRatio[(size_t) i] : 1.0f;
                increment = std::min (ratio * freq * secondsPerSample, maxIncrement);
            }

            const auto dt = (double) increment;
            const auto dt2 = (double) (increment * detuneRatio);
            const auto dt3 = (double) std::min (2.0f * increment, maxIncrement);

            if constexpr (wave == ToneDef::organ)
            {
                w.phase1[(size_t) i] = phase;
                w.phase2[(size_t) i] = phase2;
                advance (phase, dt);
                advance (phase2, (double) (increment / 2.0f));
            }
            else if constexpr (wave == ToneDef::sine || wave == ToneDef::fm)
            {
                if constexpr (wave == ToneDef::fm)
                {
                    w.fmLevel[(size_t) i] = fmLevel;
                    const auto step = dt * fmRatio;
                    stepModulator (modPhase, step, steadyPitch ? steadyWhole1 : std::floor (step));
                    w.mod1[(size_t) i] = modPhase;
                }

                w.phase1[(size_t) i] = phase;
                advance (phase, dt);

                if (hasDetune)
                {
                    if constexpr (wave == ToneDef::fm)
                    {
                        const auto step = dt2 * fmRatio;
                        stepModulator (modPhase, step, steadyPitch ? steadyWhole2 : std::floor (step));
                        w.mod2[(size_t) i] = modPhase;
                    }

                    w.phase2[(size_t) i] = phase2;
                    advance (phase2, dt2);
                }

                if (hasOctaveUp)
                {
                    if constexpr (wave == ToneDef::fm)
                    {
                        const auto step = dt3 * fmRatio;
                        stepModulator (modPhase, step, steadyPitch ? steadyWhole3 : std::floor (step));
                        w.mod3[(size_t) i] = modPhase;
                    }

                    w.phase3[(size_t) i] = phase3;
                    advance (phase3, dt3);
                }
            }
            else
            {
                auto x = cheapOscillator<wave> (phase, dt);

                if (hasDetune)
                    x = 0.6f * (x + cheapOscillator<wave> (phase2, dt2));

                if (hasOctaveUp)
                    x += s.octaveUp * cheapOscillator<wave> (phase3, dt3);

                w.signal[(size_t) i] = x;
            }

            filterLevel *= filterCoef;
            fmLevel *= fmCoef;

            if (recordLevels)
                w.filterLevel[(size_t) i] = filterLevel;
        }

        v.age = age;
        v.freq = freq;
        v.legatoCoef = legatoCoef;
        v.phase = phase;
        v.phase2 = phase2;
        v.phase3 = phase3;
        v.modPhase = modPhase;
        v.filterEnvLevel = filterLevel < envelopeFloor ? 0.0f : filterLevel;
        v.fmEnv = fmLevel < envelopeFloor ? 0.0f : fmLevel;
    }

    /** Four samples of a sine-based wave from the recorded phases. */
    template <int wave>
    OscillatorMath::Float4 shape (size_t i, const Scratch& w) const noexcept
    {
        using namespace OscillatorMath;
        Float4 x;

        if constexpr (wave == ToneDef::organ)
        {
            // For a phase p = 1/2 + c, sin (2 pi p) = -sin (2 pi c), and the
            // harmonics follow from the sine and cosine of 2 pi c:
            // sin (4 pi p) = 2 sin cos, sin (6 pi p) = -sin (3 - 4 sin^2).
            // Drawbars pushed in cost nothing.
            Float4 sine, cosine;
            centredSineAndCosine (offsetsFromMiddle (w.phase1.data() + i), sine, cosine);
            x = Float4 {};

            if (s.bar16 != 0.0f)
                x += s.bar16 * sineFromMiddle (offsetsFromMiddle (w.phase2.data() + i));

            if (s.bar8 != 0.0f)
                x += s.bar8 * -sine;

            if (s.bar4 != 0.0f)
                x += s.bar4 * (2.0f * sine * cosine);

            if (s.bar223 != 0.0f)
                x += s.bar223 * -(sine * (3.0f - 4.0f * sine * sine));

            x *= 0.5f;
        }
        else if constexpr (wave == ToneDef::sine)
        {
            x = sineFromMiddle (offsetsFromMiddle (w.phase1.data() + i));

            if (s.hasDetune)
                x = 0.6f * (x + sineFromMiddle (offsetsFromMiddle (w.phase2.data() + i)));

            if (s.hasOctaveUp)
                x += s.octaveUp * sineFromMiddle (offsetsFromMiddle (w.phase3.data() + i));
        }
        else
        {
            // sin (2 pi p + m) with the modulation m in radians; for p = 1/2 + c
            // that is -sin (2 pi (c + m / 2 pi)).
            const auto depth = (0.67f * load (w.fmLevel.data() + i) + 0.33f) * s.fmIndex;
            const auto carrier = [depth] (const double* p, const double* mod)
            {
                const auto modulation = sineFromMiddle (offsetsFromMiddle (mod)) * depth;
                return -sineOfCycles (offsetsFromMiddle (p) + modulation * cyclesPerRadian);
            };

            x = carrier (w.phase1.data() + i, w.mod1.data() + i);

            if (s.hasDetune)
                x = 0.6f * (x + carrier (w.phase2.data() + i, w.mod2.data() + i));

            if (s.hasOctaveUp)
                x += s.octaveUp * carrier (w.phase3.data() + i, w.mod3.data() + i);
        }

        return x;
    }

    void addNoise (int n, const float* noiseValues, Scratch& w) const noexcept
    {
        using namespace OscillatorMath;
        const auto level = s.noiseLevel;

        for (size_t i = 0; i < (size_t) n; i += 4)
            store (w.signal.data() + i, load (w.signal.data() + i) + load (noiseValues + i) * level);
    }

    /** Cutoff, tangent and the three gains for each sample when the filter
        envelope moves them, four samples at a time, doubled for filter(). */
    void moveFilter (const VoiceChunk& c, int n, Scratch& w) const noexcept
    {
        using namespace OscillatorMath;
        const auto filterEnv = std::clamp (s.filterEnv, -maxCutoffOctaves, maxCutoffOctaves);

        for (size_t i = 0; i < (size_t) n; i += 4)
        {
            const auto octaves = c.keyOctaves + load (w.filterLevel.data() + i) * filterEnv;
            const auto hz = clamp (s.cutoff * OscillatorMath::exp2 (octaves), s.minCutoff, s.maxCutoff);
            const auto g = tanOfPiTimes (hz * s.secondsPerSample);
            const auto a1 = 1.0f / (1.0f + g * (g + s.damping));
            const auto a2 = g * a1;
            store (w.a1.data() + i, 2.0f * a1);
            store (w.a2.data() + i, 2.0f * a2);
            store (w.a3.data() + i, 2.0f * (g * a2));
        }
    }

    /** The low-pass of one voice, one sample at a time.

        The states take twice the band-pass and low-pass outputs, so the
        gains come doubled: scaling by 2 is exact, and the chain from one
        sample to the next loses a step. */
    struct Filter
    {
        float s1, s2;

        /** Returns twice the low-pass output. */
        float step (float x, float a1, float a2, float a3) noexcept
        {
            const auto t = x - s2;
            const auto twoBandPass = a1 * s1 + a2 * t;
            const auto twoLowPass = (s2 + s2) + a2 * s1 + a3 * t;
            s1 = twoBandPass - s1;
            s2 = twoLowPass - s2;
            return twoLowPass;
        }
    };

    /** Filters the samples [begin, end) of the signal into w.lowPass. */
    template <bool filterMoves>
    static void filter (Filter& f, const VoiceChunk& c, Scratch& w, size_t begin, size_t end) noexcept
    {
        const auto fixedA1 = 2.0f * c.a1, fixedA2 = 2.0f * c.a2, fixedA3 = 2.0f * c.a3;

        for (auto i = begin; i < end; ++i)
        {
            if constexpr (filterMoves)
                w.lowPass[i] = f.step (w.signal[i], w.a1[i], w.a2[i], w.a3[i]);
            else
                w.lowPass[i] = f.step (w.signal[i], fixedA1, fixedA2, fixedA3);
        }
    }

    /** The sine-based waves with their noise, four samples at a time, each
        group filtered straight away so that the filter's chain from sample
        to sample overlaps the arithmetic of the next group. Up to three
        lanes past n work on stale scratch values and are never read. */
    template <int wave, bool filterMoves>
    void shapeAndFilter (Filter& f, const VoiceChunk& c, const float* noiseValues, Scratch& w) const noexcept
    {
        using namespace OscillatorMath;
        const auto n = (size_t) c.liveSamples;
        const auto fixedA1 = 2.0f * c.a1, fixedA2 = 2.0f * c.a2, fixedA3 = 2.0f * c.a3;

        for (size_t i = 0; i < n; i += 4)
        {
            auto x = shape<wave> (i, w);

            if (noiseValues != nullptr)
                x += load (noiseValues + i) * s.noiseLevel;

            for (size_t lane = 0; lane < 4 && i + lane < n; ++lane)
            {
                const auto j = i + lane;

                if constexpr (filterMoves)
                    w.lowPass[j] = f.step (x[lane], w.a1[j], w.a2[j], w.a3[j]);
                else
                    w.lowPass[j] = f.step (x[lane], fixedA1, fixedA2, fixedA3);
            }
        }
    }

    /** Adds the filtered voice into the mix at its level: twice the
        low-pass times half the velocity is exactly the low-pass times the
        velocity. Four samples at a time, then the rest one by one, so that
        nothing is added after the voice has ended. */
    static void addToMix (const Scratch& w, const float* amp, float velocity, float* mix, int n) noexcept
    {
        using namespace OscillatorMath;
        const auto halfVelocity = 0.5f * velocity;
        size_t i = 0;

        for (; i + 4 <= (size_t) n; i += 4)
            store (mix + i, load (mix + i) + load (w.lowPass.data() + i) * load (amp + i) * halfVelocity);

        for (; i < (size_t) n; ++i)
            mix[i] += w.lowPass[i] * amp[i] * halfVelocity;
    }

    void prepareFilter (const SynthVoice& v, VoiceChunk& c) const noexcept
    {
        c.keyOctaves = std::clamp ((float) (v.note - 60) * s.keyTrack / 12.0f, -maxCutoffOctaves, maxCutoffOctaves);

        // Without a filter envelope the cutoff of a voice is fixed for the block.
        if (! s.filterMoves)
        {
            const auto hz = clampCutoff (s.cutoff * OscillatorMath::exp2 (c.keyOctaves), s.minCutoff, s.maxCutoff);
            const auto g = OscillatorMath::tanOfPiTimes (hz * s.secondsPerSample);
            c.a1 = 1.0f / (1.0f + g * (g + s.damping));
            c.a2 = g * c.a1;
            c.a3 = g * c.a2;
        }
    }

    template <int wave>
    void renderVoice (SynthVoice& v, const VoiceChunk& c, const float* amp, const float* noiseValues, Scratch& w, float* mix) const noexcept
    {
        const auto n = c.liveSamples;

        if (n <= 0)
            return;

        const auto steadyPitch = ! s.hasVibrato && v.legatoCoef <= 0.0f && (! s.hasGlide || v.freq == v.targetFreq);

        if (steadyPitch)
        {
            motion<wave, true> (v, n, w);
        }
        else
        {
            if (s.hasVibrato)
                vibrato (v, n, w);

            motion<wave, false> (v, n, w);
        }

        Filter f { v.filterState1, v.filterState2 };

        if (s.filterMoves)
            moveFilter (c, n, w);

        if constexpr (isSineBased (wave))
        {
            if (s.filterMoves)
                shapeAndFilter<wave, true> (f, c, noiseValues, w);
            else
                shapeAndFilter<wave, false> (f, c, noiseValues, w);
        }
        else
        {
            if (noiseValues != nullptr)
                addNoise (n, noiseValues, w);

            if (s.filterMoves)
                filter<true> (f, c, w, 0, (size_t) n);
            else
                filter<false> (f, c, w, 0, (size_t) n);
        }

        addToMix (w, amp, v.velocity, mix, n);
        v.filterState1 = f.s1;
        v.filterState2 = f.s2;
    }
};

//==============================================================================
PartSynth::PartSynth (int numVoicesToUse)
    : voices ((size_t) std::max (1, numVoicesToUse)),
      chunks (voices.size()),
      ampBuffer (voices.size() * chunkSamples),
      noiseBuffer (voices.size() * chunkSamples)
{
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
    return 440.0f * std::exp2 ((float) (note + 12 * tone.octave - 69) / 12.0f);
}

void PartSynth::startVoice (SynthVoice& v, int note, float velocity, int gateSamples) noexcept
{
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

void PartSynth::releaseNote (int note)
{
    for (auto& v : voices)
    {
        if (v.active && v.held && v.note == note)
        {
            v.stage = SynthVoice::releaseStage;
            v.held = false;
        }
    }
}

void PartSynth::releaseAll()
{
    for (auto& v : voices)
    {
        if (v.active)
        {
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
    v.note = newNote;
    v.targetFreq = noteFrequency (newNote);
    v.legatoCoef = retargetCoef;
}

void PartSynth::resetVoices()
{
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
    // loop over the samples and then the voices would draw them.
    auto generator = noise;

    for (int i = 0; i < numSamples; ++i)
        for (size_t k = 0; k < voices.size(); ++k)
            if (chunks[k].sounding && i < chunks[k].drawnSamples)
                noiseBuffer[k * chunkSamples + (size_t) i] = generator.next();

    noise = generator;
}

template <int wave>
void PartSynth::renderVoicesFor (float* mix, int numSamples) noexcept
{
    const Kernel kernel { settings };

    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& v = voices[k];
        auto& c = chunks[k];
        c.sounding = v.active;

        if (! c.sounding)
            continue;

        kernel.prepareFilter (v, c);
        c.liveSamples = kernel.envelope (v, ampBuffer.data() + k * chunkSamples, numSamples);
        c.drawnSamples = v.active ? numSamples : c.liveSamples + 1;
    }

    if (settings.hasNoise)
        drawNoise (numSamples);

    // Voice by voice, each adding into the mix: the same sums in the same
    // order as adding up the voices sample by sample.
    for (size_t k = 0; k < voices.size(); ++k)
    {
        if (! chunks[k].sounding)
            continue;

        const auto* noiseValues = settings.hasNoise ? noiseBuffer.data() + k * chunkSamples : nullptr;
        kernel.renderVoice<wave> (voices[k], chunks[k], ampBuffer.data() + k * chunkSamples, noiseValues, scratch, mix);
    }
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

void PartSynth::finishPart (const float* mix, float* left, float* right, int numSamples, float gainLeft, float gainRight) noexcept
{
    const auto outputGain = settings.outputGain;
    const auto holdStep = settings.holdStep;
    const auto levels = settings.quantiserLevels;
    const auto hasSampleAndHold = settings.hasSampleAndHold, hasBitReduction = settings.hasBitReduction;
    auto phase = holdPhase;
    auto held = heldSample;
    int i = 0;

    // Without the lo-fi stages every sample is the same sum, four at a time.
    // Left goes before right in each group, so this holds even when the two
    // channels are one buffer.
    if (! hasSampleAndHold && ! hasBitReduction)
    {
        using namespace OscillatorMath;

        for (; i + 4 <= numSamples; i += 4)
        {
            const auto y = load (mix + i) * outputGain;
            store (left + i, load (left + i) + gainLeft * y);
            store (right + i, load (right + i) + gainRight * y);
        }
    }

    for (; i < numSamples; ++i)
    {
        auto y = mix[i] * outputGain;

        if (hasSampleAndHold)
        {
            phase += holdStep;

            // Taking the whole part away is the usual "subtract one" while the
            // rate is below the output rate, and keeps the phase bounded when not.
            if (phase >= 1.0f)
            {
                phase -= std::floor (phase);
                held = y;
            }

            y = held;
        }

        if (hasBitReduction)
            y = std::round (levels * std::clamp (y, -1.0f, 1.0f)) / levels;

        left[i] += gainLeft * y;
        right[i] += gainRight * y;
    }

    holdPhase = phase;
    heldSample = held;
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
        renderChunk (mixBuffer.data(), n);
        finishPart (mixBuffer.data(), left + done, right + done, n, gainLeft, gainRight);
    }

    if (! anyVoiceActive())
        heldSample = 0.0f;
}

} // namespace QVT
