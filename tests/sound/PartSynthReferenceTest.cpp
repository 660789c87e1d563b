/*
 * Plays one scripted performance on two synths and compares their left channels sample by sample.
 * ReferenceSynth copies the tone that PartSynth reports after loading, so both work from the same
 * settings. Its noteOn picks a SynthVoice and start resets it, voiceSample then moves that voice
 * on by one sample, and render sums the voices and applies gain, sample hold and bit reduction.
 * The two instances run independently, so each event and each block must reach both in the same
 * order.
 */
#include "sound/BuiltInTones.h"
#include "sound/NoiseSource.h"
#include "sound/OscillatorMath.h"
#include "sound/PartSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The synth renders its voices in stages, chunks and vector lanes for speed.
// This renders the same voices the plain way, one sample of one voice after
// another, so that any reordering that changes what comes out shows here.

namespace
{

using QVT::PartSynth;
using QVT::SynthVoice;
using QVT::ToneDef;
namespace Maths = QVT::OscillatorMath;

constexpr double twoPi = 6.283185307179586;

float sineOfCycles (float cycles)
{
    return Maths::sineOfCycles (Maths::Float4 {} + cycles)[0];
}

// Smooths the jump where a phase wraps, over one increment on either side. With dt = 0.01, t =
// 0.005 gives -0.25 and t = 0.995 gives +0.25; at the wrap itself it goes from +1 to -1, so a saw
// that subtracts it passes through 0 there.
double blep (double t, double dt)
{
    if (t < dt)
    {
        const auto u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }

    if (t > 1.0 - dt)
    {
        const auto u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }

    return 0.0;
}

// One subtraction is enough while the increment is below 1, since a phase in [0, 1) then stays
// below 2.
void advance (double& phase, double increment)
{
    phase += increment;

    if (phase >= 1.0)
        phase -= 1.0;
}

/** The straightforward synth: the voice pool, note handling and per-sample
    steps written out in the order the tone model lists them. Pitch uses the
    synth's own 2^x and vibrato sine, whose tiny approximation error would
    otherwise add up over thousands of cycles into a phase difference; the
    oscillators and the filter's tangent use the library's functions. */
struct ReferenceSynth
{
    // The size is fixed at construction. Slot order matters: the test passes an index found in the
    // real synth to retarget.
    std::vector<SynthVoice> voices;
    ToneDef tone;
    double rate = 48000.0;
    bool mono = false;
    uint32_t startCounter = 0;
    // One generator serves the whole pool, so the values a voice gets depend on the order in which
    // voices are rendered.
    QVT::NoiseSource noise;
    float heldSample = 0.0f, holdPhase = 0.0f;

    ReferenceSynth (int numVoices, double sampleRate, bool isMono, const ToneDef& t)
        : voices ((size_t) numVoices), tone (t), rate (sampleRate), mono (isMono)
    {
    }

    // Note 69 is 440 Hz and each tone octave adds 12 notes: note 57 gives 220 Hz at octave 0 and
    // 440 Hz at octave 1.
    float noteHz (int note) const { return 440.0f * std::exp2 ((float) (note + 12 * tone.octave - 69) / 12.0f); }

    // Restarts the envelopes; the caller must have set the frequency already. A negative gate
    // means the note is held until something releases it.
    void start (SynthVoice& v, int note, float velocity, int gate)
    {
        // A voice that is still sounding keeps its phases, filter state and level, so a retrigger
        // climbs from where it is instead of jumping to zero.
        if (! v.active)
        {
            v.phase = v.phase2 = v.phase3 = v.modPhase = 0.0;
            v.ampEnv = v.filterState1 = v.filterState2 = 0.0f;
        }

        v.gateSamples = gate;
        v.stage = 0;
        v.velocity = velocity;
        v.note = note;
        v.filterEnvLevel = 1.0f;
        v.age = 0.0f;
        v.fmEnv = 1.0f;
        v.active = true;
        v.held = gate < 0;
        v.startOrder = ++startCounter;
    }

