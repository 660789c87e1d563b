/*
 * Checks how text patterns of bass and chord symbols become notes, first on a line generator with
 * two synths of its own and then in the whole accompaniment engine. The tests find new notes by
 * start order: they take a synth's highest number before an action and afterwards list the active
 * voices numbered above it, so the snapshot has to come first. Engine tests that play the rhythm
 * hold a chord until it is recognised before they start it. The last tests check which tone each
 * part loads and play every rhythm for range and level.
 */
#include "engine/AccompanimentEngine.h"
#include "engine/LineGenerator.h"
#include "records/EngineCommand.h"
#include "sound/PartSynth.h"
#include "style/StyleLibrary.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
using QVT::Chord;
using QVT::LineGenerator;
using QVT::LinePattern;
using QVT::PartSynth;

constexpr double rate = 48000.0;
constexpr int stepSamples = 6000; // a sixteenth at 120 bpm and 48 kHz

struct Started
{
    int note;
    float velocity;
    int gate;

    // Compares velocities exactly, so the expected values must be the same float constants the
    // generator ends up with.
    bool operator== (const Started&) const = default;
};

std::ostream& operator<< (std::ostream& os, const Started& s)
{
    return os << "{" << s.note << ", " << s.velocity << ", " << s.gate << "}";
}

// Looks at every voice, active or not, so the result is the highest start number still present in
// the synth, or 0 if it has no voices.
uint32_t latestOrder (const PartSynth& synth)
{
    uint32_t latest = 0;
    for (int i = 0; i < synth.numVoices(); ++i)
        latest = std::max (latest, synth.voice (i).startOrder);
    return latest;
}

/** The notes a synth started since the start counter stood at `since`, lowest first. */
std::vector<Started> startedSince (const PartSynth& synth, uint32_t since)
{
    std::vector<Started> notes;
    // Only voices that are still active count, so a note that began and ended, or lost its voice,
    // between the two looks is not reported.
    for (int i = 0; i < synth.numVoices(); ++i)
        if (const auto& v = synth.voice (i); v.active && v.startOrder > since)
            notes.push_back ({ v.note, v.velocity, v.gateSamples });
    // Voices can be taken in any order, so sorting by pitch gives chords a fixed order to compare
    // with.
    std::sort (notes.begin(), notes.end(), [] (const Started& a, const Started& b) { return a.note < b.note; });
    return notes;
}

LinePattern line (const char* text) { return { text }; }

/** The generator on its own two synths, at 120 bpm and 48 kHz. */
struct Lines : public ::testing::Test
{
    Lines()
    {
        bass.setSampleRate (rate);
        bass.setMono (true);
        chords.setSampleRate (rate);
        lines.prepare (rate);
        lines.setTempo (120.0);
    }

    // Returns only what this step started. Notes from earlier steps may still sound, but their
    // start numbers are not above the snapshot.
    std::vector<Started> bassStep (const char* text, int step, const Chord& chord)
    {
        const auto since = latestOrder (bass);
        lines.bassStep (line (text), 0, step, 16, chord);
        return startedSince (bass, since);
    }

    std::vector<Started> chordStep (const char* text, int step, const Chord& chord, int voicing = QVT::voicingFull)
    {
        const auto since = latestOrder (chords);
        lines.chordStep (line (text), 0, step, 16, chord, voicing);
        return startedSince (chords, since);
    }

    std::vector<int> voicing() const
    {
        std::vector<int> notes;
        for (int i = 0; i < lines.getVoicingCount(); ++i)
            notes.push_back (lines.getVoicingNote (i));
        return notes;
    }

    // The synths are declared before the generator because members are built in this order and the
    // generator is constructed from both.
    PartSynth bass { QVT::AccompanimentEngine::bassVoices };
    PartSynth chords { QVT::AccompanimentEngine::chordVoices };
    LineGenerator lines { bass, chords };
};

//==============================================================================
struct BassCase
{
    const char* name;
    Chord chord;
    char symbol;
    const char* previous; // a bass symbol played on C major first, or nullptr
    int expected;
};

class BassPitch : public Lines, public ::testing::WithParamInterface<BassCase> {};

