/*
 * Checks how sets of held keys turn into chords, first through the recogniser alone and then
 * through a running processor. The table test feeds each key set to the recogniser in four modes
 * and compares the text of the result. The later tests share a fixture that owns the processor, a
 * buffer and a running sample position. Its runTo moves that position forward, places keys as MIDI
 * events in the block they fall in, and leaves the outcome to be read from the display state. The
 * position never goes back, so each call must pass keys at or after the point where the last one
 * stopped.
 */
#include "engine/ChordRecognizer.h"
#include "records/EngineCommand.h"
#include "style/ChordType.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using QVT::Chord;
using QVT::ChordRecognizer;

// 30 ms at 48 kHz: how long recognition waits after a chord key goes down.
constexpr int recognitionSamples = 1440;

// The octave just below the default split point.
constexpr int C = 48, Db = 49, D = 50, Eb = 51, E = 52, F = 53, Gb = 54, G = 55, Ab = 56, A = 57, Bb = 58, B = 59;

//==============================================================================
// What the recogniser reads from a set of keys, in every mode

struct RecognitionCase
{
    const char* keys; // lowest first
    std::vector<int> notes;
    const char* easy;
    const char* fingered;
    const char* fingeredOnBass;
};

// GoogleTest finds this overload through the namespace of the parameter type, so a failing row is
// printed by its keys and not as raw bytes.
void PrintTo (const RecognitionCase& c, std::ostream* os) { *os << c.keys; }

class ChordRecognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P (ChordRecognition, ReadsTheHeldKeysAsTheChordThePlayerMeant)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.keys);

    // With recognition off no key set may give a chord, so that expectation is fixed here and is
    // not a column of the table.
    const std::pair<int, const char*> expectations[] = {
        { QVT::chordModeOff, "---" },
        { QVT::chordModeEasy, c.easy },
        { QVT::chordModeFingered, c.fingered },
        { QVT::chordModeFingeredOnBass, c.fingeredOnBass },
    };

    for (const auto& [mode, expected] : expectations)
    {
        // The trace text is built before the counter exists, because building a string may
        // allocate.
        SCOPED_TRACE ("chord mode " + std::to_string (mode));
        // The chord outlives the counted scope so that the text comparison, which makes a string,
        // can stay outside it.
        Chord chord;
        {
            // It runs on the audio thread.
            QVT::Testing::ScopedAllocationCounter allocations;
            chord = ChordRecognizer::recognize (c.notes, mode);
            EXPECT_EQ (allocations.count(), 0u);
        }

        EXPECT_EQ (QVT::chordText (chord), expected);

        // The text hides a bass of -1 and the type of no chord; the parts read both.
        if (chord.isNone())
            EXPECT_EQ (chord, Chord {});
        else
            EXPECT_TRUE (chord.bass >= 0 && chord.bass < 12) << chord.bass;
    }
}

// In these rows Easy takes its root from the highest valid key and its type from the number of
// different valid keys: one is major, two minor, three a seventh, four or more a minor seventh.
// The row with repeats holds three different valid keys with G on top, hence G7, while octaves
// count as separate keys, so three Cs give C7. Fingered on bass differs from Fingered only by a
// slash and the lowest key, added when that key is not the root.
INSTANTIATE_TEST_SUITE_P (Table, ChordRecognition, ::testing::Values (
    // keys, notes, Easy, Fingered, Fingered on bass
    RecognitionCase { "no keys", {}, "---", "---", "---" },
    RecognitionCase { "C", { C }, "C", "C", "C" },
    RecognitionCase { "C in three octaves", { C - 12, C, C + 12 }, "C7", "C", "C" },
    RecognitionCase { "C E G with repeats and bad numbers", { E, C, G, E, 200, -3, C }, "G7", "C", "C" },
    RecognitionCase { "C E", { C, E }, "Em", "C", "C" },
    RecognitionCase { "C E G", { C, E, G }, "G7", "C", "C" },
    RecognitionCase { "E G C", { E - 12, G - 12, C }, "C7", "C", "C/E" },
    RecognitionCase { "G C E", { G - 12, C, E }, "E7", "C", "C/G" },
    RecognitionCase { "C E G Bb", { C, E, G, Bb }, "Bbm7", "C7", "C7" },
    RecognitionCase { "Bb C E G", { Bb - 12, C, E, G }, "Gm7", "C7", "C7/Bb" },
    RecognitionCase { "A C E G", { A - 12, C, E, G }, "Gm7", "Am7", "Am7" },
    RecognitionCase { "F A C D", { F - 12, A - 12, C, D }, "Dm7", "F6", "F6" },
    RecognitionCase { "E C G B", { E - 12, C, G, B }, "Bm7", "Cmaj7", "Cmaj7/E" },
    RecognitionCase { "G B D F A", { G - 12, B - 12, D, F, A }, "Am7", "G9", "G9" },
    RecognitionCase { "C E G D", { C, E, G, D + 12 }, "Dm7", "Cadd9", "Cadd9" },
    RecognitionCase { "C Eb Gb", { C, Eb, Gb }, "F#7", "Cdim", "Cdim" },
    RecognitionCase { "C G", { C, G }, "Gm", "C5", "C5" },
    RecognitionCase { "G C", { G - 12, C }, "Cm", "C5", "C5/G" },
    RecognitionCase { "C F G", { C, F, G }, "G7", "Csus4", "Csus4" },
    RecognitionCase { "C F, no fifth for a sus4", { C, F }, "Fm", "F5", "F5/C" },
    RecognitionCase { "C D G", { C, D, G }, "G7", "Csus2", "Csus2" },
    RecognitionCase { "C D, no fifth for a sus2", { C, D }, "Dm", "---", "---" },
    RecognitionCase { "D G A", { D, G, A }, "A7", "Dsus4", "Dsus4" },
    RecognitionCase { "G A D", { G - 12, A - 12, D }, "D7", "Gsus2", "Gsus2" },
    RecognitionCase { "C E F# G, one tone unexplained", { C, E, Gb, G }, "Gm7", "C", "C" },
    RecognitionCase { "C Db E G Bb, one tone unexplained", { C, Db, E, G, Bb }, "Bbm7", "C7", "C7" },
    RecognitionCase { "D C E G#, three augmented readings tie", { D - 12, C, E, Ab }, "Abm7", "Caug", "Caug/D" },
    RecognitionCase { "C Db D Eb, a cluster", { C, Db, D, Eb }, "Ebm7", "---", "---" }));

