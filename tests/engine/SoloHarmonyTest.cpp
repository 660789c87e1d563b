/*
 * Checks the harmony notes added below a solo melody, first as a pure calculation and then as
 * voices in a running engine. The table tests call computeHarmony directly with a chord, a melody
 * note and a count. The fixture tests send chord and solo keys to the engine, render audio so that
 * it can react, then inspect the solo synth's voices, the holder counts or the samples. Chord keys
 * need rendered time before the chord they form takes effect, so the tests set the chord first.
 */
#include "engine/AccompanimentEngine.h"
#include "sound/AudioAnalysis.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
using QVT::AccompanimentEngine;
using QVT::Chord;

struct HarmonyCase
{
    // Shown through SCOPED_TRACE on failure, because the generated test names carry just the row
    // index.
    const char* name;
    Chord chord;
    int melody;
    // Harmony notes wanted besides the melody, from 0 to 2; the row called "three notes" therefore
    // asks for 2.
    int count;
    // Highest note first, with -1 in each place that finds no note.
    std::array<int32_t, 2> expected;
};

class Harmony : public ::testing::TestWithParam<HarmonyCase> {};

TEST_P (Harmony, AddsTheNearestChordTonesBelowTheMelody)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);
    EXPECT_EQ (AccompanimentEngine::computeHarmony (c.chord, c.melody, c.count), c.expected);
}

// Differs from a default Chord {}, which stands for no chord and yields no harmony at all.
constexpr Chord cMajor { 0, 0, 0 };

// A harmony note lies at least two semitones below the melody. Over C, melody 74 takes 72, exactly
// two down, then 67; melody 73 must pass over 72 and gets 67 and 64. The lambda builds names such
// as case0, since GoogleTest allows no spaces or punctuation in them.
INSTANTIATE_TEST_SUITE_P (Table, Harmony, ::testing::Values (
    HarmonyCase { "E5 over C, three notes", cMajor, 76, 2, { 72, 67 } },
    HarmonyCase { "C5 over C", cMajor, 72, 2, { 67, 64 } },
    HarmonyCase { "D5 over C", cMajor, 74, 2, { 72, 67 } },
    HarmonyCase { "C#5 skips the C a semitone below", cMajor, 73, 2, { 67, 64 } },
    HarmonyCase { "E5 over C, two notes", cMajor, 76, 1, { 72, -1 } },
    HarmonyCase { "power chord: the root has the melody's class, then G repeats", { 0, 18, 0 }, 72, 2, { 67, -1 } },
    HarmonyCase { "the ninth of C9 is no harmony tone", { 0, 16, 0 }, 77, 2, { 72, 70 } },
    HarmonyCase { "melody 2 stops at note 0", cMajor, 2, 2, { 0, -1 } },
    HarmonyCase { "melody 1 finds nothing a whole tone down", cMajor, 1, 2, { -1, -1 } },
    HarmonyCase { "two octaves down at most", { 0, 18, 0 }, 100, 2, { 96, 91 } },
    HarmonyCase { "no chord", Chord {}, 76, 2, { -1, -1 } },
    HarmonyCase { "harmony off", cMajor, 76, 0, { -1, -1 } }),
    [] (const auto& row) { return "case" + std::to_string (row.index); });

//==============================================================================
/** The engine with a sine solo tone and no effects, so that the solo notes can be read at the output. */
struct Solo : public ::testing::Test
{
    static constexpr double rate = 48000.0;

    // Starts from the engine's own parameters and changes just what would blur a measurement. The
    // sine replaces whichever solo tone is selected, and zero vibrato keeps its pitch steady for
    // amplitudeAt.
    Solo()
    {
        engine.prepare (rate, 512);
        params = engine.getParams();
        params.harmony = 1;
        params.memory = false;
        params.reverb = 0.0f;
        params.speaker = false;
        params.echo = false;
        engine.setParams (params);

        QVT::ToneDef sine;
        sine.wave = QVT::ToneDef::sine;
        sine.attack = 0.005f;
        sine.sustain = 1.0f;
        sine.release = 0.05f;
        sine.cutoff = 20000.0f;
        sine.vibDepth = 0.0f;
        custom.soloTones[params.soloTone] = sine;
        engine.setContent (&custom);
    }