// The generator remembers its last bass note, which the walking symbols u and d start from.
// Playing the previous symbol on C first sets that note, to 36 for R or 43 for 5.
TEST_P (BassPitch, LandsOnTheChordToneInTheBassRegister)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);

    if (c.previous != nullptr)
        bassStep (c.previous, 0, { 0, 0, -1 });

    EXPECT_EQ (lines.bassNote (c.symbol, c.chord), c.expected);
}

// In these tests C and G are whole chords, given as root, type and slash bass, where -1 means no
// slash bass.
constexpr Chord C { 0, 0, -1 };
constexpr Chord G { 7, 0, -1 };

// The rows place the root, or the slash bass, in the octave from 31 to 42: G is 31 and F# is 42.
// Other symbols count from there, so 9 on C is 36 + 14 = 50. Results outside the register move by
// an octave: l on G is 31 + 7 - 12 = 26 and becomes 38, 9 on F# is 56 and becomes 44, while 54 may
// stay. The symbols u and d go to the next scale note above or below, so D follows C.
INSTANTIATE_TEST_SUITE_P (Table, BassPitch, ::testing::Values (
    BassCase { "R on C", C, 'R', nullptr, 36 },
    BassCase { "R on C/E plays the slash bass", { 0, 0, 4 }, 'R', nullptr, 40 },
    BassCase { "B on G/B folds the bass below the root", { 7, 0, 11 }, 'B', nullptr, 35 },
    BassCase { "G root", G, 'R', nullptr, 31 },
    BassCase { "F# root", { 6, 0, -1 }, 'R', nullptr, 42 },
    BassCase { "o on G", G, 'o', nullptr, 43 },
    BassCase { "3 on sus4 is the fourth", { 0, 10, -1 }, '3', nullptr, 41 },
    BassCase { "3 on a power chord is its fifth", { 0, 18, -1 }, '3', nullptr, 43 },
    BassCase { "5 on dim", { 0, 6, -1 }, '5', nullptr, 42 },
    BassCase { "5 on aug", { 0, 8, -1 }, '5', nullptr, 44 },
    BassCase { "7 on a triad is the octave", C, '7', nullptr, 48 },
    BassCase { "7 on 6 is the sixth", { 0, 12, -1 }, '7', nullptr, 45 },
    BassCase { "7 on m6 is the sixth", { 0, 13, -1 }, '7', nullptr, 45 },
    BassCase { "9 on dim is the octave", { 0, 6, -1 }, '9', nullptr, 48 },
    BassCase { "9 on C", C, '9', nullptr, 50 },
    BassCase { "a on C", C, 'a', nullptr, 35 },
    BassCase { "l on C", C, 'l', nullptr, 31 },
    BassCase { "l on G folds up from 26", G, 'l', nullptr, 38 },
    BassCase { "l on G dim folds up from 25", { 7, 6, -1 }, 'l', nullptr, 37 },
    BassCase { "9 on F# folds down from 56", { 6, 0, -1 }, '9', nullptr, 44 },
    BassCase { "o on F# stays at the top", { 6, 0, -1 }, 'o', nullptr, 54 },
    BassCase { "u with no previous note is the root", G, 'u', nullptr, 31 },
    BassCase { "d with no previous note is the root", C, 'd', nullptr, 36 },
    BassCase { "u from C skips C# for D", C, 'u', "R", 38 },
    BassCase { "d from C on C major is B", C, 'd', "R", 35 },
    BassCase { "d from C on C minor skips B for Bb", { 0, 1, -1 }, 'd', "R", 34 },
    BassCase { "u from G on C major is A", C, 'u', "5", 45 },
    BassCase { "unknown symbols play the root", C, 'z', nullptr, 36 }),
    [] (const auto& row) { return "case" + std::to_string (row.index); });

//==============================================================================
struct LengthCase
{
    const char* text;
    int index;
    // An upper limit for a note followed by rests; a tie may run past it.
    int defaultSteps;
    int expectedSamples;
    bool expectedTied;
};

class NoteLengths : public Lines, public ::testing::WithParamInterface<LengthCase> {};

// A note lasts until the next symbol, up to the default number of steps, and sounds for 85 percent
// of that time. Ties add their steps without that limit and sound for 98 percent.
TEST_P (NoteLengths, FollowTheRestsAndTiesAfterTheNote)
{
    const auto& c = GetParam();
    SCOPED_TRACE (std::string (c.text) + " at " + std::to_string (c.index));

    const auto length = lines.noteLength (line (c.text), c.index, c.defaultSteps);
    EXPECT_EQ (length.samples, c.expectedSamples);
    EXPECT_EQ (length.tied, c.expectedTied);
}