    void noteOn (int note, float velocity, int gate)
    {
        auto* chosen = &voices.front();

        if (mono)
        {
            chosen->targetFreq = noteHz (note);

            // Glides only from a note that is still sounding. This has to be read before start,
            // which marks the voice active.
            if (! (tone.glide > 0.0f && chosen->active))
                chosen->freq = chosen->targetFreq;
        }
        else
        {
            // Order of choice: a voice already playing this note, a free voice, the
            // longest-running released voice, then the longest-running voice of all. By the third
            // step no voice is free, so stage 2 there means a note still fading.
            const auto pick = [this, note]() -> SynthVoice*
            {
                for (auto& v : voices)
                    if (v.active && v.note == note)
                        return &v;

                for (auto& v : voices)
                    if (! v.active)
                        return &v;

                SynthVoice* oldest = nullptr;

                for (auto& v : voices)
                    if (v.stage == 2 && (oldest == nullptr || v.startOrder < oldest->startOrder))
                        oldest = &v;

                if (oldest == nullptr)
                    for (auto& v : voices)
                        if (oldest == nullptr || v.startOrder < oldest->startOrder)
                            oldest = &v;

                return oldest;
            };

            chosen = pick();
            chosen->freq = chosen->targetFreq = noteHz (note);
        }

        chosen->legatoCoef = 0.0f;
        start (*chosen, note, velocity, gate);
    }

    // Voices stay active and fade in voiceSample. Setting the gate to -1 stops a pending
    // countdown.
    void releaseAll()
    {
        for (auto& v : voices)
            if (v.active)
                v.stage = 2, v.held = false, v.gateSamples = -1;
    }

    // Slides the pitch without calling start, so envelopes and phases carry on. The coefficient
    // covers about 63% of the distance in 25 ms; at 48 kHz that is roughly 0.00083 per sample.
    void retarget (int index, int note)
    {
        auto& v = voices[(size_t) index];
        v.note = note;
        v.targetFreq = noteHz (note);
        v.legatoCoef = 1.0f - std::exp (-1.0f / ((float) rate * 0.025f));
    }

    float osc (SynthVoice& v, double& p, double dt, float fmLevel) const
    {
        double x = 0.0;

        switch (tone.wave)
        {
            case ToneDef::pulse:
            {
                const auto c = (double) tone.pulseWidth;
                // Distance past the falling edge, wrapped into [0, 1): with width 0.25 and p = 0.1
                // it is -0.15, so 0.85.
                auto falling = p - (c - std::floor (c));
                falling = falling < 0.0 ? falling + 1.0 : falling;
                x = (p < c ? 1.0 : -1.0) + blep (p, dt) - blep (falling, dt);
                // Removes the pulse's mean, 2 x width - 1. At width 0.25 the mean is -0.5, so the
                // levels become 1.5 and -0.5.
                x = (double) ((float) x - (2.0f * tone.pulseWidth - 1.0f));
                break;
            }
            case ToneDef::saw:      x = 2.0 * p - 1.0 - blep (p, dt); break;
            case ToneDef::triangle: x = 4.0 * std::abs (p - 0.5) - 1.0; break;
            case ToneDef::sine:     x = std::sin (twoPi * p); break;
            case ToneDef::fm:
            {
                const auto step = dt * (double) tone.fmRatio;
                // The modulator phase belongs to the voice, not the oscillator, so with detune or
                // octaveUp it advances once per osc call and the order of those calls affects the
                // sound.
                v.modPhase += step;
                v.modPhase -= std::floor (v.modPhase);
                const auto depth = (0.67 * (double) fmLevel + 0.33) * (double) tone.fmIndex;
                x = std::sin (twoPi * p + std::sin (twoPi * v.modPhase) * depth);
                break;
            }
            default: break;
        }

        advance (p, dt);
        return (float) x;
    }