//==============================================================================
// Recognition in the running instrument

/** A processor at 48 kHz driven in small blocks, with keys placed on exact
    samples, so that the moment a chord appears on the display can be seen
    to the sample. */
class ChordRecognitionInProcessor : public ::testing::Test
{
protected:
    static constexpr int blockSamples = 32;

    struct Key
    {
        // Counted from the start of the test, not from the start of a block.
        int sample;
        int note;
        bool isDown = true;
    };

    /** Renders from where the last call stopped up to endSample, running
        afterBlock after every block. */
    template <typename AfterBlock>
    void runTo (int endSample, const std::vector<Key>& keys, AfterBlock&& afterBlock)
    {
        // The last block is cut to end exactly at endSample: from 0, runTo (1447) renders 45
        // blocks of 32 and one of 7.
        while (now < endSample)
        {
            const auto length = std::min (blockSamples, endSample - now);
            juce::MidiBuffer midi;
            // Each block takes the keys in its half-open range, so a key on a boundary is sent
            // once, at offset 0 of the later block. A key at sample 100 lands in the block from 96
            // to 127 at offset 4. A key earlier than now matches no block and is not sent.
            for (const auto& key : keys)
                if (key.sample >= now && key.sample < now + length)
                    midi.addEvent (key.isDown ? juce::MidiMessage::noteOn (1, key.note, (juce::uint8) 100)
                                              : juce::MidiMessage::noteOff (1, key.note),
                                   key.sample - now);

            // The buffer must have the block's exact length, since processBlock takes the number
            // of samples from it. The last argument lets a shorter block reuse the memory already
            // held.
            buffer.setSize (2, length, false, false, true);
            buffer.clear();
            harness.processor.processBlock (buffer, midi);
            // The position moves on before the callback, so afterBlock sees how many samples have
            // been rendered so far.
            now += length;
            afterBlock();
        }
    }

    void runTo (int endSample, const std::vector<Key>& keys = {})
    {
        runTo (endSample, keys, [] {});
    }

    // All the keys share one sample, and the MIDI buffer keeps events at equal times in the order
    // they were added.
    static std::vector<Key> press (int sample, std::initializer_list<int> notes)
    {
        std::vector<Key> keys;
        for (const auto note : notes)
            keys.push_back ({ sample, note });
        return keys;
    }

    static std::vector<Key> release (int sample, std::initializer_list<int> notes)
    {
        std::vector<Key> keys;
        for (const auto note : notes)
            keys.push_back ({ sample, note, false });
        return keys;
    }

    // The three values are loaded one by one. They belong to the same chord because no block is
    // being rendered while they are read.
    std::string displayedChord() const
    {
        const auto& d = harness.processor.getDisplayState();
        return QVT::chordText ({ d.chordRoot.load(), d.chordType.load(), d.chordBass.load() });
    }

    bool isPlaying() const { return harness.processor.getDisplayState().playing.load(); }

    QVT::Testing::ProcessorHarness harness { 48000.0, blockSamples };
    juce::AudioBuffer<float> buffer { 2, blockSamples };
    int now = 0;
};

struct TimingCase
{
    const char* name;
    std::vector<int> keySamples; // for G, E and C, in that order
};

