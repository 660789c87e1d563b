#pragma once

// The per-sample work of PartSynth's voices, kept apart from the note
// handling; only PartSynth.cpp includes it.
//
// What it is for
// --------------
// A voice sample is one fixed chain: the gate and amplitude envelope, the
// pitch (glide, retarget, vibrato), the oscillator phases, the wave shape,
// the noise, the cutoff and gains from key tracking and the filter
// envelope, the two-integrator low-pass, and the sum into the part's mix at
// the voice's level. As one loop over samples and voices that chain is
// slow: the sines and powers of two want to be worked out four at a time,
// and each voice's filter waits on its own previous result. So the kernel
// takes a chunk (at most chunkSamples) in stages, each a short loop with
// its state in locals, and runs them four lanes wide wherever it can. Every
// stage takes each step of each voice sample in the same order on the same
// values as the one loop would: whichever way a voice is rendered, it comes
// out the same to the bit.
//
// Lanes
// -----
// Float4 (four floats, one SSE or NEON register) is filled in two ways.
//
//   Sample lanes: four consecutive samples of one voice. The steady
//   envelope, the vibrato, the moving filter gains, the sine-based shapes
//   and the sum into the mix work this way; what carries from sample to
//   sample (phases, filter state) still steps one lane at a time.
//
//   Voice lanes: one sample of four voices, the group's k-th voice in lane
//   k. A group is four voices that sound through the whole chunk, taken in
//   voice order. FourFilters and all of renderFour() work this way, so
//   each lane runs its own chain and the four keep the vector unit busy.
//   In renderFour() each lane holds its voice's age, frequency, filter and
//   FM envelope levels and key tracking; the phases (and the FM
//   modulator's) are doubles, so each oscillator's four phases are two
//   Double2s, voices 0 and 1 then 2 and 3
//   (widen() and narrow() cross between the two shapes). LaneScratch holds
//   one Float4 per sample in the same order: the ages, turned in place into
//   vibrato ratios; the filter's gains; and the noise, which the
//   oscillators are added to and the filter's output then replaces.
//
// PartSynth's per-voice buffers (noise, signal and low-pass, filter gains)
// are a run of chunkSamples per voice, so voice lanes take them in blocks
// of four samples of four voices, turned round with transpose().
//
// A chunk may end on any sample, but the vector loops run on to the next
// multiple of four: up to three lanes past the end work on stale values,
// every buffer has room for them, and nothing reads what they leave.
//
// The filter keeps twice its band-pass and low-pass as state, with doubled
// gains, and gives twice the low-pass, which the mix takes at half the
// velocity (see Filter).
//
// Run-time paths
// --------------
// PartSynth::renderVoicesFor() runs every voice's envelope() first, which
// says how many samples it sounds, and draws the noise in the plain loop's
// order. Voices that end within the chunk go alone, so that a voice's
// state stops on its last sample, and so does a single whole-chunk voice
// left over from the groups; the rest go in groups. Two or three left over
// fill the empty lanes of their group with copies of the first of them,
// whose results go nowhere, when path 4 takes them, and go alone when it
// does not. Each voice or group takes one of five paths:
//
//   1. renderVoice() of a sine, organ or FM voice: move() records the
//      phases of every sample, moveFilter() the gains if the filter
//      envelope moves them, and shapeAndFilter() shapes four samples at a
//      time and filters each four straight away.
//   2. renderVoice() of a pulse, saw or triangle voice: the filter's gains
//      first, then motion() with the filter inside the oscillators' loop
//      (LoopFilter).
//   3. voiceSignal() for each voice of a group, up to its filter, then
//      filterFour(): groups of any wave when the tone glides or a voice
//      is being retargeted.
//   4. renderFour(), pitch to filter in voice lanes, into each voice's
//      buffer, which addToMix() later adds like any other: groups of any
//      wave whose pitch only the vibrato moves.
//   5. renderFour() with MixInto: as 4, but each group adds itself into
//      the mix as it is turned round. Only when every voice that sounds in
//      the chunk is in such a group, none of them a copy, and the chunk is
//      a whole number of fours, so the groups come in voice order and make
//      the very sums of addToMix() in the same order.
//
// Within the paths, move() runs motion() with a steady pitch (one increment
// and one whole part of each FM step for the chunk) when no vibrato,
// retarget or glide under way moves it, and runs vibrato() first when the
// tone has one. envelope() fills a level settled on the sustain four at a
// time, and otherwise steps each stage in a loop of its own between the
// stage changes and the end of the gate. Four voices that only fall
// through the chunk (decaying to no sustain, or releasing, with no gate
// running out and none ending) step together in voice lanes instead, in
// fallingFour(): each level's steps wait on the one before, and four such
// chains side by side take the time of one.
//
// Template parameters
// -------------------
//   wave          ToneDef::pulse .. fm: the oscillator code, and which
//                 states and scratch arrays a stage touches. The sine-based
//                 waves (isSineBased) record phases for shape(); the cheap
//                 ones make their values in the loop.
//   steadyPitch   motion(): one increment for the chunk, or one per sample.
//   filterInLoop  motion(): filter each sample as it is made (path 2)
//                 rather than store the signal.
//   hasVibrato    renderFour(): increments from the vibrato ratios, or one
//                 for the chunk.
//   filterMoves   shapeAndFilter(), filterFour(), renderFour(): gains per
//                 sample from the filter envelope, or the voice's fixed ones
//                 from prepareFilter().
//
// They hold for a whole chunk (set by the tone, or for steadyPitch by the
// voice), so a test of them inside a per-sample loop would only add
// branches and live values to loops whose speed is set by their chains of
// dependent steps. As template arguments each loop is built with just the
// steps it takes, and the instance is chosen once per chunk, group or
// voice, outside the loops.
//
// What the tests hold it to
// -------------------------
// tests/sound/PartSynthReferenceTest.cpp plays every built-in tone, poly
// and mono, on this synth and on a plain loop (one sample of one voice
// after another) and allows 2e-6 between them: the library's sine and
// tangent against the kernel's polynomials, or one step of the bit
// reduction where that lands a sample across a step.
//
// The robustness table in tests/sound/PartSynthTest.cpp plays extreme
// tones of every wave at three rates in blocks of 1 to 4096 samples and
// wants the output of one block for the whole performance, to the bit. The
// block size moves voices between the paths (a short last chunk, a voice
// ending mid-chunk, a group breaking up), so every path must make the same
// float operations in the same order as the others; a sum regrouped or a
// step taken in another precision in one of them fails there. The same
// table wants finite output with no subnormals, which is why the decaying
// envelopes are set to zero below envelopeFloor.
//
// Rendering must not allocate (PartSynthTest counts), and the golden
// fingerprints of the built-in tones in tests/golden must not move.