    // Moves one voice on by S seconds: pitch, oscillators, noise, gate, envelopes, then filter.
    // The order is part of the result, since a gate that runs out here already releases this same
    // sample.
    float voiceSample (SynthVoice& v, float S)
    {
        v.age += S;

        if (mono && tone.glide > 0.0f)
        {
            v.freq += (1.0f - std::exp (-S / tone.glide)) * (v.targetFreq - v.freq);
        }
        else if (v.legatoCoef > 0.0f)
        {
            v.freq += (v.targetFreq - v.freq) * v.legatoCoef;

            // An exponential approach never quite arrives, so within 0.01 Hz the slide snaps to
            // its target and ends.
            if (std::abs (v.targetFreq - v.freq) < 0.01f)
                v.freq = v.targetFreq, v.legatoCoef = 0.0f;
        }

        auto ratio = 1.0f;

        if (tone.vibDepth > 0.0f && v.age > tone.vibDelay)
        {
            // Vibrato fades in over 0.3 s once the delay has passed; 0.15 s in, it has half its
            // depth.
            const auto fade = std::min ((v.age - tone.vibDelay) * (1.0f / 0.3f), 1.0f);
            ratio = Maths::exp2 (sineOfCycles (v.age * tone.vibRate) * fade * tone.vibDepth / 12.0f);
        }

        // At most 0.45 cycles per sample, 21.6 kHz at 48 kHz, which keeps the pitch below half the
        // sample rate.
        const auto inc = std::min (ratio * v.freq * S, 0.45f);
        const auto fmLevel = v.fmEnv;
        float x;

        if (tone.wave == ToneDef::organ)
        {
            const auto p = v.phase, sub = v.phase2;
            x = (float) (0.5 * (tone.bar16 * std::sin (twoPi * sub) + tone.bar8 * std::sin (twoPi * p)
                                + tone.bar4 * std::sin (2.0 * twoPi * p) + tone.bar223 * std::sin (3.0 * twoPi * p)));
            advance (v.phase, inc);
            // The lower octave needs its own phase: half of v.phase would jump by half a cycle at
            // each wrap.
            advance (v.phase2, (double) (inc / 2.0f));
        }
        else
        {
            x = osc (v, v.phase, inc, fmLevel);

            if (tone.detune != 0.0f)
                x = 0.6f * (x + osc (v, v.phase2, (double) (inc * std::exp2 (tone.detune / 1200.0f)), fmLevel));

            if (tone.octaveUp > 0.0f)
                x += tone.octaveUp * osc (v, v.phase3, std::min (2.0f * inc, 0.45f), fmLevel);
        }

        if (tone.noise > 0.0f)
            x += noise.next() * tone.noise * 3.0f;

        // Zero and negative gates never count down. A gate of 777 makes the 777th sample the first
        // one of the release.
        if (v.gateSamples > 0 && --v.gateSamples == 0)
            v.stage = 2;

        // The voice falls silent on this very sample and skips the filter; start clears the
        // leftover state when the voice is next used.
        const auto ends = [&v] { v.active = false; v.ampEnv = 0.0f; return 0.0f; };

        if (v.stage == 0)
        {
            v.ampEnv += S / std::max (tone.attack, 0.001f);

            if (v.ampEnv >= 1.0f)
                v.ampEnv = 1.0f, v.stage = 1;
        }
        else if (v.stage == 1)
        {
            v.ampEnv = tone.sustain + (v.ampEnv - tone.sustain) * std::exp (-S / std::max (0.4f * tone.decay, 0.005f));

            if (tone.sustain <= 0.0f && v.ampEnv < 0.0002f)
                return ends();
        }
        else
        {
            // From full level, reaching 0.0002 takes about 8.5 time constants, or roughly three
            // times tone.release unless the 5 ms floor applies.
            v.ampEnv *= std::exp (-S / std::max (0.35f * tone.release, 0.005f));

            if (v.ampEnv < 0.0002f)
                return ends();
        }

        v.filterEnvLevel *= std::exp (-S / std::max (tone.filterDecay, 0.005f));
        v.fmEnv *= std::exp (-S / std::max (tone.fmDecay, 0.005f));

        const auto octaves = (float) (v.note - 60) * tone.keyTrack / 12.0f + v.filterEnvLevel * tone.filterEnv;
        // The upper limit keeps the tangent below its pole at half the sample rate.
        const auto fc = std::clamp (tone.cutoff * Maths::exp2 (octaves), 30.0f, 0.42f * (float) rate);
        const auto g = (float) std::tan (3.141592653589793 * (double) fc * (double) S);
        // Resonance 0 gives 2 and the 0.95 limit gives 0.195, so the damping never reaches zero.
        const auto k = 2.0f - 1.9f * std::clamp (tone.resonance, 0.0f, 0.95f);
        const auto a1 = 1.0f / (1.0f + g * (g + k)), a2 = g * a1, a3 = g * a2;
        const auto t = x - v.filterState2;
        // Both outputs must be computed from the old states before either state is overwritten.
        const auto bp = a1 * v.filterState1 + a2 * t;
        const auto lp = v.filterState2 + a2 * v.filterState1 + a3 * t;
        v.filterState1 = 2.0f * bp - v.filterState1;
        v.filterState2 = 2.0f * lp - v.filterState2;
        return lp * v.ampEnv * v.velocity;
    }