// In the first row there is room for four steps, but the default cuts it to three: 18000 * 85 /
// 100 = 15300 samples. In the first tied row the note and its three ties fill four steps, 24000 *
// 98 / 100 = 23520. The factors are multiplied before the division, so the integer arithmetic
// loses nothing.
INSTANTIATE_TEST_SUITE_P (Table, NoteLengths, ::testing::Values (
    LengthCase { "R...", 0, 3, 3 * stepSamples * 85 / 100, false },
    LengthCase { "R.R.R.R.", 0, 3, 2 * stepSamples * 85 / 100, false },
    LengthCase { "R.R.R.R.", 6, 3, 3 * stepSamples * 85 / 100, false }, // the line ends: the full default
    LengthCase { "RRRR", 0, 3, stepSamples * 85 / 100, false },
    LengthCase { "...R", 3, 3, 3 * stepSamples * 85 / 100, false },
    LengthCase { "R---....", 0, 3, 4 * stepSamples * 98 / 100, true },
    LengthCase { "R-R.", 0, 3, 2 * stepSamples * 98 / 100, true },
    LengthCase { "x...x...", 0, 2, 2 * stepSamples * 85 / 100, false },
    LengthCase { "xxxx", 1, 2, stepSamples * 85 / 100, false }));

TEST_F (Lines, BassVelocityMarksTheBeatsAndTheNoteTakesItsLength)
{
    // The next R is two steps away, so the gate is 12000 * 85 / 100 = 10200 samples.
    EXPECT_EQ (bassStep ("R.R.R.R.........", 0, C), (std::vector<Started> { { 36, 0.92f, 10200 } }));
    EXPECT_EQ (bassStep ("R.R.R.R.........", 2, C), (std::vector<Started> { { 36, 0.8f, 10200 } }));
    // An untied note leaves no hold, so a later chord change has nothing to carry over.
    EXPECT_EQ (lines.getBassHold(), 0);

    EXPECT_EQ (bassStep ("5---............", 0, C), (std::vector<Started> { { 43, 0.92f, 23520 } }));
    EXPECT_EQ (lines.getBassHold(), 23520);

    // Rests, ties, the end of the line and no chord play nothing.
    EXPECT_TRUE (bassStep ("R-..", 1, C).empty());
    EXPECT_TRUE (bassStep ("R-..", 2, C).empty());
    EXPECT_TRUE (bassStep ("R-..", 9, C).empty());
    EXPECT_TRUE (bassStep ("R...", 0, Chord {}).empty());
    EXPECT_TRUE (bassStep ("", 0, C).empty());
}

//==============================================================================
TEST_F (Lines, VoicingsFollowEachOtherCloselyFromTheInitialMean)
{
    struct Step
    {
        Chord chord;
        int voicing;
        std::vector<int> expected;
    };

    // The order of the rows matters, since each voicing is chosen relative to the one before. C
    // major comes out as 60 64 67 at first, but as 55 60 64 after the F chord has pulled the hand
    // down. The last row keeps only the top three notes of a D ninth: F#, C and E.
    const std::vector<Step> chain {
        { C, QVT::voicingFull, { 60, 64, 67 } },
        { G, QVT::voicingFull, { 59, 62, 67 } },
        { { 5, 0, -1 }, QVT::voicingFull, { 57, 60, 65 } },
        { C, QVT::voicingFull, { 55, 60, 64 } },
        { { 9, 4, -1 }, QVT::voicingFull, { 55, 57, 60, 64 } },
        { { 2, 16, -1 }, QVT::voicingTop3, { 54, 60, 64 } },
    };

    for (const auto& step : chain)
    {
        lines.buildVoicing (step.voicing, step.chord);
        EXPECT_EQ (voicing(), step.expected) << "root " << step.chord.root << " type " << step.chord.type;
    }
}

