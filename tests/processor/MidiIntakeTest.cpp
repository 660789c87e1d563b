/*
 * Checks how incoming MIDI turns into held chord keys, held or sustained solo notes and sounding
 * voices. The table test asks the static routing rule directly; the fixture tests push blocks
 * through a whole processor and then query its engine. Each send is one processed block, so held
 * keys and the pedal carry over from one send to the next within a test, while each test starts
 * with a fresh harness.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using QVT::Testing::ProcessorHarness;

// The rows of the table below fill these fields by position, so a change in their order must be
// made there too.
struct RouteCase
{
    int chordMode;
    int split;
    bool looperLooping;
    int note;
    bool isChordKey;
};

class NoteRouting : public ::testing::TestWithParam<RouteCase> {};

// Three conditions must hold together: a chord mode that is not off, a note strictly below the
// split, and no loop playing. The snapshot's other fields keep their defaults.
TEST_P (NoteRouting, ChordKeyOnlyBelowSplitWithRecognitionAndNoLoopPlayback)
{
    const auto& c = GetParam();
    QVT::ParamSnapshot params;
    params.chordMode = c.chordMode;
    params.split = c.split;
    EXPECT_EQ (QVT::QuorviToneProcessor::isChordKey (params, c.looperLooping, c.note), c.isChordKey);
}

// The rows sit on the edges. With the split at 60, note 59 is a chord key and 60 is not; note 83
// under a split of 84 stays out because the mode is off, and note 40 under 60 does once the looper
// is looping.
INSTANTIATE_TEST_SUITE_P (Table, NoteRouting, ::testing::Values (
    RouteCase { QVT::chordModeOff, 60, false, 40, false },
    RouteCase { QVT::chordModeOff, 84, false, 83, false },
    RouteCase { QVT::chordModeEasy, 60, false, 59, true },
    RouteCase { QVT::chordModeFingered, 60, false, 60, false },
    RouteCase { QVT::chordModeFingeredOnBass, 36, false, 35, true },
    RouteCase { QVT::chordModeFingered, 60, true, 40, false },
    RouteCase { QVT::chordModeEasy, 60, true, 70, false }));

/** Sends one block of raw MIDI through the processor. */
class MidiIntake : public ::testing::Test
{
protected:
    // Puts the messages ten samples apart, the first at sample 10, so they are met in the order
    // given. The tests count on a block of 512 samples, which has room for 51 of them (the last at
    // 510).
    void send (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& m : messages)
            midi.addEvent (m, position += 10);
        harness.process (midi);
    }

    // With a velocity of 0 this is still a note-on status byte, which JUCE reports as a note-off.
    static juce::MidiMessage on (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    static juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }
    static juce::MidiMessage cc (int controller, int value) { return juce::MidiMessage::controllerEvent (1, controller, value); }

    QVT::AccompanimentEngine& engine() { return harness.engine(); }

    ProcessorHarness harness;
};

TEST_F (MidiIntake, ChordModeOffSendsEveryKeyToTheSolo)
{
    // With the defaults (split 60, recognition on) keys 36 and 59 would be chord keys, so the mode
    // alone sends them to the solo.
    harness.setParameter ("chordMode", 0.0f);
    send ({ on (36), on (59), on (90) });

    for (int note : { 36, 59, 90 })
    {
        EXPECT_TRUE (engine().isSoloNoteHeld (note)) << note;
        EXPECT_FALSE (engine().isChordKeyHeld (note)) << note;
        EXPECT_EQ (engine().getSoundingCount (note), 1) << note;
    }
}

TEST_F (MidiIntake, KeysBelowTheSplitAreChordKeys)
{
    // Moved down from its default of 60, so key 55 reaching the solo shows that the parameter is
    // read and that the split key itself belongs to the solo side.
    harness.setParameter ("split", 55.0f);
    send ({ on (54), on (55, 40) });

    EXPECT_TRUE (engine().isChordKeyHeld (54));
    EXPECT_FALSE (engine().isSoloNoteHeld (54));
    EXPECT_TRUE (engine().isSoloNoteHeld (55));
    // 30 ms at 48 kHz from the chord key at sample 10, counted down by the rest of the block.
    EXPECT_EQ (engine().getRecognitionCountdown(), 1440 - (512 - 10));

    send ({ off (54), off (55) });
    EXPECT_FALSE (engine().isChordKeyHeld (54));
    EXPECT_FALSE (engine().isSoloNoteHeld (55));
    EXPECT_EQ (engine().getSoundingCount (55), 0);
}

TEST_F (MidiIntake, VelocityZeroNoteOnIsANoteOff)
{
    send ({ on (72), on (40) });
    // Key 72 is on the solo side and 40 on the chord side, so both ways of releasing a key meet a
    // velocity of 0.
    send ({ on (72, 0), on (40, 0) });

    EXPECT_FALSE (engine().isSoloNoteHeld (72));
    EXPECT_EQ (engine().getSoundingCount (72), 0);
    EXPECT_FALSE (engine().isChordKeyHeld (40));
}

