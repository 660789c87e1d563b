/*
 * Plays notes through a multi-voice synth part offline and measures the samples for pitch,
 * envelope, filter, quantising, panning and voice allocation. Usually a test takes plainTone,
 * changes the fields under test, builds a synth with makeSynth and queues note calls on a
 * Performance, whose play() renders everything into an Audio. rms, measuredHz and cents then turn
 * stretches of that audio into numbers to compare. Tests that need the voice state between blocks
 * call render() themselves. Because render() adds to its buffers, they must hold zeros, or a known
 * offset, before a measurement means anything.
 */
#include "sound/PartSynth.h"
#include "support/AllocationCounter.h"
#include "support/Pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{

using QVT::PartSynth;
using QVT::ToneDef;

// The reference for noteHz: note 69 gives 440 Hz, and twelve notes lower, 57, gives 220 Hz.
constexpr int a4 = 69;

// Equal temperament, where twelve notes double the frequency: note 60 is 440 x 2^(-9/12), about
// 261.63 Hz.
float noteHz (int note) { return 440.0f * std::pow (2.0f, (float) (note - a4) / 12.0f); }

// Signed distance in hundredths of a semitone, 1200 to the octave and 0 when both are equal. A
// measured 0 Hz gives minus infinity, which fails a nearness check instead of slipping through.
double cents (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

/** A tone that makes its pitch and level easy to read: full sustain, a
    quick attack and a filter far above the note. */
ToneDef plainTone (int wave)
{
    // Fields that are not set below keep the defaults of ToneDef, so a test that depends on one of
    // them has to set it itself.
    ToneDef t;
    t.wave = wave;
    t.attack = 0.001f;
    t.sustain = 1.0f;
    t.cutoff = 12000.0f;
    // Without tracking the cutoff stays at 12 kHz for low and high notes alike.
    t.keyTrack = 0.0f;
    t.resonance = 0.0f;
    return t;
}

// Both channels have the length asked of play(), and index 0 is the first sample rendered. Pitch
// and level measurements read the left one alone.
struct Audio
{
    std::vector<float> left, right;
};

/** Drives a synth the way the engine does: events land between blocks, at
    the sample they are due, and the blocks in between are at most
    blockSize long. */
struct Performance
{
    struct Event
    {
        // Counted from the start of play(). An event at or beyond the number of samples played is
        // never run.
        int atSample;
        // Receives the synth handed to play(), so one Performance can be replayed on several
        // synths.
        std::function<void (PartSynth&)> action;
    };

    std::vector<Event> events;
    float pan = 0.0f;

    // Events may be added in any order, since play() sorts them. Returning the object lets calls
    // be chained.
    Performance& at (int sample, std::function<void (PartSynth&)> action)
    {
        events.push_back ({ sample, std::move (action) });
        return *this;
    }

    // Continues from whatever state the synth is in and leaves it there for later checks. With an
    // event at 100, 1000 samples and blocks of 512, the blocks are 100, 512 and 388 samples long.
    // A blockSize below 1 would never get to the end.
    Audio play (PartSynth& synth, int numSamples, int blockSize = 512) const
    {
        // The vectors start at zero, which matters because render() adds to what it finds.
        Audio audio { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
        // Sorting a copy keeps play() const and the events unchanged for the next replay.
        auto pending = events;
        // The stable sort keeps events for the same sample in the order they were added, so a
        // release followed by a new note is not swapped.
        std::stable_sort (pending.begin(), pending.end(), [] (const Event& a, const Event& b) { return a.atSample < b.atSample; });
        size_t next = 0;

        for (int done = 0; done < numSamples;)
        {
            // Runs all that is due before any more sound is made. Afterwards the next event lies
            // strictly later than done, so the block below is at least one sample long and the
            // loop moves on.
            while (next < pending.size() && pending[next].atSample <= done)
                pending[next++].action (synth);

            auto n = std::min (blockSize, numSamples - done);

            // Ends the block exactly where the next event is due; otherwise its timing would
            // depend on the block size.
            if (next < pending.size())
                n = std::min (n, pending[next].atSample - done);

            synth.render (audio.left.data() + done, audio.right.data() + done, n, pan);
            done += n;
        }

        return audio;
    }
};

// Returned by value, so each caller has voices of its own with no notes played yet. Two synths
// built with the same arguments can be compared sample for sample, as the robustness test does.
PartSynth makeSynth (const ToneDef& tone, double rate, int numVoices = 12, bool mono = false)
{
    PartSynth synth (numVoices);
    synth.setSampleRate (rate);
    synth.setMono (mono);
    synth.loadTone (tone);
    return synth;
}

// Rounds to the nearest sample instead of cutting off: 2 / 1760 s at 48 kHz is 54.5 samples and
// becomes 55.
int samplesAt (double seconds, double rate) { return (int) std::lround (seconds * rate); }

using QVT::Testing::measuredHz;

// Root mean square over begin up to but not including end; the samples 3 and 4 give the square
// root of 12.5, about 3.54. There is no bounds check, so the caller must keep the range inside x.
// An empty range gives 0, as the divisor is held at 1 or more.
double rms (const std::vector<float>& x, int begin, int end)
{
    double sum = 0.0;

    for (auto i = (size_t) begin; i < (size_t) end; ++i)
        sum += (double) x[i] * (double) x[i];

    return std::sqrt (sum / std::max (1, end - begin));
}

// Counts voices that are fading out after a release as well as held ones, because both are active.
int countActive (const PartSynth& synth)
{
    int n = 0;

    for (int i = 0; i < synth.numVoices(); ++i)
        n += synth.voice (i).active ? 1 : 0;

    return n;
}

// A multiset, so that two voices on the same note show up as a count of 2 where a plain set would
// hide the second.
std::multiset<int> soundingNotes (const PartSynth& synth)
{
    std::multiset<int> notes;

    for (int i = 0; i < synth.numVoices(); ++i)
        if (synth.voice (i).active)
            notes.insert (synth.voice (i).note);

    return notes;
}

//==============================================================================
struct PitchCase
{
    const char* name;
    int wave;
    double rate;
    int note;
    // Whole octaves added to the note. Note 57 is 220 Hz, so the row that asks for octave 9 and
    // expects 880 Hz shows that only two octaves are applied.
    int octave;
    // For the top rows this is the oscillator limit and not the pitch of the note: note 127 two
    // octaves up would be about 50175 Hz, but 0.45 x 48000 = 21600 Hz is expected.
    double expectedHz;
};

class PartSynthPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (PartSynthPitch, PlaysTheNoteAtItsFrequency)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);

    auto tone = plainTone (c.wave);
    tone.octave = c.octave;
    auto synth = makeSynth (tone, c.rate);
    // A last argument of -1 leaves the note held until something releases it; a positive one is a
    // gate length in samples.
    const auto audio = Performance().at (0, [&] (PartSynth& s) { s.noteOn (c.note, 1.0f, -1); })
                           .play (synth, samplesAt (1.2, c.rate));

    // Skips the first 0.2 s, so the onset is left out, and measures over one full second. One cent
    // at 440 Hz is about 0.25 Hz. The low-pass weakens the highest rows but cannot shift the pitch
    // of a sine.
    const auto hz = measuredHz (audio.left, samplesAt (0.2, c.rate), samplesAt (1.2, c.rate), c.rate);
    EXPECT_NEAR (cents (hz, c.expectedHz), 0.0, 1.0) << "measured " << hz << " Hz";
}