// Covers the voicings that do not simply keep all chord tones: power gives root, fifth and octave
// at a fixed place, shell drops the fifth if there is a seventh, and full is limited to four
// notes.
TEST_F (Lines, FixedAndReducedVoicings)
{
    lines.buildVoicing (QVT::voicingFull, C);
    // The mean is what the next voicing is led from. It is taken here to show that the power
    // voicings in between do not change it.
    const auto mean = lines.getVoicingMean();

    lines.buildVoicing (QVT::voicingPower, { 11, 0, -1 });
    EXPECT_EQ (voicing(), (std::vector<int> { 59, 66, 71 }));
    lines.buildVoicing (QVT::voicingPower, C);
    EXPECT_EQ (voicing(), (std::vector<int> { 60, 67, 72 }));
    EXPECT_EQ (lines.getVoicingMean(), mean) << "a power voicing leaves the voice leading where it was";

    lines.buildVoicing (QVT::voicingShell, { 0, 18, -1 });
    EXPECT_EQ (lines.getVoicingCount(), 2) << "root and fifth of a power chord";

    lines.buildVoicing (QVT::voicingShell, { 0, 2, -1 });
    ASSERT_EQ (lines.getVoicingCount(), 3);
    // The voicing may be in any inversion, so the notes are reduced to pitch classes and sorted
    // before they are compared.
    std::vector<int> classes;
    for (const auto n : voicing())
        classes.push_back (n % 12);
    std::sort (classes.begin(), classes.end());
    EXPECT_EQ (classes, (std::vector<int> { 0, 4, 10 })) << "root, third and seventh";

    // A 9 chord keeps at most four notes in FULL: the fifth goes.
    lines.buildVoicing (QVT::voicingFull, { 0, 16, -1 });
    EXPECT_EQ (lines.getVoicingCount(), 4);
    // Over root C the fifth is pitch class 7.
    for (const auto n : voicing())
        EXPECT_NE (n % 12, 7);
}

// Each step builds the voicing before it plays, so the voicing notes read afterwards are those the
// step chose from.
TEST_F (Lines, ChordSymbolsChooseWhichVoicingNotesSound)
{
    const Chord c5 { 0, 18, -1 };

    // "h" on a two-note voicing plays both notes.
    EXPECT_EQ (chordStep ("h...", 0, c5, QVT::voicingShell).size(), 2u);

    // "4" on a three-note voicing wraps round to the bottom note, "2" is the middle.
    const auto four = chordStep ("4...", 0, C);
    ASSERT_EQ (four.size(), 1u);
    // Digits count from 1 and wrap at the size of the voicing: (4 - 1) % 3 = 0 gives the bottom
    // note.
    EXPECT_EQ (four[0].note, lines.getVoicingNote (0));
    const auto two = chordStep ("2...", 0, C);
    ASSERT_EQ (two.size(), 1u);
    EXPECT_EQ (two[0].note, lines.getVoicingNote (1));

    // "h" on three notes plays the top two; "X" accents everything; off the beat is softer.
    chords.releaseAll();
    const auto h = chordStep ("h...", 0, C);
    ASSERT_EQ (h.size(), 2u);
    EXPECT_EQ (h[0].note, lines.getVoicingNote (1));
    EXPECT_EQ (h[1].note, lines.getVoicingNote (2));

    chords.resetVoices();
    for (const auto& s : chordStep ("X...", 0, C))
        EXPECT_EQ (s.velocity, 1.0f);
    chords.resetVoices();
    for (const auto& s : chordStep (".x..", 1, C))
        EXPECT_EQ (s.velocity, 0.74f);
}

TEST_F (Lines, StrumsTakeFreeSlotsTwelveMillisecondsApartAndDropWhatDoesNotFit)
{
    const Chord c7 { 0, 2, -1 };
    // The bottom string starts with the step itself. The others wait in strum slots until advance
    // has counted their delays down.
    const auto now = chordStep ("s...", 0, c7);
    ASSERT_EQ (lines.getVoicingCount(), 4);
    ASSERT_EQ (now.size(), 1u) << "only the lowest string sounds at once";
    EXPECT_EQ (now[0], (Started { lines.getVoicingNote (0), 0.82f, 10200 }));

    for (int k = 1; k < 4; ++k)
    {
        // String 0 needs no slot, so string k waits in slot k - 1.
        const auto& slot = lines.getStrumSlot (k - 1);
        // 12 ms at 48 kHz is 576 samples, so the strings wait 576, 1152 and 1728 samples.
        EXPECT_EQ (slot.delay, 576 * k);
        EXPECT_EQ (slot.note, lines.getVoicingNote (k));
        // The delay is taken off the length, so all the strings stop together 10200 samples after
        // the step.
        EXPECT_EQ (slot.length, 10200 - 576 * k);
        EXPECT_FLOAT_EQ (slot.velocity, 0.82f * 0.95f);
    }

    // Two more strums need six slots; only five are left, so one string is dropped.
    chordStep ("s...", 0, c7);
    // Nothing advances between the strums, so no slot comes free. The first two fill slots 0 to 5,
    // and the third puts strings 1 and 2 in slots 6 and 7 and loses string 3.
    chordStep ("s...", 0, c7);
    for (int i = 0; i < LineGenerator::numStrumSlots; ++i)
        EXPECT_GE (lines.getStrumSlot (i).delay, 0);
    EXPECT_EQ (lines.getStrumSlot (7).note, lines.getVoicingNote (2));
}