    /** The new keys go down before the old ones come up, as a player's
        hand moves: the chord never lapses to none in between. */
    void press (std::initializer_list<int> keys)
    {
        for (const auto k : keys)
            engine.chordKeyDown (k);
        // Covers keys 0 to 59, so a chord key of 60 or above would stay down. Going from 48, 52,
        // 55 to 45, 48, 52 releases 55 and leaves the shared keys alone.
        for (int k = 0; k < 60; ++k)
            if (std::find (keys.begin(), keys.end(), k) == keys.end())
                engine.chordKeyUp (k);
    }

    // Renders 2000 samples, about 42 ms, so that the new chord is recognised before the test goes
    // on.
    void chord (std::initializer_list<int> keys)
    {
        press (keys);
        run (2000);
    }

    /** Renders without allocating; the left channel stays in `left`. */
    void run (int numSamples)
    {
        // The buffers grow but never shrink, so requests up to their initial 48000 samples need no
        // new memory.
        left.resize (std::max (left.size(), (size_t) numSamples));
        right.resize (left.size());
        // Blocks stay within the 512 samples given to prepare: 2000 samples become three blocks of
        // 512 and one of 464.
        for (int done = 0; done < numSamples; done += 512)
            engine.render (left.data() + done, right.data() + done, std::min (512, numSamples - done));
    }

    // Returns a copy, which allocates; allocation checks must go through run or chord instead.
    std::vector<float> render (int numSamples)
    {
        run (numSamples);
        return { left.begin(), left.begin() + numSamples };
    }

    // Leaves out voices in their release stage, so a note counts as gone once let go, even while
    // its tail still sounds.
    int voicesOn (int note)
    {
        auto& synth = engine.getSoloSynth();
        int n = 0;
        for (int i = 0; i < synth.numVoices(); ++i)
            n += (synth.voice (i).active && synth.voice (i).note == note && synth.voice (i).stage != QVT::SynthVoice::releaseStage) ? 1 : 0;
        return n;
    }

    static double hz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    AccompanimentEngine engine;
    QVT::ParamSnapshot params;
    QVT::Overrides custom;
    std::vector<float> left = std::vector<float> (48000), right = std::vector<float> (48000);
};

TEST_F (Solo, ASharedPitchKeepsOneVoiceUntilItsLastHolderLetsGo)
{
    chord ({ 48, 52, 55 });
    engine.soloNoteOn (76, 0.9f); // E5, harmony C5
    engine.soloNoteOn (79, 0.9f); // G5, harmony E5: the pitch the first key plays
    render (512);

    EXPECT_EQ (voicesOn (76), 1);
    // One voice with two holders: the first key's melody and the second key's harmony.
    EXPECT_EQ (engine.getSoundingCount (76), 2);

    engine.soloKeyUp (76);
    render (512);
    EXPECT_EQ (voicesOn (76), 1) << "still G5's harmony";
    EXPECT_EQ (voicesOn (72), 0) << "E5's own harmony went with it";

    engine.soloKeyUp (79);
    render (512);
    EXPECT_EQ (voicesOn (76), 0);
    EXPECT_EQ (voicesOn (79), 0);
}

TEST_F (Solo, AChangedChordSlidesTheHarmonyVoiceWithoutANewAttack)
{
    chord ({ 48, 52, 55 });
    engine.soloNoteOn (76, 0.9f);
    render (4800);
    auto& synth = engine.getSoloSynth();
    const auto voice = synth.findHeldVoice (72);
    // The result is used as a voice index below, so a missing voice has to end the test here.
    ASSERT_GE (voice, 0);
    const auto started = synth.voice (voice).startOrder;

    // A minor keeps C5 as the nearest chord tone a whole tone below E5.
    chord ({ 45, 48, 52 });
    EXPECT_EQ (synth.findHeldVoice (72), voice);

    // G major moves it up to D5: the same voice, gliding.
    press ({ 43, 47, 50 });
    // Uses press rather than chord, so these 30 ms still capture C5 as the level to compare with.
    const auto before = render (1440);   // recognition comes at the end of these
    const auto after = render (24000);

    EXPECT_EQ (synth.findHeldVoice (74), voice);
    EXPECT_EQ (synth.voice (voice).startOrder, started) << "no new attack";
    EXPECT_EQ (engine.getSoundingCount (72), 0);
    EXPECT_EQ (engine.getSoundingCount (74), 1);

    // Measures 100 ms starting 200 ms into the second render, well after the glide.
    const auto window = (size_t) 4800;
    const auto beforeC = QVT::Testing::amplitudeAt (before, hz (72), rate, 0, 1440);
    const auto afterC = QVT::Testing::amplitudeAt (after, hz (72), rate, 9600, window);
    const auto afterD = QVT::Testing::amplitudeAt (after, hz (74), rate, 9600, window);
    EXPECT_GT (afterD, 0.5 * beforeC) << "D5 sounds once the glide is over";
    EXPECT_LT (afterC, 0.1 * afterD) << "and C5 is gone";
    EXPECT_GT (QVT::Testing::rms (after, 0, 480), 0.8 * QVT::Testing::rms (before, 0, 1440)) << "no dip from a release and a new attack";
}