// The top row would be 50 kHz; the oscillators stop at 0.45 cycles per
// sample instead of folding back down into the audible range.
INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthPitch,
                          ::testing::Values (PitchCase { "sine A4 at 44.1 kHz", ToneDef::sine, 44100.0, a4, 0, 440.0 },
                                             PitchCase { "sine A4 at 48 kHz", ToneDef::sine, 48000.0, a4, 0, 440.0 },
                                             PitchCase { "sine A4 at 96 kHz", ToneDef::sine, 96000.0, a4, 0, 440.0 },
                                             PitchCase { "saw A4 at 44.1 kHz", ToneDef::saw, 44100.0, a4, 0, 440.0 },
                                             PitchCase { "saw A4 at 48 kHz", ToneDef::saw, 48000.0, a4, 0, 440.0 },
                                             PitchCase { "saw A4 at 96 kHz", ToneDef::saw, 96000.0, a4, 0, 440.0 },
                                             PitchCase { "pulse A4 at 44.1 kHz", ToneDef::pulse, 44100.0, a4, 0, 440.0 },
                                             PitchCase { "pulse A4 at 48 kHz", ToneDef::pulse, 48000.0, a4, 0, 440.0 },
                                             PitchCase { "pulse A4 at 96 kHz", ToneDef::pulse, 96000.0, a4, 0, 440.0 },
                                             PitchCase { "octave 1 plays A5", ToneDef::sine, 48000.0, a4, 1, 880.0 },
                                             PitchCase { "octave -2 plays A2", ToneDef::saw, 48000.0, a4, -2, 110.0 },
                                             PitchCase { "octave 9 is held at 2", ToneDef::sine, 48000.0, 57, 9, 880.0 },
                                             PitchCase { "top note at 48 kHz", ToneDef::sine, 48000.0, 127, 2, 0.45 * 48000.0 },
                                             PitchCase { "top note at 96 kHz", ToneDef::sine, 96000.0, 127, 2, 0.45 * 96000.0 }));

//==============================================================================
struct AttackCase
{
    double rate;
    float attackSeconds;
};

class PartSynthAttack : public ::testing::TestWithParam<AttackCase>
{
};