TEST_F (Lines, TiedNotesFollowAChordChangeForTheRestOfTheTie)
{
    bassStep ("R---............", 0, C);
    chordStep ("x---............", 0, C);
    // The note and its three ties make four steps, so the hold starts at 23520 samples.
    const auto tie = 4 * stepSamples * 98 / 100;
    ASSERT_EQ (lines.getBassHold(), tie);
    ASSERT_EQ (lines.getChordHold(), tie);

    // Uses up part of the hold, so the replayed notes must get the remaining 22520 samples and not
    // the full length.
    lines.advance (1000);
    // Both snapshots come after the original notes and before the chord change, so only replayed
    // notes count as new.
    const auto bassSince = latestOrder (bass);
    const auto chordSince = latestOrder (chords);
    const Chord f { 5, 0, -1 };
    lines.chordChanged (f, QVT::voicingFull);

    // The root moves from 36 to F at 41. The replayed note has the softer velocity, 0.8 and not
    // 0.92, although the tied note began on a beat.
    EXPECT_EQ (startedSince (bass, bassSince), (std::vector<Started> { { 41, 0.8f, tie - 1000 } }));
    EXPECT_EQ (lines.getLastBassNote(), 41);

    const auto replayed = startedSince (chords, chordSince);
    ASSERT_EQ (replayed.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (replayed[(size_t) k].note, lines.getVoicingNote (k));
        EXPECT_EQ (replayed[(size_t) k].velocity, 0.74f);
        EXPECT_EQ (replayed[(size_t) k].gate, tie - 1000);
        const auto pc = replayed[(size_t) k].note % 12;
        EXPECT_TRUE (pc == 5 || pc == 9 || pc == 0) << "a note of F major";
    }
    for (int i = 0; i < chords.numVoices(); ++i)
    {
        // Voices numbered up to the snapshot belong to the old C chord. They may still be active
        // while they fade, so their stage is checked and not whether they have gone.
        if (const auto& v = chords.voice (i); v.active && v.startOrder <= chordSince)
        {
            EXPECT_EQ (v.stage, QVT::SynthVoice::releaseStage) << "the old chord lets go";
        }
    }

    EXPECT_EQ (lines.getBassHold(), tie - 1000) << "the hold keeps counting from where it was";

    // Once the tie is over, a chord change moves nothing.
    lines.advance (tie);
    // The hold has run out by now, so the change to C must not start a bass note.
    const auto after = latestOrder (bass);
    lines.chordChanged (C, QVT::voicingFull);
    EXPECT_TRUE (startedSince (bass, after).empty());

    // No chord silences both parts.
    lines.chordChanged (Chord {}, QVT::voicingFull);
    // A silenced voice may stay active until its release ends, so an active voice passes as long
    // as it is in the release stage.
    for (const auto* synth : { &bass, &chords })
    {
        for (int i = 0; i < synth->numVoices(); ++i)
        {
            if (synth->voice (i).active)
            {
                EXPECT_EQ (synth->voice (i).stage, QVT::SynthVoice::releaseStage);
            }
        }
    }
}

//==============================================================================
/** The whole engine at 120 bpm with a chord held, rendered one sample at a
    time so that every note start is seen on its own sample. */
struct BandLog : public ::testing::Test
{
    struct Event
    {
        int sample;
        int note;
        float velocity;

        bool operator== (const Event&) const = default;
    };