    // Adds to the buffer instead of replacing its contents; the hold state carries over between
    // calls.
    void render (float* left, int n)
    {
        const auto S = 1.0f / (float) rate;
        // About 0.99999, not 1. Rounding it would shift a full-scale sample by 1e-5, more than the
        // test's tolerance.
        const auto centreGain = std::cos (3.14159265f / 4.0f) * 1.4142f;
        const auto levels = std::exp2 ((float) (tone.bits - 1)) - 1.0f;

        for (int i = 0; i < n; ++i)
        {
            auto sum = 0.0f;

            for (auto& v : voices)
                if (v.active)
                    sum += voiceSample (v, S);

            auto y = sum * tone.gain * 0.22f;

            if (tone.romRate > 0.0f)
            {
                // A romRate of half the sample rate latches every second sample and repeats it
                // once. This acts on the summed voices, not on each voice.
                holdPhase += tone.romRate / (float) rate;

                if (holdPhase >= 1.0f)
                    holdPhase -= std::floor (holdPhase), heldSample = y;

                y = heldSample;
            }

            // With 8 bits there are 127 steps each side of zero, so 0.5 becomes 64 / 127. At 16
            // bits the sample is neither rounded nor clamped.
            if (tone.bits < 16)
                y = std::round (levels * std::clamp (y, -1.0f, 1.0f)) / levels;

            left[i] += centreGain * y;
        }

        // Tested once per call, not per sample, so block boundaries can influence the output.
        if (std::none_of (voices.begin(), voices.end(), [] (const SynthVoice& v) { return v.active; }))
            heldSample = 0.0f;
    }
};

//==============================================================================
struct ReferenceCase
{
    std::string name;
    ToneDef tone;
    bool mono;
};

class PartSynthAgainstReference : public ::testing::TestWithParam<ReferenceCase>
{
};

/** Chords that overlap, notes that end by themselves mid-block, a steal, a
    retarget and a release of everything, played on both synths in the
    engine's blocks, with events between them. */
TEST_P (PartSynthAgainstReference, RendersWhatThePlainPerSampleLoopRenders)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);

    constexpr double rate = 48000.0;
    constexpr int numVoices = 12;
    constexpr int length = 48000;
    constexpr int blockSize = 512;

    PartSynth synth (numVoices);
    synth.setSampleRate (rate);
    synth.setMono (c.mono);
    synth.loadTone (c.tone);
    ReferenceSynth reference (numVoices, rate, c.mono, synth.getTone());

    const auto events = [&c] (auto& s, int block)
    {
        // The root steps through 45, 50 and 55, changing every 16 blocks. Odd-numbered chord notes
        // have gates such as 3641 samples, which is 7 blocks and 57 samples, so they end inside a
        // block.
        const auto base = 45 + (block / 16) % 3 * 5;

        // Eight notes: while all of them sound, two whole groups of four go
        // straight into the mix; once the gated ones end, the rest do not.
        if (block % 16 == 0)
            for (int k = 0; k < (c.mono ? 1 : 8); ++k)
                s.noteOn (base + 4 * k, 0.6f + 0.07f * (float) k, k % 2 == 0 ? -1 : 3001 + 640 * k);

        if (block % 16 == 7)
            s.noteOn (base + 19, 0.9f, 777);

        if (block % 32 == 11)
            s.releaseAll();
    };

    std::vector<float> left (length), right (length), expected (length);

    for (int block = 0; block * blockSize < length; ++block)
    {
        events (synth, block);
        events (reference, block);

        if (block == 20 && ! c.mono)
        {
            // Block 20 lies in the chord on root 50, whose first note is held, so a voice must be
            // found. Its index is valid for the reference only if both synths filled their slots
            // alike.
            const auto held = synth.findHeldVoice (50);
            ASSERT_GE (held, 0);
            synth.retargetNote (held, 53);
            reference.retarget (held, 53);
        }

        const auto done = (size_t) block * blockSize;
        // The last block is short: 93 full blocks leave 384 samples.
        const auto n = std::min (blockSize, length - (int) done);
        synth.render (left.data() + done, right.data() + done, n, 0.0f);
        reference.render (expected.data() + done, n);
    }

    // The library's sines and tangents differ from the synth's in the last
    // bits. Where that lands a sample on the other side of a step of the
    // bit reduction, it comes out one step away; anything else is a fault.
    const auto levels = std::exp2 ((float) (synth.getTone().bits - 1)) - 1.0f;
    // For 8 bits this is 1 / 127. At 16 bits it is 0, so any difference beyond the tolerance
    // fails.
    const auto oneStep = synth.getTone().bits < 16 ? 1.0f / levels : 0.0f;
    constexpr float tolerance = 2.0e-6f;
    int steppedSamples = 0;
    double energy = 0.0;

    for (size_t i = 0; i < (size_t) length; ++i)
    {
        const auto difference = std::abs (left[i] - expected[i]);
        energy += (double) expected[i] * expected[i];

        if (difference > tolerance)
        {
            ASSERT_LE (difference, oneStep + tolerance) << "sample " << i << ": " << left[i] << " against " << expected[i];
            ++steppedSamples;
        }
    }

    // Two silent outputs would agree perfectly, so the reference must carry some energy.
    EXPECT_GT (energy, 1.0) << "the performance should sound";
    // At most 48 of the 48000 samples may land on a neighbouring step.
    EXPECT_LE (steppedSamples, length / 1000);
}

std::vector<ReferenceCase> referenceCases()
{
    std::vector<ReferenceCase> cases;

    for (const auto& tone : QVT::builtInTones())
        for (const auto mono : { false, true })
            cases.push_back ({ tone.name + (mono ? " mono" : " poly"), tone, mono });

    // Built-in tones leave the glide at 0; a bass line may not.
    auto gliding = QVT::builtInToneAt (QVT::findToneByName ("Pick Bass"));
    // A glide takes effect in mono only, so this case covers the branch that keeps the old
    // frequency and approaches the new one.
    gliding.glide = 0.06f;
    cases.push_back ({ "Pick Bass gliding mono", gliding, true });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthAgainstReference, ::testing::ValuesIn (referenceCases()),
                          [] (const auto& row)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so "Pick Bass mono" becomes "Pick_Bass_mono".
                              auto name = row.param.name;
                              std::replace_if (name.begin(), name.end(), [] (char ch) { return ! std::isalnum ((unsigned char) ch); }, '_');
                              return name;
                          });

} // namespace