TEST_P (PartSynthAttack, RampsLinearlyToFullLevelInTheAttackTime)
{
    const auto& c = GetParam();
    SCOPED_TRACE (std::to_string (c.rate) + " Hz, attack " + std::to_string (c.attackSeconds));

    auto tone = plainTone (ToneDef::sine);
    tone.attack = c.attackSeconds;
    auto synth = makeSynth (tone, c.rate);
    // For 0.05 s at 48 kHz this is 2400 samples, and the fractions below are taken from it.
    const auto attackSamples = samplesAt (c.attackSeconds, c.rate);
    // Three attack times are played so that the reference level at 2.5 lies well inside the
    // sustained part, where a sustain of 1 keeps it at full level.
    const auto audio = Performance().at (0, [] (PartSynth& s) { s.noteOn (93, 1.0f, -1); })
                           .play (synth, 3 * attackSamples);

    // Four periods of the 1760 Hz note around each instant.
    const auto halfWindow = samplesAt (2.0 / 1760.0, c.rate);
    // The window is symmetrical, so on a straight ramp its level is close to that at the centre.
    // With 2400 attack samples, fraction 0.25 centres on 600 and reads 545 up to 655.
    const auto levelAt = [&] (double fraction)
    {
        const auto centre = (int) (fraction * attackSamples);
        return rms (audio.left, centre - halfWindow, centre + halfWindow);
    };

    // Dividing by the full level removes the gain of the tone and the pan, leaving the envelope
    // alone.
    const auto full = levelAt (2.5);
    EXPECT_NEAR (levelAt (0.25) / full, 0.25, 0.01);
    EXPECT_NEAR (levelAt (0.5) / full, 0.5, 0.01);
    EXPECT_NEAR (levelAt (1.5) / full, 1.0, 0.01);

    // Full when the attack time is up, to within the rounding that adding
    // up thousands of single-precision steps brings.
    auto counted = makeSynth (tone, c.rate);
    // A second synth is needed because the first has already played past its attack, and the stage
    // has to be seen on both sides of the change.
    counted.noteOn (93, 1.0f, -1);
    // Half a percent each way: for 2400 attack samples, about 12 samples before and after the
    // nominal end.
    const auto early = (int) (0.995 * attackSamples), late = (int) (1.005 * attackSamples) + 1;
    std::vector<float> l ((size_t) late), r ((size_t) late);
    counted.render (l.data(), r.data(), early, 0.0f);
    EXPECT_EQ (counted.voice (0).stage, QVT::SynthVoice::attackStage);
    // Writes over the start of the same buffers, which is fine as only the voice state is checked.
    counted.render (l.data(), r.data(), late - early, 0.0f);
    EXPECT_EQ (counted.voice (0).stage, QVT::SynthVoice::decayStage);
    // Can be compared exactly, as a sustain of 1 leaves the decay nowhere to fall to.
    EXPECT_EQ (counted.voice (0).ampEnv, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthAttack,
                          ::testing::Values (AttackCase { 48000.0, 0.05f }, AttackCase { 48000.0, 0.4f },
                                             AttackCase { 44100.0, 0.2f }, AttackCase { 96000.0, 1.0f }));

//==============================================================================
struct ReleaseCase
{
    double rate;
    float releaseSeconds;
};

class PartSynthRelease : public ::testing::TestWithParam<ReleaseCase>
{
};

TEST_P (PartSynthRelease, DecaysWithATimeConstantOfAThirdOfTheReleaseAndThenEnds)
{
    const auto& c = GetParam();
    SCOPED_TRACE (std::to_string (c.rate) + " Hz, release " + std::to_string (c.releaseSeconds));

    auto tone = plainTone (ToneDef::sine);
    tone.release = c.releaseSeconds;
    auto synth = makeSynth (tone, c.rate);
    // Fifty times the 1 ms attack, so the release starts from full level.
    const auto releaseAt = samplesAt (0.05, c.rate);
    // A release of 0.1 s gives a time constant of 0.035 s. Falling to 0.0002 takes ln 5000, about
    // 8.5 of them, or 2.98 release times, which is why 3.2 release times are played.
    const auto tau = 0.35 * c.releaseSeconds;
    const auto audio = Performance()
                           .at (0, [] (PartSynth& s) { s.noteOn (93, 1.0f, -1); })
                           .at (releaseAt, [] (PartSynth& s) { s.releaseNote (93); })
                           .play (synth, releaseAt + samplesAt (3.2 * c.releaseSeconds, c.rate));

    const auto halfWindow = samplesAt (2.0 / 1760.0, c.rate);
    // Times count from the release, not from the start of the note.
    const auto levelAfter = [&] (double seconds)
    {
        const auto centre = releaseAt + samplesAt (seconds, c.rate);
        return rms (audio.left, centre - halfWindow, centre + halfWindow);
    };

    // Both points lie within the release, so the ratio needs no knowledge of the level it started
    // from: one time constant apart gives about 0.368, two apart about 0.135.
    EXPECT_NEAR (levelAfter (1.5 * tau) / levelAfter (0.5 * tau), std::exp (-1.0), 0.01);
    EXPECT_NEAR (levelAfter (2.5 * tau) / levelAfter (0.5 * tau), std::exp (-2.0), 0.01);

    // Below 0.0002 of full level, about 8.5 time constants on, the voice is over.
    EXPECT_GT (levelAfter (8.0 * tau), 0.0);
    // Being too quiet to hear is not enough: the voice must have been given up, and the last
    // sample must be exactly zero.
    EXPECT_TRUE (synth.isSilent());
    EXPECT_EQ (audio.left.back(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthRelease,
                          ::testing::Values (ReleaseCase { 48000.0, 0.1f }, ReleaseCase { 48000.0, 1.0f },
                                             ReleaseCase { 44100.0, 0.3f }, ReleaseCase { 96000.0, 3.0f }));

//==============================================================================
TEST (PartSynth, ZeroSustainEndsTheNoteWhileItIsStillHeld)
{
    constexpr double rate = 48000.0;
    auto tone = plainTone (ToneDef::saw);
    tone.sustain = 0.0f;
    tone.decay = 1.0f; // level e^(-t / 0.4 s): below 0.0002 after about 3.4 s
    auto synth = makeSynth (tone, rate);
    synth.noteOn (60, 1.0f, -1);

    // Blocks of 0.1 s, so the number of blocks serves as a clock.
    std::vector<float> left ((size_t) samplesAt (0.1, rate)), right (left.size());
    int blocks = 0;

    // The limit of 100 blocks, 10 s of sound, keeps a voice that never ends from hanging the test.
    while (! synth.isSilent() && blocks < 100)
    {
        // The note has to end out of its decay; passing through a release would mean that
        // something had let go of it.
        ASSERT_NE (synth.voice (0).stage, QVT::SynthVoice::releaseStage);
        // Without this the blocks would pile up in left, and the last sample could not show that
        // the sound has stopped.
        std::fill (left.begin(), left.end(), 0.0f);
        synth.render (left.data(), right.data(), (int) left.size(), 0.0f);
        ++blocks;
    }

    EXPECT_FALSE (synth.voice (0).active);
    EXPECT_TRUE (synth.voice (0).held) << "nobody released it";
    // 0.4 s x ln 5000 is about 3.41 s, which falls in the 35th block; one block less is also
    // accepted.
    EXPECT_GE (blocks, 34);
    EXPECT_LE (blocks, 35);
    EXPECT_EQ (left.back(), 0.0f);
}

TEST (PartSynth, AGateOfOneReleasesOnTheFirstSample)
{
    constexpr double rate = 48000.0;
    auto tone = plainTone (ToneDef::pulse);
    tone.release = 0.5f;

    // A silent voice has nothing to release and ends at once.
    auto fresh = makeSynth (tone, rate);
    // The attack has not lifted the level above zero when the gate runs out, so all 64 samples
    // must be silent.
    const auto freshAudio = Performance().at (0, [] (PartSynth& s) { s.noteOn (60, 1.0f, 1); }).play (fresh, 64);
    EXPECT_TRUE (fresh.isSilent());
    EXPECT_TRUE (std::all_of (freshAudio.left.begin(), freshAudio.left.end(), [] (float x) { return x == 0.0f; }));

    // A sounding one that a gated note takes over starts its release.
    auto sounding = makeSynth (tone, rate);
    const auto start = samplesAt (0.1, rate);
    // Renders exactly one sample after the gated note arrives, and drops the audio because only
    // the voice state matters.
    Performance()
        .at (0, [] (PartSynth& s) { s.noteOn (60, 1.0f, -1); })
        .at (start, [] (PartSynth& s) { s.noteOn (60, 1.0f, 1); })
        .play (sounding, start + 1);
    EXPECT_EQ (sounding.voice (0).stage, QVT::SynthVoice::releaseStage);
    EXPECT_FALSE (sounding.voice (0).held);
    // One sample of release must already have lowered the level from the full 1.
    EXPECT_LT (sounding.voice (0).ampEnv, 1.0f);
}

//==============================================================================
TEST (PartSynth, ARepeatedNoteReusesItsVoiceWithoutDroppingItsLevel)
{
    constexpr double rate = 48000.0;
    auto tone = plainTone (ToneDef::saw);
    tone.attack = 0.05f; // a restart from silence would take this long to come back
    auto synth = makeSynth (tone, rate);
    const auto again = samplesAt (0.2, rate);
    const auto audio = Performance()
                           .at (0, [] (PartSynth& s) { s.noteOn (60, 1.0f, -1); })
                           .at (again, [] (PartSynth& s) { s.noteOn (60, 1.0f, -1); })
                           .play (synth, again + samplesAt (0.1, rate));

    EXPECT_EQ (countActive (synth), 1);
    // Two periods of note 60, about 367 samples or 7.6 ms. An attack of 50 ms starting from zero
    // would reach only about 0.15 of full level in that time, far short of the 0.95 asked for
    // below.
    const auto window = samplesAt (2.0 / noteHz (60), rate);
    EXPECT_GT (rms (audio.left, again, again + window), 0.95 * rms (audio.left, again - window, again));
}

// Starts with all twelve voices held on notes 48 to 59, lowest first.
class PartSynthStealing : public ::testing::Test
{
protected:
    PartSynthStealing() : synth (makeSynth (plainTone (ToneDef::pulse), 48000.0, 12))
    {
        for (int note = 48; note < 60; ++note)
        {
            synth.noteOn (note, 0.8f, -1);
            // Time passes between the notes, so no two voices have the same age and "oldest" has
            // one answer.
            play (64);
        }
    }

    // Moves the synth on in time and throws the sound away.
    void play (int numSamples)
    {
        std::vector<float> l ((size_t) numSamples), r ((size_t) numSamples);
        synth.render (l.data(), r.data(), numSamples, 0.0f);
    }

    PartSynth synth;
};

TEST_F (PartSynthStealing, TakesTheOldestVoiceWhenAllAreHeld)
{
    synth.noteOn (72, 0.8f, -1);
    // Read without rendering first, so the new note must have taken over its voice within the
    // noteOn call.
    const auto notes = soundingNotes (synth);
    EXPECT_EQ (notes.count (48), 0u) << "the first note started gives way";
    EXPECT_EQ (notes.count (72), 1u);
    EXPECT_EQ (notes.size(), 12u);
}

TEST_F (PartSynthStealing, TakesTheOldestReleasingVoiceBeforeAnyHeldOne)
{
    // Released in an order unlike the one they started in: 55 was let go first, but 50 started
    // first. That tells choosing by start from choosing by release.
    synth.releaseNote (55);
    synth.releaseNote (50);
    synth.releaseNote (53);
    play (64);

    synth.noteOn (72, 0.8f, -1);
    const auto notes = soundingNotes (synth);
    EXPECT_EQ (notes.count (48), 1u) << "the oldest note is still held";
    EXPECT_EQ (notes.count (50), 0u) << "the oldest of the released notes gives way";
    EXPECT_EQ (notes.count (53), 1u);
    EXPECT_EQ (notes.count (55), 1u);
    EXPECT_EQ (notes.count (72), 1u);
}

TEST (PartSynth, MonoJumpsToTheNewPitchWithoutRestartingItsEnvelope)
{
    constexpr double rate = 48000.0;
    auto tone = plainTone (ToneDef::saw);
    tone.attack = 0.05f;
    // Two voices, so the single active one checked below comes from mono mode and not from a lack
    // of voices.
    auto synth = makeSynth (tone, rate, 2, true);
    const auto change = samplesAt (0.3, rate);
    const auto audio = Performance()
                           .at (0, [] (PartSynth& s) { s.noteOn (48, 1.0f, 4 * 48000); })
                           .at (change, [] (PartSynth& s) { s.noteOn (55, 1.0f, 4 * 48000); })
                           .play (synth, change + samplesAt (0.5, rate));

    EXPECT_EQ (countActive (synth), 1);
    EXPECT_NEAR (cents (measuredHz (audio.left, change + 100, change + samplesAt (0.5, rate), rate), noteHz (55)), 0.0, 1.0);

    // Two periods of note 48, about 734 samples or 15 ms, well inside the 50 ms a new attack would
    // need.
    const auto window = samplesAt (2.0 / noteHz (48), rate);
    EXPECT_GT (rms (audio.left, change, change + window), 0.9 * rms (audio.left, change - window, change));
}

struct GlideCase
{
    const char* name;
    bool mono;
    // Goes into the tone. The retarget row has 0 here, so its slide cannot come from the glide
    // time of the tone.
    float glideSeconds;
    // Run at 0.3 s, while note 60 is sounding; it must lead to note 67, which the test measures
    // against.
    std::function<void (PartSynth&)> change;
    float settleSeconds; // by then the pitch has arrived
};

class PartSynthGlide : public ::testing::TestWithParam<GlideCase>
{
};

TEST_P (PartSynthGlide, SlidesToTheNewNoteWithoutANewAttack)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);
    constexpr double rate = 48000.0;

    auto tone = plainTone (ToneDef::sine);
    tone.attack = 0.05f;
    tone.glide = c.glideSeconds;
    auto synth = makeSynth (tone, rate, 16, c.mono);
    const auto change = samplesAt (0.3, rate);
    const auto settled = change + samplesAt (c.settleSeconds, rate);
    const auto audio = Performance()
                           .at (0, [] (PartSynth& s) { s.noteOn (60, 1.0f, -1); })
                           .at (change, c.change)
                           .play (synth, settled + samplesAt (0.3, rate));

    EXPECT_EQ (countActive (synth), 1);
    // The first 10 ms hold about two and a half periods of note 60. The pitch must lie between
    // about 264 and 388 Hz, inside the gap from 261.6 to 392 Hz, which rules out both a jump and
    // no movement.
    const auto early = measuredHz (audio.left, change, change + samplesAt (0.01, rate), rate);
    EXPECT_GT (early, noteHz (60) * 1.01f) << "on its way";
    EXPECT_LT (early, noteHz (67) * 0.99f) << "not there yet";
    EXPECT_NEAR (cents (measuredHz (audio.left, settled, settled + samplesAt (0.3, rate), rate), noteHz (67)), 0.0, 1.0);

    const auto window = samplesAt (4.0 / noteHz (60), rate);
    EXPECT_GT (rms (audio.left, change, change + window), 0.9 * rms (audio.left, change - window, change));
}

INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthGlide,
                          ::testing::Values (GlideCase { "mono glide", true, 0.05f, [] (PartSynth& s) { s.noteOn (67, 1.0f, -1); }, 0.4f },
                                             GlideCase { "harmony retarget", false, 0.0f, [] (PartSynth& s) { s.retargetNote (s.findHeldVoice (60), 67); }, 0.25f }));