#include "sound/OscillatorMath.h"
#include "sound/PartSynth.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

/** The stages above, made for one chunk from the synth's settings. */
struct PartSynth::Kernel
{
    static constexpr float endLevel = 0.0002f;      // a voice below this is inaudible and ends
    static constexpr float maxIncrement = 0.45f;    // cycles per sample: keeps every oscillator below Nyquist
    static constexpr float vibratoFadeSeconds = 0.3f;
    static constexpr float cyclesPerRadian = 0.159154943f;

    // Envelopes that decay towards zero are set to zero at the end of a chunk
    // once they are far too small to change the cutoff or the FM index; no
    // chunk is long enough to take them from there into subnormal numbers.
    static constexpr float envelopeFloor = 1.0e-20f;

    // Bounds the key tracking and the filter envelope amount so that their
    // sum, the cutoff's exponent, stays where 2^x is a normal float; any tone
    // that gets near this has its cutoff clamped to one end of the range anyway.
    static constexpr float maxCutoffOctaves = 60.0f;

    const Settings s; // a copy, which the output buffers cannot alias

    // The polynomial correction that takes most of the aliasing out of a
    // step at phase 0; t is the phase, dt the increment, both in cycles.
    static double blep (double t, double dt) noexcept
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

    static void advance (double& phase, double increment) noexcept
    {
        phase += increment;

        if (phase >= 1.0)
            phase -= 1.0;
    }

    // NaN goes to the bottom of the range, so a broken tone cannot blow up the filter.
    static float clampCutoff (float hz, float minHz, float maxHz) noexcept
    {
        const auto atLeast = minHz < hz ? hz : minHz;
        return atLeast < maxHz ? atLeast : maxHz;
    }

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
            for (size_t i = 0; i < (size_t) n; i += 4)
                OscillatorMath::store (amp + i, OscillatorMath::Float4 {} + level);

            if (gate > 0)
                v.gateSamples = gate - n;