    // The engine is prepared for the sample rate before it gets its parameters. The other
    // parameters keep their defaults, because the test changes a copy of the current ones.
    BandLog()
    {
        engine.prepare (rate, 512);
        auto params = engine.getParams();
        params.tempo = 120.0;
        params.rhythm = 0;
        params.chordMode = 2; // fingered
        engine.setParams (params);
    }

    void holdChord (std::initializer_list<int> keys)
    {
        for (const auto k : keys)
            engine.chordKeyDown (k);
        // Recognition waits 1440 samples after the last key, so 2000 samples are enough for the
        // chord to be in place. Nothing is logged, and positions in later logs count from the
        // start of their own render call.
        render (2000, nullptr, nullptr);
    }

    /** With `grid` above 0, only the few samples around each multiple of it
        are rendered one at a time and the rest in blocks: a note starting
        inside a block is logged at the block's first sample, so it can only
        match an expected position if it starts on the grid. */
    void render (int numSamples, std::vector<Event>* bassLog, std::vector<Event>* chordLog, int grid = 0)
    {
        constexpr int window = 2;
        std::array<float, 512> l {}, r {};
        for (int i = 0, n = 1; i < numSamples; i += n)
        {
            n = 1;
            // With a grid of 6000, samples 0 and 1 are rendered singly, then 11 blocks of 512 and
            // one of 364 lead up to 5998, and 5998 and 5999 are single again. Each block ends
            // before the next window and never runs past numSamples.
            if (grid > 0 && i % grid >= window && i % grid < grid - window)
                n = std::min ({ (int) l.size(), grid - window - i % grid, numSamples - i });

            // The snapshots are taken anew for each piece rendered, so a note is logged once, at
            // the position of the piece it started in.
            const auto bassSince = latestOrder (engine.getBassSynth());
            const auto chordSince = latestOrder (engine.getChordSynth());
            engine.render (l.data(), r.data(), n);

            if (bassLog != nullptr)
                for (const auto& s : startedSince (engine.getBassSynth(), bassSince))
                    bassLog->push_back ({ i, s.note, s.velocity });
            if (chordLog != nullptr)
                for (const auto& s : startedSince (engine.getChordSynth(), chordSince))
                    chordLog->push_back ({ i, s.note, s.velocity });
        }
    }

    QVT::AccompanimentEngine engine;
};

std::ostream& operator<< (std::ostream& os, const BandLog::Event& e)
{
    return os << "{" << e.sample << ", " << e.note << ", " << e.velocity << "}";
}

TEST_F (BandLog, EightBeatOnCMajorPlaysItsBassAndChordsOnTheirSamples)
{
    holdChord ({ 48, 52, 55 });
    engine.handleCommand (QVT::Command::StartStop, 0);

    std::vector<Event> bassLog, chordLog;
    // Two bars of 16 steps are 192000 samples. The grid equals the step length, so every step
    // boundary is rendered one sample at a time.
    render (2 * 16 * stepSamples, &bassLog, &chordLog, stepSamples);

    // "R... .... R.R. ...." and ".... x... .... x...", bar after bar.
    std::vector<Event> expectedBass, expectedChords;
    for (int bar = 0; bar < 2; ++bar)
    {
        const auto b = bar * 16 * stepSamples;
        expectedBass.push_back ({ b, 36, 0.92f });
        expectedBass.push_back ({ b + 8 * stepSamples, 36, 0.92f });
        // Step 10 lies between two beats, so it gets the softer velocity.
        expectedBass.push_back ({ b + 10 * stepSamples, 36, 0.8f });

        for (const auto step : { 4, 12 })
            for (const auto note : { 60, 64, 67 })
                expectedChords.push_back ({ b + step * stepSamples, note, 0.82f });
    }

    EXPECT_EQ (bassLog, expectedBass);
    EXPECT_EQ (chordLog, expectedChords);
}