// findHeldVoice gives an index for voice(), or -1 when no voice fits. A gated note and a released
// one do not count, even while they still sound.
TEST (PartSynth, FindsOnlyHeldVoicesThatAreNotReleasing)
{
    auto synth = makeSynth (plainTone (ToneDef::saw), 48000.0, 16);
    synth.noteOn (60, 1.0f, -1);
    synth.noteOn (64, 1.0f, 48000);
    synth.noteOn (67, 1.0f, -1);
    synth.releaseNote (67);

    EXPECT_EQ (synth.voice (synth.findHeldVoice (60)).note, 60);
    EXPECT_EQ (synth.findHeldVoice (64), -1) << "gated notes are not held";
    EXPECT_EQ (synth.findHeldVoice (67), -1) << "released";
    EXPECT_EQ (synth.findHeldVoice (72), -1);
}

//==============================================================================
struct FilterCase
{
    const char* name;
    int note;
    int octave;
    float cutoff;
    // At 1 the cutoff follows the note, measured from note 60: note 81 is 21 semitones higher, so
    // 261.626 Hz becomes 880 Hz, the pitch of the note, and the gain is 0.5. With octave 1 on note
    // 69 the sound is at 880 Hz but the cutoff only at 440, giving 0.2.
    float keyTrack;
    float resonance;
    // In octaves at the start of the envelope: 1 lifts a cutoff of 220 Hz to 440 Hz.
    float filterEnv;
    double expectedGain;
};