TEST_F (Solo, NoChordDropsTheHarmonyAndKeepsTheMelody)
{
    chord ({ 48, 52, 55 });
    engine.soloNoteOn (76, 0.9f);
    render (512);
    ASSERT_EQ (voicesOn (72), 1);

    // Lifts the keys with no new ones down, unlike press, so the chord does lapse.
    for (const auto k : { 48, 52, 55 })
        engine.chordKeyUp (k);
    render (512);
    EXPECT_EQ (voicesOn (72), 0);
    EXPECT_EQ (voicesOn (76), 1);
}

TEST_F (Solo, ThePedalKeepsReleasedKeysAndAReStrikeStartsThemAgain)
{
    chord ({ 48, 52, 55 });
    engine.setSustain (true);
    engine.soloNoteOn (76, 0.5f);
    engine.soloKeyUp (76);
    render (512);
    EXPECT_TRUE (engine.isSoloNoteSustained (76));
    EXPECT_EQ (voicesOn (76), 1);
    EXPECT_EQ (voicesOn (72), 1);

    // Struck again under the pedal: released first, then the same pitch starts with the new velocity.
    auto& synth = engine.getSoloSynth();
    const auto voice = synth.findHeldVoice (76);
    engine.soloNoteOn (76, 1.0f);
    EXPECT_EQ (synth.findHeldVoice (76), voice) << "the releasing voice is reused";
    EXPECT_EQ (synth.voice (voice).velocity, 1.0f);
    // A count of 2 would mean the pedal's old hold had survived the second strike.
    EXPECT_EQ (engine.getSoundingCount (76), 1);
    EXPECT_EQ (engine.getSoundingCount (72), 1);

    // Pedal up while the key is down: it keeps sounding until the key goes up.
    engine.setSustain (false);
    // No render comes before these checks: key and pedal changes must show in the voices as soon
    // as the call returns.
    EXPECT_EQ (voicesOn (76), 1);
    engine.soloKeyUp (76);
    EXPECT_EQ (voicesOn (76), 0);
    EXPECT_EQ (voicesOn (72), 0);

    // Pedal up after the key: the pedal's release lets go.
    engine.setSustain (true);
    engine.soloNoteOn (79, 0.7f);
    engine.soloKeyUp (79);
    EXPECT_EQ (voicesOn (79), 1);
    engine.setSustain (false);
    EXPECT_EQ (voicesOn (79), 0);
    EXPECT_EQ (voicesOn (76), 0) << "its harmony too";
}

TEST_F (Solo, HarmonyGlidesAllocateNothing)
{
    params.harmony = 2;
    engine.setParams (params);
    chord ({ 48, 52, 55 });

    // Created after the setup, leaving just the playing inside the counted span.
    QVT::Testing::ScopedAllocationCounter allocations;
    for (int bar = 0; bar < 16; ++bar)
    {
        engine.soloNoteOn (72 + bar % 7, 0.8f);
        // The chord alternates while a solo note is held, so both harmony voices have to follow it
        // in mid-note.
        if (bar % 2 == 0)
            chord ({ 43, 47, 50 });
        else
            chord ({ 45, 48, 52 });
        engine.soloKeyUp (72 + bar % 7);
    }
    EXPECT_EQ (allocations.count(), 0u);
}

} // namespace