void PrintTo (const TimingCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes from WithParamInterface because the fixture already derives from Test, and
// TestWithParam would bring in a second Test base.
class ChordTiming : public ChordRecognitionInProcessor, public ::testing::WithParamInterface<TimingCase> {};

TEST_P (ChordTiming, TheChordAppearsExactlyThirtyMillisecondsAfterTheLastKey)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);

    // Struck highest first, a Fingered reading of the keys so far would show
    // G, then Em, before the C.
    const int notes[] = { G, E, C };
    std::vector<Key> keys;
    for (size_t i = 0; i < std::size (notes); ++i)
        keys.push_back ({ c.keySamples[i], notes[i] });

    // The wait counts from the last key, so each new key has to restart it.
    const auto recognitionSample = c.keySamples.back() + recognitionSamples;

    // This run stops just before recognitionSample itself is rendered, and the display must stay
    // empty after every block up to there.
    runTo (recognitionSample, keys, [this]
           { ASSERT_EQ (displayedChord(), "---") << "recognised early, after sample " << now; });

    // Rendering the single next sample must be enough to bring up the chord, which pins the delay
    // to the sample.
    runTo (recognitionSample + 1);
    EXPECT_EQ (displayedChord(), "C");
}

// The last row is the tightest: G at 5 would be recognised at 1445, but E arrives at 1444, then C
// at 2883, so the chord is due at 4323.
INSTANTIATE_TEST_SUITE_P (Table, ChordTiming, ::testing::Values (
    TimingCase { "struck together", { 7, 7, 7 } },
    TimingCase { "struck 20 ms apart", { 0, 960, 1920 } },
    TimingCase { "struck 1 sample short of 30 ms apart", { 5, 5 + recognitionSamples - 1, 5 + 2 * (recognitionSamples - 1) } }));

class ChordMemory : public ChordRecognitionInProcessor, public ::testing::WithParamInterface<bool> {};

TEST_P (ChordMemory, DecidesWhetherTheChordOutlivesTheKeys)
{
    const auto memory = GetParam();
    SCOPED_TRACE (memory ? "memory on" : "memory off");
    harness.setParameter ("memory", memory ? 1.0f : 0.0f);

    // Each stage lasts 2000 samples, longer than the 1440 of the recognition wait, so a new
    // reading would have shown by the time of the check.
    runTo (2000, press (0, { C, E, G, Bb }));
    ASSERT_EQ (displayedChord(), "C7");

    // Lifting one key and striking it again is still C7 throughout.
    runTo (4000, release (2000, { E }));
    EXPECT_EQ (displayedChord(), "C7");
    runTo (6000, press (4000, { E }));
    EXPECT_EQ (displayedChord(), "C7");

    // C on its own reads as a plain C in the table above, so a display that still says C7 shows
    // that lifting keys does not start a new reading.
    runTo (8000, release (6000, { E, G, Bb }));
    EXPECT_EQ (displayedChord(), "C7") << "a key is still down";

    // One sample is rendered past the last release: without memory the chord must vanish on that
    // very sample.
    runTo (8001, release (8000, { C }));
    EXPECT_EQ (displayedChord(), memory ? "C7" : "---");

    runTo (8000 + 48000);
    EXPECT_EQ (displayedChord(), memory ? "C7" : "---");
}

INSTANTIATE_TEST_SUITE_P (OnAndOff, ChordMemory, ::testing::Bool());

// No parameter is set here, so the test relies on the default memory setting. With memory off, the
// chord would be gone as soon as all three keys were up.
TEST_F (ChordRecognitionInProcessor, KeysNoChordExplainsLeaveThePreviousChordSounding)
{
    runTo (2000, press (0, { C, E, G }));
    ASSERT_EQ (displayedChord(), "C");

    runTo (2100, release (2000, { C, E, G }));
    runTo (4000, press (2100, { C, Db, D, Eb }));
    EXPECT_EQ (displayedChord(), "C");
}

struct SyncCase
{
    const char* name;
    std::vector<int> notes;
    bool starts;
    const char* chord;
};

void PrintTo (const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncStartOnChord : public ChordRecognitionInProcessor, public ::testing::WithParamInterface<SyncCase> {};

TEST_P (SyncStartOnChord, StartsTheRhythmOnlyWhenAChordIsRecognised)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);

    static constexpr int keySample = 100;
    harness.processor.postCommand (QVT::Command::SyncStart, 0);

    std::vector<Key> keys;
    for (const auto note : c.notes)
        keys.push_back ({ keySample, note });

    // Sync start must wait for the recognised chord and not react to the key itself: keys at 100
    // may start nothing before sample 1540.
    runTo (keySample + recognitionSamples, keys, [this]
           { ASSERT_FALSE (isPlaying()) << "started before the chord, after sample " << now; });

    runTo (keySample + recognitionSamples + 1);
    EXPECT_EQ (isPlaying(), c.starts);

    // A second later the answer must be the same, so a cluster does not start the rhythm late and
    // a started rhythm keeps running.
    runTo (keySample + 48000);
    EXPECT_EQ (isPlaying(), c.starts);
    EXPECT_EQ (displayedChord(), c.chord);
}

// Nothing was recognised before the cluster, so the display stays empty here, unlike in the test
// where an earlier chord is kept.
INSTANTIATE_TEST_SUITE_P (Table, SyncStartOnChord, ::testing::Values (
    SyncCase { "C E G", { C, E, G }, true, "C" },
    SyncCase { "a cluster no chord explains", { C, Db, D, Eb }, false, "---" }));

} // namespace