class PartSynthFilter : public ::testing::TestWithParam<FilterCase>
{
};

// A sine through the low-pass, against the same sine with the filter wide
// open: at the cutoff the gain is 1 / k with k = 2 - 1.9 x resonance, and an
// octave above it, without resonance, 1 / 5.
TEST_P (PartSynthFilter, ShapesASineByCutoffResonanceKeyAndEnvelope)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);
    constexpr double rate = 96000.0;

    // Starts a new synth for each setting, so nothing carries over from the filter of the previous
    // one.
    const auto levelWith = [&c] (float cutoff, float keyTrack, float resonance, float filterEnv)
    {
        auto tone = plainTone (ToneDef::sine);
        tone.octave = c.octave;
        tone.cutoff = cutoff;
        tone.keyTrack = keyTrack;
        tone.resonance = resonance;
        tone.filterEnv = filterEnv;
        tone.filterDecay = 1000.0f; // the envelope barely moves while it is measured
        auto synth = makeSynth (tone, rate);
        const auto audio = Performance().at (0, [&c] (PartSynth& s) { s.noteOn (c.note, 1.0f, -1); })
                               .play (synth, samplesAt (0.3, rate));
        // The first 0.1 s is left out to let the attack and the filter settle.
        return rms (audio.left, samplesAt (0.1, rate), samplesAt (0.3, rate));
    };

    // A cutoff of 1 MHz is far above half the sample rate, so this is the level without audible
    // filtering. The ratio to it leaves only the gain of the filter.
    const auto open = levelWith (1.0e6f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (levelWith (c.cutoff, c.keyTrack, c.resonance, c.filterEnv) / open, c.expectedGain, 0.01 * c.expectedGain);
}

INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthFilter,
                          ::testing::Values (FilterCase { "at the cutoff", a4, 0, 440.0f, 0.0f, 0.0f, 0.0f, 0.5 },
                                             FilterCase { "resonance 0.9", a4, 0, 440.0f, 0.0f, 0.9f, 0.0f, 1.0 / 0.29 },
                                             FilterCase { "resonance held at 0.95", a4, 0, 440.0f, 0.0f, 3.0f, 0.0f, 1.0 / 0.195 },
                                             FilterCase { "full key tracking from middle C", 81, 0, 261.626f, 1.0f, 0.0f, 0.0f, 0.5 },
                                             FilterCase { "tracking ignores the octave field", a4, 1, 261.626f, 1.0f, 0.0f, 0.0f, 0.2 },
                                             FilterCase { "envelope an octave up", a4, 0, 220.0f, 0.0f, 0.0f, 1.0f, 0.5 }));

// Compares two waveforms sample by sample. This works because both play the same note from sample
// 0 and so stay in phase; once the indexes agree, the difference vanishes.
TEST (PartSynth, FmIndexFallsToAThirdWithItsDecay)
{
    constexpr double rate = 48000.0;
    const auto playFm = [] (float index, float decaySeconds)
    {
        auto tone = plainTone (ToneDef::fm);
        tone.fmRatio = 2.0f;
        tone.fmIndex = index;
        tone.fmDecay = decaySeconds;
        auto synth = makeSynth (tone, rate);
        return Performance().at (0, [] (PartSynth& s) { s.noteOn (57, 1.0f, -1); }).play (synth, samplesAt (0.6, rate)).left;
    };

    // Starts at index 3 and should settle at 1. By 0.5 s ten decay times have passed.
    const auto decaying = playFm (3.0f, 0.05f);
    const auto third = playFm (1.0f, 1000.0f); // stays at a third of the decaying one's index

    // Level of the difference relative to the steady sound, over a stretch given in seconds: 0
    // means the two are identical.
    const auto difference = [&] (double from, double to)
    {
        std::vector<float> d (decaying.size());
        std::transform (decaying.begin(), decaying.end(), third.begin(), d.begin(), std::minus<float>());
        return rms (d, samplesAt (from, rate), samplesAt (to, rate)) / rms (third, samplesAt (from, rate), samplesAt (to, rate));
    };

    EXPECT_GT (difference (0.001, 0.01), 0.3) << "bright at the start";
    EXPECT_LT (difference (0.5, 0.6), 0.01) << "settled on a third of the index";
}

//==============================================================================
TEST (PartSynth, FourBitsGiveSevenStepsEachSideAndClip)
{
    auto tone = plainTone (ToneDef::saw);
    tone.bits = 4;
    tone.gain = 8.0f; // drives the part well past full scale
    auto synth = makeSynth (tone, 48000.0);
    const auto audio = Performance().at (0, [] (PartSynth& s) { s.noteOn (48, 1.0f, -1); }).play (synth, 24000);

    // Collects the distinct values once the onset is over. Four bits allow seven steps up, seven
    // down and zero, 15 in all.
    std::set<float> levels (audio.left.begin() + 1000, audio.left.end());
    ASSERT_LE (levels.size(), 15u);

    const auto top = *levels.rbegin();
    // Rules out an eighth step on the negative side, which a plain two's complement range would
    // have.
    EXPECT_EQ (-top, *levels.begin()) << "clipped the same on both sides";

    for (const auto level : levels)
    {
        // Clipping puts the top level at step 7, so scaling by it turns each level into a step
        // number without knowing the output gain. A level of 3/7 of the top gives 3.
        const auto steps = level / top * 7.0f;
        EXPECT_NEAR (steps, std::round (steps), 1.0e-4f) << level;
    }
}

TEST (PartSynth, SixteenBitsAndNoRateChangeNothing)
{
    const auto playWith = [] (int bits, float romRate)
    {
        auto tone = plainTone (ToneDef::saw);
        tone.bits = bits;
        tone.romRate = romRate;
        auto synth = makeSynth (tone, 48000.0);
        return Performance().at (0, [] (PartSynth& s) { s.noteOn (50, 0.9f, -1); }).play (synth, 9600).left;
    };

    // The reference for the exact, whole-vector comparisons that follow.
    const auto plain = playWith (16, 0.0f);

    // A rate reducer at or above the output rate takes every sample.
    EXPECT_EQ (playWith (16, 48000.0f), plain);
    EXPECT_EQ (playWith (16, 96000.0f), plain);

    // Not held: no two neighbours of a moving wave are equal.
    for (size_t i = 1000; i < plain.size(); ++i)
        ASSERT_NE (plain[i], plain[i - 1]) << "at " << i;

    // Not quantised: the samples fall between the steps of a 16-bit grid.
    const auto offGrid = std::count_if (plain.begin() + 1000, plain.end(), [] (float x)
                                        {
                                            // On a 16-bit grid, with 2^15 - 1 steps each side,
                                            // this would be a whole number.
                                            const auto steps = (double) x * 32767.0;
                                            return std::abs (steps - std::round (steps)) > 0.01;
                                        });
    // Some samples land within 0.01 of a step by chance, about 2 in 100 if they are spread evenly,
    // so nine tenths is asked for and not all: 7740 of the 8600.
    EXPECT_GT (offGrid, (long) (plain.size() - 1000) * 9 / 10);
}