TEST_F (BandLog, StrumStringsStartTwelveMillisecondsApartInTheOutput)
{
    QVT::Overrides custom;
    // The entry is filed under a key made from rhythm 0 and pattern 0, the rhythm's own part,
    // which is what the fixture plays.
    auto& part = custom.chordParts[QVT::StyleLibrary::lineKey (0, 0)];
    part.lines[0] = line ("s...............");
    part.edited[0] = true;
    engine.setContent (&custom);

    holdChord ({ 48, 52, 55, 58 }); // C7: four strings
    engine.handleCommand (QVT::Command::StartStop, 0);

    std::vector<Event> chordLog;
    // The last of the four strings starts at 3 * 576 = 1728, so 3000 samples contain the whole
    // strum and no second one.
    render (3000, nullptr, &chordLog);

    ASSERT_EQ (chordLog.size(), 4u);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (chordLog[(size_t) k].sample, 576 * k);
        EXPECT_FLOAT_EQ (chordLog[(size_t) k].velocity, k == 0 ? 0.82f : 0.82f * 0.95f);
    }
    EXPECT_TRUE (std::is_sorted (chordLog.begin(), chordLog.end(), [] (const Event& a, const Event& b) { return a.note < b.note; }))
        << "low to high";
}

TEST_F (BandLog, ChordsChangingEveryBeatAllocateNothing)
{
    // The first chord is recognised before counting starts, and the vectors and parameters are set
    // up before the counter too. Only key changes and rendering are counted.
    holdChord ({ 48, 52, 55 });
    engine.handleCommand (QVT::Command::StartStop, 0);

    const std::vector<std::vector<int>> progression { { 48, 52, 55 }, { 45, 48, 52, 55 }, { 41, 45, 48 }, { 43, 47, 50, 53 } };
    std::vector<float> left (512), right (512);

    auto params = engine.getParams();
    params.tempo = 300.0;
    engine.setParams (params);

    QVT::Testing::ScopedAllocationCounter allocations;
    for (int beat = 0; beat < 16; ++beat)
    {
        // The chord before this one in the cycle. In beat 0 that is the last chord, whose keys are
        // not down, while the first chord is still held from the start.
        const auto& previous = progression[(size_t) (beat + 3) % 4];
        for (const auto k : previous)
            engine.chordKeyUp (k);
        for (const auto k : progression[(size_t) beat % 4])
            engine.chordKeyDown (k);

        // A beat at 300 bpm is 9600 samples and 19 blocks are 9728. Each chord is thus held well
        // beyond the recognition wait and takes effect before the next.
        for (int block = 0; block < 19; ++block) // about a beat at 300 bpm
            engine.render (left.data(), right.data(), 512);
    }
    EXPECT_EQ (allocations.count(), 0);
}

} // namespace

namespace
{
TEST (PartTones, FollowThePatternTheRhythmAndTheCustomTones)
{
    QVT::AccompanimentEngine engine;
    auto params = engine.getParams();
    // Both references are bound once and read again after every change, so they follow the tone
    // each synth has loaded at that moment.
    const auto& bassTone = engine.getBassSynth().getTone();
    const auto& chordTone = engine.getChordSynth().getTone();

    // The rhythm's own parts while the patterns are "Auto".
    params.rhythm = 0;
    engine.setParams (params);
    EXPECT_EQ (bassTone.name, "Pick Bass");
    EXPECT_EQ (chordTone.name, "Cheap Piano");

    // Only the rhythm changes here. The pattern value alone cannot tell the engine that another
    // tone is due, since 0 means a different part for each rhythm.
    params.rhythm = 1;
    engine.setParams (params);
    EXPECT_EQ (bassTone.name, "Synth Bass") << "another rhythm reloads although the pattern value stayed 0";
    EXPECT_EQ (chordTone.name, "E.Piano");

    // "Root" and "Boogie" name the same tone; only the second has a custom one.
    QVT::Overrides custom;
    QVT::ToneDef mine;
    mine.name = "Mine";
    // Custom bass tones are stored by pattern number, while this chord tone is stored under a key
    // made from pattern 0 and rhythm 1.
    custom.bassTones[5] = mine;
    custom.chordTones[QVT::StyleLibrary::partKey (0, 1)] = mine;
    engine.setContent (&custom);
    EXPECT_EQ (chordTone.name, "Mine") << "a custom tone under the rhythm's key wins over its own";

    params.bassPattern = 1;
    engine.setParams (params);
    EXPECT_EQ (bassTone.name, "Pick Bass");
    params.bassPattern = 5;
    engine.setParams (params);
    EXPECT_EQ (bassTone.name, "Mine") << "a pattern change reloads even when the built-in name is the same";

    // Going back to pattern 0 must restore the tone of rhythm 1, although pattern 5 had just
    // loaded a custom one.
    params.bassPattern = 0;
    params.soloTone = 3;
    engine.setParams (params);
    EXPECT_EQ (bassTone.name, "Synth Bass");
    EXPECT_EQ (engine.getSoloSynth().getTone().name, "Clarinet");
}
} // namespace