            return n;
        }

        const auto attackStep = s.attackStep, releaseCoef = s.releaseCoef;
        auto live = n;
        int i = 0;

        // In runs between the stage changes and the end of the gate, each a
        // loop of its own with nothing in it but the level's step and the
        // test that ends the voice: one sample's step in each waits on the
        // one before, and tests of the gate and the stage on that chain
        // would only lengthen it.
        while (i < n && live == n)
        {
            const auto gateEnds = gate > 0 && gate <= n - i;
            const auto end = gateEnds ? i + gate - 1 : n;
            const auto start = i;

            while (i < end && live == n)
            {
                if (stage == SynthVoice::attackStage)
                {
                    for (; i < end; ++i)
                    {
                        level += attackStep;

                        if (level >= 1.0f)
                        {
                            level = 1.0f;
                            stage = SynthVoice::decayStage;
                            amp[i++] = level;
                            break;
                        }

                        amp[i] = level;
                    }
                }
                else if (stage == SynthVoice::decayStage)
                {
                    live = decayRun (level, amp, i, end, sustain, decayCoef);
                    live = live < end ? live : n;
                    i = live < n ? live : end;
                }
                else
                {
                    for (; i < end; ++i)
                    {
                        level *= releaseCoef;

                        if (level < endLevel)
                        {
                            live = i;
                            break;
                        }

                        amp[i] = level;
                    }
                }
            }

            if (live < n)
            {
                // The gate counts down on the sample the voice ends on too.
                if (gate > 0)
                    gate -= live - start + 1;

                break;
            }

            if (gate > 0)
                gate -= end - start;

            if (gateEnds)
            {
                gate = 0;
                stage = SynthVoice::releaseStage;

                // The sample the gate runs out on is the release's first.
                level *= releaseCoef;

                if (level < endLevel)
                {
                    live = i;
                    break;
                }

                amp[i++] = level;
            }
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

    /** Whether envelope() would do nothing to the voice over n samples but
        multiply its level by one coefficient a sample (returned, else 0):
        a decay to no sustain or a release, with no gate running out. */
    float fallingCoef (const SynthVoice& v, int n) const noexcept
    {
        if (v.gateSamples > 0 && v.gateSamples <= n)
            return 0.0f;

        if (v.stage == SynthVoice::releaseStage)
            return s.releaseCoef;

        return v.stage == SynthVoice::decayStage && s.sustain == 0.0f ? s.decayCoef : 0.0f;
    }

    /** envelope() of four voices whose fallingCoef() is not 0, one in each
        lane, n a multiple of four: each level takes the very steps
        envelope() takes. If any of them falls below endLevel within the
        chunk nothing is changed and false returned, for envelope() to take
        them one by one. */
    static bool fallingFour (SynthVoice* const* lanes, const float* coefs, float* const* amps, int n) noexcept
    {
        using namespace OscillatorMath;
        const Float4 coef { coefs[0], coefs[1], coefs[2], coefs[3] };
        Float4 level { lanes[0]->ampEnv, lanes[1]->ampEnv, lanes[2]->ampEnv, lanes[3]->ampEnv };

        for (size_t i = 0; i < (size_t) n; i += 4)
        {
            Float4 rows[4];

            for (size_t k = 0; k < 4; ++k)
            {
                level *= coef;
                rows[k] = level;
            }

            transpose (rows);

            for (size_t k = 0; k < 4; ++k)
                store (amps[k] + i, rows[k]);
        }

        // Each level only falls, so its last value is its lowest.
        const auto ended = level < endLevel;

        if ((ended[0] | ended[1] | ended[2] | ended[3]) != 0)
            return false;

        for (size_t k = 0; k < 4; ++k)
        {
            lanes[k]->ampEnv = level[k];

            if (lanes[k]->gateSamples > 0)
                lanes[k]->gateSamples -= n;
        }

        return true;
    }

    /** The decay's samples from i up to end; returns the sample the voice
        ends on, or end. Decaying to zero, sustain + (level - sustain) x coef
        is level x coef to the bit, a shorter chain. Towards a sustain the
        level settles on a value that the step no longer changes, and from
        there it stays. */
    static int decayRun (float& level, float* amp, int i, int end, float sustain, float decayCoef) noexcept
    {
        auto l = level;

        if (sustain == 0.0f)
        {
            for (; i < end; ++i)
            {
                l *= decayCoef;

                if (l < endLevel)
                    break;

                amp[i] = l;
            }
        }
        else if (sustain < 0.0f)
        {
            for (; i < end; ++i)
            {
                l = sustain + (l - sustain) * decayCoef;

                if (l < endLevel)
                    break;

                amp[i] = l;
            }
        }
        else
        {
            for (; i < end; ++i)
            {
                const auto next = sustain + (l - sustain) * decayCoef;

                if (next == l)
                {
                    std::fill (amp + i, amp + end, l);
                    i = end;
                    break;
                }

                l = next;
                amp[i] = l;
            }
        }

        level = l;
        return i;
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

    using Double2 = OscillatorMath::Double2;

    /** cheapOscillator for two phases at once, the voices of two lanes, in
        the vector width the baseline instruction set has for doubles. Only
        the samples within an increment of a step need the polynomial
        correction, a few in a hundred, so the lanes take the plain shape
        and those few are put right one at a time with blep() itself. */
    template <int wave>
    [[gnu::always_inline]] Double2 cheapPair (Double2& phase, Double2 dt) const noexcept
    {
        const auto p = phase;
        Double2 level;

        if constexpr (wave == ToneDef::pulse)
        {
            const auto shifted = p - (double) s.pulseWidthWrapped;
            const auto fallingEdge = shifted < 0.0 ? shifted + 1.0 : shifted;
            level = p < (double) s.pulseWidth ? Double2 {} + 1.0 : Double2 {} - 1.0;
            const auto nearStep = (p < dt) | (p > 1.0 - dt) | (fallingEdge < dt) | (fallingEdge > 1.0 - dt);

            if (OscillatorMath::anyLane (nearStep))
                for (size_t k = 0; k < 2; ++k)
                    if (nearStep[k] != 0)
                        level[k] = level[k] + blep (p[k], dt[k]) - blep (fallingEdge[k], dt[k]);
        }
        else if constexpr (wave == ToneDef::saw)
        {
            level = 2.0 * p - 1.0;
            const auto nearStep = (p < dt) | (p > 1.0 - dt);

            if (OscillatorMath::anyLane (nearStep))
                for (size_t k = 0; k < 2; ++k)
                    if (nearStep[k] != 0)
                        level[k] = 2.0 * p[k] - 1.0 - blep (p[k], dt[k]);
        }
        else
        {
            const auto centred = p - 0.5;
            level = 4.0 * (centred < 0.0 ? -centred : centred) - 1.0;
        }

        const auto next = p + dt;
        // Taking away 1 where the phase wrapped and 0 elsewhere, which
        // leaves it as it is: two steps fewer than choosing between the two.
        const auto wrapped = (next >= 1.0) & (OscillatorMath::Long2) (Double2 {} + 1.0);
        phase = next - (Double2) wrapped;
        return level;
    }

    /** cheapOscillator for four voices, one in each lane, as two pairs. */
    template <int wave>
    [[gnu::always_inline]] OscillatorMath::Float4 cheapOscillators (Double2* phases, OscillatorMath::Float4 increment) const noexcept
    {
        Double2 lowIncrement, highIncrement;
        OscillatorMath::widen (increment, lowIncrement, highIncrement);
        const auto low = cheapPair<wave> (phases[0], lowIncrement);
        const auto high = cheapPair<wave> (phases[1], highIncrement);
        const auto value = OscillatorMath::narrow (low, high);

        if constexpr (wave == ToneDef::pulse)
            return value - s.pulseOffset;
        else
            return value;
    }

    /** advance() for two phases at once. */
    [[gnu::always_inline]] static void advancePair (Double2& phase, Double2 dt) noexcept
    {
        const auto next = phase + dt;
        phase = next - (Double2) ((next >= 1.0) & (OscillatorMath::Long2) (Double2 {} + 1.0));
    }

    /** advance() for the phases of four voices, one in each lane, as two pairs. */
    [[gnu::always_inline]] static void advanceFour (Double2* phases, OscillatorMath::Float4 increment) noexcept
    {
        Double2 low, high;
        OscillatorMath::widen (increment, low, high);
        advancePair (phases[0], low);
        advancePair (phases[1], high);
    }

    /** offsetsFromMiddle() of four voices' phases held as two pairs. */
    [[gnu::always_inline]] static OscillatorMath::Float4 laneOffsets (const Double2* phases) noexcept
    {
        return OscillatorMath::narrow (phases[0] - 0.5, phases[1] - 0.5);
    }

    /** std::floor of two doubles. SSE2 has no rounding instruction: from 0
        to 2^52 adding and taking away 2^52 rounds to a whole number exactly,
        one too high where it rounded up; anything else (negative, huge,
        NaN) goes to the library, which only a broken tone would need. */
    [[gnu::always_inline]] static Double2 floorPair (Double2 x) noexcept
    {
        constexpr double shifter = 4503599627370496.0;
        const auto usual = (x >= 0.0) & (x < shifter);

        if (! OscillatorMath::allLanes (usual)) [[unlikely]]
            return Double2 { std::floor (x[0]), std::floor (x[1]) };

        const auto rounded = (x + shifter) - shifter;
        return rounded - (Double2) ((rounded > x) & (OscillatorMath::Long2) (Double2 {} + 1.0));
    }

    /** stepModulator() for four voices, one in each lane: steps from the
        increments in cycles, with their whole parts given for a steady pitch
        or worked out here. */
    template <bool steadyPitch>
    [[gnu::always_inline]] static void stepModulators (Double2* modPhases, OscillatorMath::Float4 increment, const Double2* steadyWholes,
                                                       double fmRatio) noexcept
    {
        Double2 dt[2];
        OscillatorMath::widen (increment, dt[0], dt[1]);

        for (size_t pair = 0; pair < 2; ++pair)
        {
            const auto step = dt[pair] * fmRatio;
            const auto whole = steadyPitch ? steadyWholes[pair] : floorPair (step);
            const auto next = (modPhases[pair] + step) - whole;
            modPhases[pair] = next - (Double2) ((next >= 1.0) & (OscillatorMath::Long2) (Double2 {} + 1.0));
        }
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
        auto age = v.age;

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            age += s.secondsPerSample;
            w.vibratoRatio[i] = age;
        }

        vibratoRatios (w.vibratoRatio.data(), w.vibratoOctaves.data(), (size_t) n);
    }

    /** Turns the ages in ratios (any number of floats, read four at a
        time) into the vibrato's pitch ratios, using octaves for the
        intermediate values. The sine, the fade and the power of two each
        make a long chain of dependent steps; done in one loop, the waiting
        steps of a few samples fill the processor's queue and the samples
        go one after another. Split into three short loops, many samples'
        steps are in flight at once, and each value is worked out with the
        very same operations as before. */
    void vibratoRatios (float* ratios, float* octaves, size_t numValues) const noexcept
    {
        using namespace OscillatorMath;
        const auto delay = s.vibDelay, depth = s.vibDepth, rate = s.vibRate;

        // sineOfCycles in its two halves: whole cycles off, then the sine.
        for (size_t i = 0; i < numValues; i += 4)
        {
            const auto cycles = load (ratios + i) * rate;
            store (octaves + i, cycles - ((cycles + floatShifter) - floatShifter));
        }

        for (size_t i = 0; i < numValues; i += 4)
            store (octaves + i, centredSine (load (octaves + i)));

        for (size_t i = 0; i < numValues; i += 4)
        {
            const auto faded = (load (ratios + i) - delay) * (1.0f / vibratoFadeSeconds);
            const auto fade = faded < 1.0f ? faded : Float4 {} + 1.0f;
            const auto semitones = load (octaves + i) * fade * depth;
            store (octaves + i, semitones / 12.0f);
        }

        for (size_t i = 0; i < numValues; i += 4)
        {
            const auto ages = load (ratios + i);
            const auto ratio = OscillatorMath::exp2 (load (octaves + i));
            store (ratios + i, ages > delay ? ratio : Float4 {} + 1.0f);
        }
    }

    struct Filter;

    /** A cheap wave's filter run in the loop that makes its signal, so that
        the filter's chain of dependent steps overlaps the oscillators'
        arithmetic: its state, the noise to add first, where the result
        goes, and its gains when no envelope moves them (doubled). */
    struct LoopFilter
    {
        Filter* filter;
        const float* noise;
        float* lowPass;
        float fixedA1, fixedA2, fixedA3;
    };

    /** Pitch, phases and the filter and FM envelopes over the samples the
        voice sounds. Pulse, saw and triangle values are worked out here;
        the sine-based waves only record the phases they will be read at,
        for shape() to turn into sound four samples at a time. A steady
        pitch (no glide, no retarget, no vibrato) keeps one increment. */
    template <int wave, bool steadyPitch, bool filterInLoop = false>
    void motion (SynthVoice& v, int n, Scratch& w, const LoopFilter* loopFilter = nullptr) const noexcept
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

                if constexpr (! filterInLoop)
                {
                    w.signal[(size_t) i] = x;
                }
                else
                {
                    const auto j = (size_t) i;
                    const auto& l = *loopFilter;

                    if (l.noise != nullptr)
                        x = x + l.noise[j] * s.noiseLevel;

                    l.lowPass[j] = recordLevels ? l.filter->step (x, w.a1[j], w.a2[j], w.a3[j])
                                                : l.filter->step (x, l.fixedA1, l.fixedA2, l.fixedA3);
                }
            }

            filterLevel *= filterCoef;
            fmLevel *= fmCoef;

            // A filter in the loop had its levels worked out beforehand.
            if (recordLevels && ! filterInLoop)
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

    /** The organ's drawbars from the offsets (phase less 1/2) of its main
        and sub-octave phases. */
    OscillatorMath::Float4 organShape (OscillatorMath::Float4 offsets1, OscillatorMath::Float4 offsets2) const noexcept
    {
        using namespace OscillatorMath;

        // For a phase p = 1/2 + c, sin (2 pi p) = -sin (2 pi c), and the
        // harmonics follow from the sine and cosine of 2 pi c:
        // sin (4 pi p) = 2 sin cos, sin (6 pi p) = -sin (3 - 4 sin^2).
        // Drawbars pushed in cost nothing.
        Float4 sine, cosine;
        centredSineAndCosine (offsets1, sine, cosine);
        Float4 x {};

        if (s.bar16 != 0.0f)
            x += s.bar16 * sineFromMiddle (offsets2);

        if (s.bar8 != 0.0f)
            x += s.bar8 * -sine;

        if (s.bar4 != 0.0f)
            x += s.bar4 * (2.0f * sine * cosine);

        if (s.bar223 != 0.0f)
            x += s.bar223 * -(sine * (3.0f - 4.0f * sine * sine));

        return x * 0.5f;
    }

    /** One FM carrier from the offsets of its phase and of the modulator's,
        at depth radians. sin (2 pi p + m) for p = 1/2 + c is
        -sin (2 pi (c + m / 2 pi)). */
    static OscillatorMath::Float4 fmCarrier (OscillatorMath::Float4 offsets, OscillatorMath::Float4 modOffsets,
                                             OscillatorMath::Float4 depth) noexcept
    {
        using namespace OscillatorMath;
        const auto modulation = sineFromMiddle (modOffsets) * depth;
        return -sineOfCycles (offsets + modulation * cyclesPerRadian);
    }

    static OscillatorMath::Float4 fmDepth (OscillatorMath::Float4 fmLevel, float fmIndex) noexcept
    {
        return (0.67f * fmLevel + 0.33f) * fmIndex;
    }

    /** Four samples of a sine-based wave from the recorded phases. */
    template <int wave>
    OscillatorMath::Float4 shape (size_t i, const Scratch& w) const noexcept
    {
        using namespace OscillatorMath;
        Float4 x;

        if constexpr (wave == ToneDef::organ)
        {
            x = organShape (offsetsFromMiddle (w.phase1.data() + i), offsetsFromMiddle (w.phase2.data() + i));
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
            const auto depth = fmDepth (load (w.fmLevel.data() + i), s.fmIndex);
            const auto carrier = [depth] (const double* p, const double* mod)
            { return fmCarrier (offsetsFromMiddle (p), offsetsFromMiddle (mod), depth); };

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
    void moveFilter (const VoiceChunk& c, int n, const Scratch& w, float* twoA1, float* twoA2, float* twoA3) const noexcept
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
            store (twoA1 + i, 2.0f * a1);
            store (twoA2 + i, 2.0f * a2);
            store (twoA3 + i, 2.0f * (g * a2));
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

    /** The sine-based waves with their noise, four samples at a time, each
        group filtered straight away so that the filter's chain from sample
        to sample overlaps the arithmetic of the next group. */
    template <int wave, bool filterMoves>
    void shapeAndFilter (Filter& f, const VoiceChunk& c, const float* noiseValues, const Scratch& w, float* lowPass) const noexcept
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
                    lowPass[j] = f.step (x[lane], w.a1[j], w.a2[j], w.a3[j]);
                else
                    lowPass[j] = f.step (x[lane], fixedA1, fixedA2, fixedA3);
            }
        }
    }

    /** Adds the filtered voice into the mix at its level: twice the
        low-pass times half the velocity is exactly the low-pass times the
        velocity. Four samples at a time, then the rest one by one, so that
        nothing is added after the voice has ended. */
    static void addToMix (const float* lowPass, const float* amp, float velocity, float* mix, int n) noexcept
    {
        using namespace OscillatorMath;
        const auto halfVelocity = 0.5f * velocity;
        size_t i = 0;

        for (; i + 4 <= (size_t) n; i += 4)
            store (mix + i, load (mix + i) + load (lowPass + i) * load (amp + i) * halfVelocity);

        for (; i < (size_t) n; ++i)
            mix[i] += lowPass[i] * amp[i] * halfVelocity;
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

    /** Pitch and phases for the voice's live samples, with the vibrato first when it has one. */
    template <int wave, bool filterInLoop = false>
    void move (SynthVoice& v, int n, Scratch& w, const LoopFilter* loopFilter = nullptr) const noexcept
    {
        const auto steadyPitch = ! s.hasVibrato && v.legatoCoef <= 0.0f && (! s.hasGlide || v.freq == v.targetFreq);

        if (steadyPitch)
        {
            motion<wave, true, filterInLoop> (v, n, w, loopFilter);
        }
        else
        {
            if (s.hasVibrato)
                vibrato (v, n, w);

            motion<wave, false, filterInLoop> (v, n, w, loopFilter);
        }
    }

    /** One voice on its own, up to twice its filtered signal in lowPass. */
    template <int wave>
    void renderVoice (SynthVoice& v, const VoiceChunk& c, const float* noiseValues, Scratch& w, float* lowPass) const noexcept
    {
        const auto n = c.liveSamples;
        Filter f { v.filterState1, v.filterState2 };

        if constexpr (isSineBased (wave))
        {
            move<wave> (v, n, w);

            if (s.filterMoves)
            {
                moveFilter (c, n, w, w.a1.data(), w.a2.data(), w.a3.data());
                shapeAndFilter<wave, true> (f, c, noiseValues, w, lowPass);
            }
            else
            {
                shapeAndFilter<wave, false> (f, c, noiseValues, w, lowPass);
            }
        }
        else
        {
            // The filter's gains come first, from the levels the filter
            // envelope will step through, so that the filter can run in the
            // oscillators' loop.
            if (s.filterMoves)
            {
                auto level = v.filterEnvLevel;

                for (size_t i = 0; i < (size_t) n; ++i)
                {
                    level *= s.filterEnvCoef;
                    w.filterLevel[i] = level;
                }

                moveFilter (c, n, w, w.a1.data(), w.a2.data(), w.a3.data());
            }

            const LoopFilter loopFilter { &f, noiseValues, lowPass, 2.0f * c.a1, 2.0f * c.a2, 2.0f * c.a3 };
            move<wave, true> (v, n, w, &loopFilter);
        }

        v.filterState1 = f.s1;
        v.filterState2 = f.s2;
    }

    /** One voice up to its filter, for filterFour(): its signal with the
        noise, and the filter's gains for each sample when they move. */
    template <int wave>
    void voiceSignal (SynthVoice& v, const VoiceChunk& c, const float* noiseValues, Scratch& w, float* signal, float* const* gains) const noexcept
    {
        using namespace OscillatorMath;
        const auto n = c.liveSamples;
        move<wave> (v, n, w);

        if (s.filterMoves)
            moveFilter (c, n, w, gains[0], gains[1], gains[2]);

        if constexpr (isSineBased (wave))
        {
            for (size_t i = 0; i < (size_t) n; i += 4)
            {
                auto x = shape<wave> (i, w);

                if (noiseValues != nullptr)
                    x += load (noiseValues + i) * s.noiseLevel;

                store (signal + i, x);
            }
        }
        else
        {
            if (noiseValues != nullptr)
                addNoise (n, noiseValues, w);

            std::copy (w.signal.begin(), w.signal.begin() + n, signal);
        }
    }

    /** The low-pass of four voices at once, one in each lane: the very
        steps of Filter on four independent chains, which fill the vector
        unit where one chain alone would wait on each result. */
    struct FourFilters
    {
        OscillatorMath::Float4 s1, s2;

        explicit FourFilters (SynthVoice* const* lanes) noexcept
        {
            for (size_t k = 0; k < 4; ++k)
            {
                s1[k] = lanes[k]->filterState1;
                s2[k] = lanes[k]->filterState2;
            }
        }

        OscillatorMath::Float4 step (OscillatorMath::Float4 x, OscillatorMath::Float4 a1,
                                     OscillatorMath::Float4 a2, OscillatorMath::Float4 a3) noexcept
        {
            const auto t = x - s2;
            const auto twoBandPass = a1 * s1 + a2 * t;
            const auto twoLowPass = (s2 + s2) + a2 * s1 + a3 * t;
            s1 = twoBandPass - s1;
            s2 = twoLowPass - s2;
            return twoLowPass;
        }

        void store (SynthVoice* const* lanes) const noexcept
        {
            for (size_t k = 0; k < 4; ++k)
            {
                lanes[k]->filterState1 = s1[k];
                lanes[k]->filterState2 = s2[k];
            }
        }
    };

    static OscillatorMath::Float4 fixedGains (const VoiceChunk* const* chunks, float VoiceChunk::*gain) noexcept
    {
        return 2.0f * OscillatorMath::Float4 { chunks[0]->*gain, chunks[1]->*gain, chunks[2]->*gain, chunks[3]->*gain };
    }

    /** Replaces the signal of each of four voices, all of them live for
        the n samples, by twice its low-pass, one voice in each lane. */
    template <bool filterMoves>
    static void filterFour (SynthVoice* const* lanes, const VoiceChunk* const* chunks, float* const* signals,
                            const float* const (*gains)[3], int n) noexcept
    {
        using namespace OscillatorMath;

        FourFilters filters (lanes);
        const auto fixedA1 = fixedGains (chunks, &VoiceChunk::a1);
        const auto fixedA2 = fixedGains (chunks, &VoiceChunk::a2);
        const auto fixedA3 = fixedGains (chunks, &VoiceChunk::a3);

        const auto gather = [] (const float* const* sources, size_t offset, Float4* rows)
        {
            for (size_t k = 0; k < 4; ++k)
                rows[k] = load (sources[k] + offset);

            transpose (rows);
        };

        const float* gains1[4] {};
        const float* gains2[4] {};
        const float* gains3[4] {};

        if constexpr (filterMoves)
            for (size_t k = 0; k < 4; ++k)
                gains1[k] = gains[k][0], gains2[k] = gains[k][1], gains3[k] = gains[k][2];

        // n is a multiple of four except in the last chunk of a block.
        for (size_t i = 0; i < (size_t) n; i += 4)
        {
            Float4 x[4];
            gather (signals, i, x);

            if constexpr (filterMoves)
            {
                Float4 a1[4], a2[4], a3[4];
                gather (gains1, i, a1);
                gather (gains2, i, a2);
                gather (gains3, i, a3);

                for (size_t j = 0; j < 4 && i + j < (size_t) n; ++j)
                    x[j] = filters.step (x[j], a1[j], a2[j], a3[j]);
            }
            else
            {
                for (size_t j = 0; j < 4 && i + j < (size_t) n; ++j)
                    x[j] = filters.step (x[j], fixedA1, fixedA2, fixedA3);
            }

            transpose (x);

            for (size_t k = 0; k < 4; ++k)
                store (signals[k] + i, x[k]);
        }

        filters.store (lanes);
    }

    /** Where renderFour() adds its voices at their levels, when they go
        straight into the part's mix: n a multiple of four, and every voice
        the mix takes before them already in it. */
    struct MixInto
    {
        float* mix;
        const float* amps[4];
    };

    /** Four voices at once, one in each lane, from pitch to
        twice their low-pass: every step elementwise the same as renderVoice
        takes for each of them. Samples stay in order within each lane, so
        nothing needs turning round but the noise on the way in and the
        result on the way out. The vibrato and the filter's gains come
        first, each in a short loop of its own; then the oscillators and
        the filter share one. */
    template <int wave, bool hasVibrato, bool filterMoves>
    void renderFour (SynthVoice* const* lanes, const VoiceChunk* const* laneChunks, const float* const* noiseValues,
                     LaneScratch& w, float* const* lowPass, int n, const MixInto* mixInto = nullptr) const noexcept
    {
        using namespace OscillatorMath;
        Double2 phase[2] {}, phase2[2] {}, phase3[2] {}, modPhase[2] {};
        Float4 age {}, freq {}, filterLevel {}, fmLevel {}, keyOctaves {};

        for (size_t k = 0; k < 4; ++k)
        {
            const auto& v = *lanes[k];
            phase[k / 2][k % 2] = v.phase;
            phase2[k / 2][k % 2] = v.phase2;
            phase3[k / 2][k % 2] = v.phase3;
            modPhase[k / 2][k % 2] = v.modPhase;
            age[k] = v.age;
            freq[k] = v.freq;
            filterLevel[k] = v.filterEnvLevel;
            fmLevel[k] = v.fmEnv;
            keyOctaves[k] = laneChunks[k]->keyOctaves;
        }

        const auto count = (size_t) n;
        const auto secondsPerSample = s.secondsPerSample;
        const auto lowest = [] (Float4 x, float ceiling) { return ceiling < x ? Float4 {} + ceiling : x; };

        for (size_t i = 0; i < count; ++i)
        {
            age += secondsPerSample;

            if constexpr (hasVibrato)
                w.increment[i] = age;
        }

        if constexpr (hasVibrato)
        {
            // Ages equal at the start stay equal, step for step, and so do their ratios.
            const auto startAge = lanes[0]->age;

            if (lanes[1]->age == startAge && lanes[2]->age == startAge && lanes[3]->age == startAge)
            {
                if (w.sharedVibratoAge != startAge)
                {
                    for (size_t i = 0; i < count; ++i)
                        w.sharedRatios[i] = w.increment[i][0];

                    vibratoRatios (w.sharedRatios.data(), w.sharedOctaves.data(), count);
                    w.sharedVibratoAge = startAge;
                }

                for (size_t i = 0; i < count; ++i)
                    w.increment[i] = Float4 {} + w.sharedRatios[i];
            }
            else
            {
                vibratoRatios ((float*) w.increment.data(), (float*) w.vibratoOctaves.data(), 4 * count);
            }
        }

        // The filter envelope and the gains it moves come first, so that the
        // filter can run in the oscillators' loop: one voice's filter is a
        // chain of dependent steps, and there the oscillators' arithmetic
        // fills the time each step waits on the one before.
        if constexpr (filterMoves)
        {
            const auto filterEnv = std::clamp (s.filterEnv, -maxCutoffOctaves, maxCutoffOctaves);

            for (size_t i = 0; i < count; ++i)
            {
                filterLevel *= s.filterEnvCoef;
                const auto octaves = keyOctaves + filterLevel * filterEnv;
                const auto hz = clamp (s.cutoff * OscillatorMath::exp2 (octaves), s.minCutoff, s.maxCutoff);
                const auto g = tanOfPiTimes (hz * secondsPerSample);
                const auto a1 = 1.0f / (1.0f + g * (g + s.damping));
                const auto a2 = g * a1;
                w.a1[i] = 2.0f * a1;
                w.a2[i] = 2.0f * a2;
                w.a3[i] = 2.0f * (g * a2);
            }
        }

        // The noise waits in the signal's place, turned round into lanes, for
        // the oscillators to be added to it.
        const auto hasNoise = s.hasNoise;

        if (hasNoise)
        {
            for (size_t i = 0; i < count; i += 4)
            {
                Float4 noiseRows[4];

                for (size_t k = 0; k < 4; ++k)
                    noiseRows[k] = load (noiseValues[k] + i);

                transpose (noiseRows);

                for (size_t j = 0; j < 4; ++j)
                    w.signal[i + j] = noiseRows[j] * s.noiseLevel;
            }
        }

        FourFilters filters (lanes);
        const auto fixedA1 = fixedGains (laneChunks, &VoiceChunk::a1);
        const auto fixedA2 = fixedGains (laneChunks, &VoiceChunk::a2);
        const auto fixedA3 = fixedGains (laneChunks, &VoiceChunk::a3);
        const auto steadyIncrement = lowest (freq * secondsPerSample, maxIncrement);

        // The whole parts of the FM steps at a steady pitch, as motion() takes them.
        Double2 steadyWholes[3][2] {};

        if constexpr (wave == ToneDef::fm && ! hasVibrato)
        {
            const Float4 increments[3] { steadyIncrement, steadyIncrement * s.detuneRatio, lowest (2.0f * steadyIncrement, maxIncrement) };

            for (size_t j = 0; j < 3; ++j)
                for (size_t k = 0; k < 4; ++k)
                    steadyWholes[j][k / 2][k % 2] = std::floor ((double) increments[j][k] * (double) s.fmRatio);
        }

        // The settings the loop reads, in locals: the stores into the
        // scratch could otherwise be taken to change them, and each would
        // be loaded again every sample.
        const auto fmRatio = (double) s.fmRatio;
        const auto fmIndex = s.fmIndex, fmEnvCoef = s.fmEnvCoef, filterEnvCoef = s.filterEnvCoef;
        const auto detuneRatio = s.detuneRatio, octaveUp = s.octaveUp;
        const auto hasDetune = s.hasDetune, hasOctaveUp = s.hasOctaveUp;

        for (size_t i = 0; i < count; ++i)
        {
            const auto increment = hasVibrato ? lowest (w.increment[i] * freq * secondsPerSample, maxIncrement) : steadyIncrement;
            Float4 x;

            if constexpr (wave == ToneDef::organ)
            {
                x = organShape (laneOffsets (phase), laneOffsets (phase2));
                advanceFour (phase, increment);
                advanceFour (phase2, increment / 2.0f);
            }
            else if constexpr (wave == ToneDef::sine)
            {
                x = sineFromMiddle (laneOffsets (phase));
                advanceFour (phase, increment);

                if (hasDetune)
                {
                    const auto detuned = sineFromMiddle (laneOffsets (phase2));
                    advanceFour (phase2, increment * detuneRatio);
                    x = 0.6f * (x + detuned);
                }

                if (hasOctaveUp)
                {
                    const auto octave = sineFromMiddle (laneOffsets (phase3));
                    advanceFour (phase3, lowest (2.0f * increment, maxIncrement));
                    x += octaveUp * octave;
                }
            }
            else if constexpr (wave == ToneDef::fm)
            {
                // The one modulator steps for each carrier in turn, as in motion().
                const auto depth = fmDepth (fmLevel, fmIndex);
                stepModulators<! hasVibrato> (modPhase, increment, steadyWholes[0], fmRatio);
                x = fmCarrier (laneOffsets (phase), laneOffsets (modPhase), depth);
                advanceFour (phase, increment);

                if (hasDetune)
                {
                    const auto detunedIncrement = increment * detuneRatio;
                    stepModulators<! hasVibrato> (modPhase, detunedIncrement, steadyWholes[1], fmRatio);
                    const auto detuned = fmCarrier (laneOffsets (phase2), laneOffsets (modPhase), depth);
                    advanceFour (phase2, detunedIncrement);
                    x = 0.6f * (x + detuned);
                }

                if (hasOctaveUp)
                {
                    const auto octaveIncrement = lowest (2.0f * increment, maxIncrement);
                    stepModulators<! hasVibrato> (modPhase, octaveIncrement, steadyWholes[2], fmRatio);
                    const auto octave = fmCarrier (laneOffsets (phase3), laneOffsets (modPhase), depth);
                    advanceFour (phase3, octaveIncrement);
                    x += octaveUp * octave;
                }
            }
            else
            {
                x = cheapOscillators<wave> (phase, increment);

                if (hasDetune)
                    x = 0.6f * (x + cheapOscillators<wave> (phase2, increment * detuneRatio));

                if (hasOctaveUp)
                    x += octaveUp * cheapOscillators<wave> (phase3, lowest (2.0f * increment, maxIncrement));
            }

            if (hasNoise)
                x = x + w.signal[i];

            if constexpr (filterMoves)
                w.signal[i] = filters.step (x, w.a1[i], w.a2[i], w.a3[i]);
            else
                w.signal[i] = filters.step (x, fixedA1, fixedA2, fixedA3);

            fmLevel *= fmEnvCoef;

            if constexpr (! filterMoves)
                filterLevel *= filterEnvCoef;
        }

        // In groups of four samples, turned round into one run per voice.
        for (size_t i = 0; i < count; i += 4)
        {
            Float4 y[4] { w.signal[i], w.signal[i + 1], w.signal[i + 2], w.signal[i + 3] };
            transpose (y);

            if (mixInto != nullptr)
            {
                // The very sums addToMix() makes, voice by voice.
                auto* const mix = mixInto->mix + i;

                for (size_t k = 0; k < 4; ++k)
                    store (mix, load (mix) + y[k] * load (mixInto->amps[k] + i) * (0.5f * lanes[k]->velocity));
            }
            else
            {
                for (size_t k = 0; k < 4; ++k)
                    store (lowPass[k] + i, y[k]);
            }
        }

        filters.store (lanes);

        for (size_t k = 0; k < 4; ++k)
        {
            auto& v = *lanes[k];
            v.phase = phase[k / 2][k % 2];
            v.phase2 = phase2[k / 2][k % 2];
            v.phase3 = phase3[k / 2][k % 2];
            v.modPhase = modPhase[k / 2][k % 2];
            v.age = age[k];
            v.filterEnvLevel = filterLevel[k] < envelopeFloor ? 0.0f : filterLevel[k];
            v.fmEnv = fmLevel[k] < envelopeFloor ? 0.0f : fmLevel[k];
        }
    }
};

} // namespace QVT