TEST (PartSynth, RateReductionHoldsEachValueForTheRatioOfTheRates)
{
    auto tone = plainTone (ToneDef::saw);
    tone.romRate = 8000.0f;
    auto synth = makeSynth (tone, 48000.0);
    // Blocks of 100 are not a multiple of the 6 samples held, so a hold that started afresh at
    // each block would show up as a short run.
    const auto audio = Performance().at (0, [] (PartSynth& s) { s.noteOn (50, 0.9f, -1); }).play (synth, 9600, 100);

    // Lengths of stretches of equal samples. A run is stored when the value changes, so the last
    // one, which may be cut short, is never added.
    std::vector<int> runs;
    size_t start = 0;

    for (size_t i = 1; i < audio.left.size(); ++i)
    {
        if (audio.left[i] != audio.left[i - 1])
        {
            runs.push_back ((int) (i - start));
            start = i;
        }
    }

    // 9600 samples in runs of 6 make about 1600; this keeps the loop below from passing on an
    // almost empty list.
    ASSERT_GT (runs.size(), 1000u);

    // Starts at the second run, as the first also covers the silent beginning of the note.
    for (size_t i = 1; i < runs.size(); ++i)
        ASSERT_EQ (runs[i], 6) << "run " << i;
}

//==============================================================================
struct PanCase
{
    float pan;
};

class PartSynthPan : public ::testing::TestWithParam<PanCase>
{
};

TEST_P (PartSynthPan, KeepsThePowerConstantAndAddsIntoTheBuffers)
{
    const auto pan = GetParam().pan;
    SCOPED_TRACE (pan);

    auto centred = makeSynth (plainTone (ToneDef::saw), 48000.0);
    auto panned = makeSynth (plainTone (ToneDef::saw), 48000.0);
    centred.noteOn (57, 1.0f, -1);
    panned.noteOn (57, 1.0f, -1);

    constexpr int n = 4800;
    // The panned pair starts at +0.25 and -0.25, so a render that overwrote the buffers would give
    // the wrong power once the offsets are taken off.
    std::vector<float> cl (n), cr (n), pl (n, 0.25f), pr (n, -0.25f);
    centred.render (cl.data(), cr.data(), n, 0.0f);
    panned.render (pl.data(), pr.data(), n, pan);

    double centrePower = 0.0, pannedPower = 0.0, leftPower = 0.0, rightPower = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        // Takes the starting offsets back out, leaving what the synth added.
        const auto l = (double) pl[i] - 0.25, r = (double) pr[i] + 0.25;
        centrePower += (double) cl[i] * cl[i] + (double) cr[i] * cr[i];
        pannedPower += l * l + r * r;
        leftPower += l * l;
        rightPower += r * r;
    }

    EXPECT_NEAR (pannedPower / centrePower, 1.0, 1.0e-4);

    // The balance follows a quarter circle from left (-1) to right (+1).
    const auto angle = (pan + 1.0) * std::atan (1.0);
    // At pan 0 the angle is 45 degrees and both sides get 0.707; at 0.12 it is 50.4 degrees,
    // giving about 0.770 right and 0.637 left. Dividing by the total leaves the balance alone.
    EXPECT_NEAR (std::sqrt (rightPower / pannedPower), std::sin (angle), 1.0e-4);
    EXPECT_NEAR (std::sqrt (leftPower / pannedPower), std::cos (angle), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthPan,
                          ::testing::Values (PanCase { -1.0f }, PanCase { -0.15f }, PanCase { 0.0f }, PanCase { 0.12f }, PanCase { 1.0f }));

//==============================================================================
// Every tone value at the ends of its editor range, resonance at its limit
// and cutoffs pushed past both clamps, at every rate and block size.
ToneDef extremeTone (bool high, int wave)
{
    ToneDef t;
    t.wave = wave;
    t.pulseWidth = high ? 0.95f : 0.05f;
    t.detune = high ? 30.0f : 0.0f;
    t.octaveUp = high ? 1.0f : 0.0f;
    t.noise = high ? 0.3f : 0.0f;
    t.octave = high ? 2 : -2;
    t.fmRatio = high ? 8.0f : 0.5f;
    t.fmIndex = high ? 5.0f : 0.0f;
    t.fmDecay = high ? 2.0f : 0.01f;
    t.cutoff = high ? 12000.0f : 50.0f;
    t.resonance = 0.95f;
    t.filterEnv = high ? 4.0f : 0.0f;
    t.filterDecay = high ? 2.0f : 0.01f;
    t.keyTrack = 1.0f;
    t.glide = high ? 0.5f : 0.0f;
    t.bits = high ? 16 : 2;
    // Both are below the lowest output rate tested, so the rate reducer is at work in either case;
    // 48000 / 32000 holds values for 1.5 samples on average, not a whole number.
    t.romRate = high ? 32000.0f : 3000.0f;
    t.gain = high ? 2.0f : 0.2f;
    // The slow end is longer than the 0.3 s performance, so those notes are released part way
    // through their attack.
    t.attack = high ? 0.001f : 2.0f;
    t.decay = high ? 3.0f : 0.01f;
    t.sustain = high ? 1.0f : 0.0f;
    t.release = high ? 3.0f : 0.01f;
    t.bar16 = t.bar8 = t.bar4 = t.bar223 = high ? 1.0f : 0.0f;
    t.vibDelay = high ? 0.0f : 1.5f;
    t.vibRate = high ? 9.0f : 1.0f;
    t.vibDepth = high ? 0.6f : 0.0f;
    return t;
}