namespace
{
struct BandCase
{
    int rhythm;
    int pattern; // the bass and the chord pattern; 0 for the rhythm's own parts
};

class EveryRhythmAndPattern : public ::testing::TestWithParam<BandCase> {};

// Plays two bars with a D minor seventh held. Chord notes must be D, F, A or C between 48 and 82.
// Bass notes are checked only for their register, 28 to 55, because walking and approach symbols
// may leave the chord.
TEST_P (EveryRhythmAndPattern, PlaysBassAndChordsOnTheHeldChordInRange)
{
    const auto c = GetParam();
    SCOPED_TRACE ("rhythm " + std::to_string (c.rhythm) + " pattern " + std::to_string (c.pattern));

    QVT::AccompanimentEngine engine;
    auto params = engine.getParams();
    params.rhythm = c.rhythm;
    params.bassPattern = c.pattern;
    params.chordPattern = c.pattern;
    params.tempo = 300.0;
    engine.setParams (params);

    // D minor seventh: every bass note must be one of its tones or a passing
    // note inside the bass register.
    for (const auto k : { 50, 53, 57, 48 })
        engine.chordKeyDown (k);
    std::vector<float> left (512), right (512);
    // Five blocks are 2560 samples, more than the recognition wait, so the chord is known before
    // the rhythm starts.
    for (int i = 0; i < 5; ++i)
        engine.render (left.data(), right.data(), 512);
    engine.handleCommand (QVT::Command::StartStop, 0);

    int bassNotes = 0, chordNotes = 0;
    auto& bassSynth = engine.getBassSynth();
    auto& chordSynth = engine.getChordSynth();
    // A beat at 300 bpm is 9600 samples. Rhythm 14 has 12 steps, or three beats, so its bar is
    // 28800 samples and the others are 38400.
    const auto barSamples = (int) (48000.0 * 60.0 / 300.0 * (c.rhythm == 14 ? 3 : 4));
    for (int done = 0; done < 2 * barSamples; done += 512)
    {
        // A sixteenth lasts 2400 samples here, so a block of 512 holds at most one step and a new
        // note has little chance to be replaced before it is seen.
        const auto bassSince = latestOrder (bassSynth), chordSince = latestOrder (chordSynth);
        engine.render (left.data(), right.data(), 512);
        for (const auto& s : startedSince (bassSynth, bassSince))
        {
            ++bassNotes;
            EXPECT_GE (s.note, 28);
            EXPECT_LE (s.note, 55);
        }
        for (const auto& s : startedSince (chordSynth, chordSince))
        {
            ++chordNotes;
            const auto pc = s.note % 12;
            EXPECT_TRUE (pc == 2 || pc == 5 || pc == 9 || pc == 0) << "note " << s.note << " is in Dm7";
            EXPECT_GE (s.note, 48);
            EXPECT_LE (s.note, 82);
        }
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::abs (left[i]) <= 1.0f);
    }

    // The range checks say nothing about a part that stays silent, so each part must have played
    // at least once.
    EXPECT_GT (bassNotes, 0);
    EXPECT_GT (chordNotes, 0);
}

std::vector<BandCase> bandCases()
{
    std::vector<BandCase> cases;
    for (int r = 0; r < QVT::StyleLibrary::numRhythms; ++r)
        cases.push_back ({ r, 0 });
    // Trying every pattern with every rhythm would multiply the cases, so the patterns run on one
    // rhythm of each bar length. They start at 1 because pattern 0 is covered by the loop above.
    for (const int r : { 0, 14 }) // a 16-step and the 12-step rhythm
        for (int p = 1; p < QVT::StyleLibrary::numPatterns; ++p)
            cases.push_back ({ r, p });
    return cases;
}

// Rhythm and pattern together make each name unique, as GoogleTest requires, and use only letters
// and digits.
INSTANTIATE_TEST_SUITE_P (Table, EveryRhythmAndPattern, ::testing::ValuesIn (bandCases()),
                          [] (const auto& row) { return "rhythm" + std::to_string (row.param.rhythm) + "pattern" + std::to_string (row.param.pattern); });
} // namespace