TEST_F (MidiIntake, MalformedNoteNumbersAndOtherMessagesAreIgnored)
{
    juce::MidiBuffer midi;
    // Written as raw bytes because a MIDI data byte ends at 127 (0x7f).
    const juce::uint8 badNoteOn[] = { 0x90, 0xc8, 0x64 };  // note 200
    const juce::uint8 badNoteOff[] = { 0x80, 0xc8, 0x00 };
    midi.addEvent (badNoteOn, 3, 0);
    midi.addEvent (badNoteOff, 3, 1);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 0), 2);
    midi.addEvent (juce::MidiMessage::programChange (1, 100), 3); // past the rhythms
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 72, 90), 4);
    harness.process (midi);

    // Scanning the whole keyboard also catches a number wrapped into range: 200 - 128 would show
    // up as key 72.
    for (int note = 0; note < 128; ++note)
    {
        ASSERT_FALSE (engine().isSoloNoteHeld (note)) << note;
        ASSERT_FALSE (engine().isChordKeyHeld (note)) << note;
    }
}

TEST_F (MidiIntake, SustainPedalHoldsReleasedSoloKeys)
{
    // Values 64 and 63 are the two sides of the pedal's threshold. The pedal goes down before the
    // key comes up, or the note would already have ended.
    send ({ cc (64, 64), on (72), off (72) });
    EXPECT_FALSE (engine().isSoloNoteHeld (72));
    EXPECT_TRUE (engine().isSoloNoteSustained (72));
    EXPECT_EQ (engine().getSoundingCount (72), 1);

    // Struck again under the pedal: the old note goes first, so it never doubles.
    send ({ on (72) });
    EXPECT_TRUE (engine().isSoloNoteHeld (72));
    EXPECT_FALSE (engine().isSoloNoteSustained (72));
    EXPECT_EQ (engine().getSoundingCount (72), 1);

    // The key comes up first, so the note passes from held to sustained and then ends with the
    // pedal.
    send ({ off (72), cc (64, 63) });
    EXPECT_FALSE (engine().isSoloNoteSustained (72));
    EXPECT_EQ (engine().getSoundingCount (72), 0);
}

// Adds only the parameter interface, since TestWithParam would bring in a second Test base class.
class PanicControllers : public MidiIntake, public ::testing::WithParamInterface<int> {};

TEST_P (PanicControllers, ClearEveryHeldNoteAndThePedal)
{
    // Sets up three states at once: 40 a held chord key, 72 a held solo key, and 74 released but
    // kept by the pedal.
    send ({ cc (64, 127), on (40), on (72), on (74), off (74) });
    ASSERT_TRUE (engine().isSoloNoteSustained (74));

    send ({ cc (GetParam(), 0) });

    EXPECT_FALSE (engine().isSustainDown());
    EXPECT_FALSE (engine().isChordKeyHeld (40));
    for (int note : { 72, 74 })
    {
        EXPECT_FALSE (engine().isSoloNoteHeld (note));
        EXPECT_FALSE (engine().isSoloNoteSustained (note));
        EXPECT_EQ (engine().getSoundingCount (note), 0);
    }
    EXPECT_FALSE (harness.processor.getDisplayState().playing.load());
}

INSTANTIATE_TEST_SUITE_P (AllSoundAndAllNotesOff, PanicControllers, ::testing::Values (120, 123));

// Arming lasts for one key: 45 is learned and disarms it, so 47 in the same block is not. Taking
// the note also clears it, and -1 means that nothing was learned.
TEST_F (MidiIntake, SplitLearningTakesTheNextKeyAndStillPlaysIt)
{
    harness.processor.toggleSplitLearn();
    EXPECT_TRUE (harness.processor.isSplitLearnArmed());
    EXPECT_EQ (harness.processor.takeLearnedSplitNote(), -1);

    send ({ on (45), on (47) });
    EXPECT_FALSE (harness.processor.isSplitLearnArmed());
    EXPECT_EQ (harness.processor.takeLearnedSplitNote(), 45);
    EXPECT_EQ (harness.processor.takeLearnedSplitNote(), -1);
    EXPECT_TRUE (engine().isChordKeyHeld (45));

    harness.processor.toggleSplitLearn();
    send ({ on (80) });
    EXPECT_EQ (harness.processor.takeLearnedSplitNote(), 80);
    EXPECT_TRUE (engine().isSoloNoteHeld (80));

    // The second toggle cancels the first, so key 81 is not learned.
    harness.processor.toggleSplitLearn();
    harness.processor.toggleSplitLearn();
    send ({ on (81) });
    EXPECT_EQ (harness.processor.takeLearnedSplitNote(), -1);
}

TEST_F (MidiIntake, ChangingChordModeForgetsHeldChordKeys)
{
    send ({ on (40), on (43) });
    ASSERT_TRUE (engine().isChordKeyHeld (40));

    // No note-offs are sent, so the change of mode alone must clear both keys, and it does so when
    // the next block is processed.
    harness.setParameter ("chordMode", (float) QVT::chordModeEasy);
    harness.process();
    EXPECT_FALSE (engine().isChordKeyHeld (40));
    EXPECT_FALSE (engine().isChordKeyHeld (43));

    // The mode is steady by now, so key 41 stays held: the clearing belongs to the change and not
    // to every block in the new mode.
    harness.process();
    send ({ on (41) });
    EXPECT_TRUE (engine().isChordKeyHeld (41));
}

} // namespace