struct RobustnessCase
{
    std::string name;
    ToneDef tone;
    bool mono;
    double rate;
    int blockSize;
};

class PartSynthRobustness : public ::testing::TestWithParam<RobustnessCase>
{
};

TEST_P (PartSynthRobustness, StaysFiniteAndSoundsTheSameInAnyBlockSize)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);

    // Held and gated notes from the bottom to the top of the keyboard, a
    // steal, a retarget, releases, and notes that start while others end.
    Performance performance;
    performance.pan = 0.12f;
    const auto at = [&c] (double seconds) { return samplesAt (seconds, c.rate); };
    // With the notes of the next line, 30 to 95 in fives with 60 repeated, this makes sixteen
    // different notes, as many as the synth below has voices.
    performance.at (0, [] (PartSynth& s) { s.noteOn (0, 1.0f, -1); s.noteOn (127, 1.0f, -1); s.noteOn (60, 0.5f, 700); })
        .at (at (0.01), [] (PartSynth& s) { for (int n = 30; n < 100; n += 5) s.noteOn (n, 0.7f, -1); })
        .at (at (0.02), [] (PartSynth& s) { s.retargetNote (s.findHeldVoice (30), 127); s.releaseNote (0); })
        .at (at (0.05), [] (PartSynth& s) { s.noteOn (24, 1.0f, 5); s.releaseAll(); })
        .at (at (0.08), [] (PartSynth& s) { s.noteOn (96, 1.0f, -1); s.noteOn (12, 0.9f, 3000); })
        .at (at (0.2), [] (PartSynth& s) { s.releaseAll(); });
    const auto length = at (0.3);

    auto synth = makeSynth (c.tone, c.rate, 16, c.mono);
    const auto audio = performance.play (synth, length, c.blockSize);

    // Subnormal values are refused along with infinities and NaN, since arithmetic on them can be
    // very slow on some processors.
    for (const auto* channel : { &audio.left, &audio.right })
        for (size_t i = 0; i < channel->size(); ++i)
            ASSERT_TRUE (std::isfinite ((*channel)[i]) && std::fpclassify ((*channel)[i]) != FP_SUBNORMAL)
                << "sample " << i << " is " << (*channel)[i];

    // Plays the same events on a new synth, cut only where events fall. The match must be exact,
    // so nothing may be worked out once per block, and noise has to start from the same state in
    // every new synth.
    auto reference = makeSynth (c.tone, c.rate, 16, c.mono);
    EXPECT_EQ (performance.play (reference, length, length).left, audio.left);
}

// Two extremes, six waves, three rates and five block sizes make 180 cases.
std::vector<RobustnessCase> robustnessCases()
{
    // Indexed by wave number, so the order must match the constants from ToneDef::pulse to
    // ToneDef::fm.
    static const char* const waveNames[] = { "pulse", "saw", "triangle", "sine", "organ", "fm" };
    std::vector<RobustnessCase> cases;

    for (const auto high : { false, true })
        for (int wave = ToneDef::pulse; wave <= ToneDef::fm; ++wave)
            for (const auto rate : { 44100.0, 48000.0, 96000.0 })
                for (const auto blockSize : { 1, 7, 64, 512, 4096 })
                {
                    // Mono is tried with the highest saw settings only, 15 of the cases.
                    const auto mono = high && wave == ToneDef::saw;
                    cases.push_back ({ std::string (high ? "highest " : "lowest ") + waveNames[wave] + (mono ? " mono" : "")
                                           + " at " + std::to_string ((int) rate) + " Hz in blocks of " + std::to_string (blockSize),
                                       extremeTone (high, wave), mono, rate, blockSize });
                }

    return cases;
}

INSTANTIATE_TEST_SUITE_P (PartSynth, PartSynthRobustness, ::testing::ValuesIn (robustnessCases()));

//==============================================================================
TEST (PartSynth, NeitherRenderingNorNoteCallsAllocate)
{
    auto tone = extremeTone (true, ToneDef::fm);
    // Too long for the space that common std::string implementations keep inside the object, so
    // making a fresh copy of the name would be counted.
    tone.name = "A custom tone with a long name";
    // The synth and the buffers are created before the counter, because setting up may allocate.
    PartSynth synth (16);
    synth.setSampleRate (48000.0);
    std::vector<float> left (512), right (512);

    // Counts from here on, so loading a tone is held to the same rule as notes and rendering.
    QVT::Testing::ScopedAllocationCounter counter;

    for (int wave = ToneDef::pulse; wave <= ToneDef::fm; ++wave)
    {
        tone.wave = wave;
        synth.loadTone (tone);

        // Twenty notes for sixteen voices, so taking over voices is covered. Even notes are held;
        // odd ones have gates of 300 samples, which run out inside the 512-sample block.
        for (int n = 40; n < 60; ++n)
            synth.noteOn (n, 0.8f, n % 2 == 0 ? -1 : 300);

        synth.render (left.data(), right.data(), 512, -0.15f);
        synth.retargetNote (synth.findHeldVoice (50), 52);
        synth.releaseNote (52);
        synth.render (left.data(), right.data(), 333, -0.15f);
        synth.releaseAll();
        synth.render (left.data(), right.data(), 512, -0.15f);
        synth.resetVoices();
    }

    EXPECT_EQ (counter.count(), 0u);
}

} // namespace
