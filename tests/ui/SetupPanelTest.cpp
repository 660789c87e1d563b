/*
 * Drives the set-up buttons by clicks, editor ticks and incoming MIDI, then checks both sides of
 * the panel: the parameters and the lit or dimmed look of the buttons. The face keeps a running
 * log of the requests the clicks cause, and the tests index into it, so the order of clicks
 * matters. Button looks are read after a tick.
 */
#include "EditorProbe.h"

#include "ui/MidiLearn.h"

#include <gtest/gtest.h>

namespace
{
using QVT::SmallButton;

/** The panel's set-up row: STORE, then a slot, keeps the panel's state;
    a slot alone recalls it. Everything goes through the panel's face. */
struct SetupRow : QVT::Testing::EditorFixture
{
    SmallButton& store() { return probe->control<SmallButton> ("setupStore"); }
    SmallButton& slot (int i) { return probe->control<SmallButton> ("setup", i); }

    /** Whether the button is lit on some tick of a blink's period. */
    bool litWithin (SmallButton& button, int ticks = 16)
    {
        // Ticks before it looks, and stops at the first lit tick, so a call may leave the blink
        // partway through its period. A false result has used up all the ticks.
        for (int i = 0; i < ticks; ++i)
        {
            probe->tick();
            if (button.isOn())
                return true;
        }
        return false;
    }
};

TEST_F (SetupRow, StoresThroughStoreAndASlotAndRecallsWithTheSlotAlone)
{
    probe->tick();
    for (int i = 0; i < QVT::PanelFace::numSetups; ++i)
    {
        EXPECT_TRUE (slot (i).isDimmed()) << "set-up " << i + 1 << " looks empty";
        EXPECT_EQ (slot (i).getLabel(), "SET-UP " + juce::String (i + 1));
    }

    // An empty slot does nothing.
    probe->click (slot (3));
    // The request is logged even though the slot is empty, so this is entry 0 and later checks
    // count on from it. Slots count from 0: slot 3 is labelled SET-UP 4.
    EXPECT_EQ (face.setups, juce::StringArray ("recall 3"));
    EXPECT_EQ (param ("tempo"), 112.0f);

    setParam ("tempo", 150.0f);
    setParam ("rhythm", 5.0f);
    setParam ("echo", 1.0f);
    probe->click (store());
    EXPECT_TRUE (litWithin (store())) << "STORE waits for a slot";
    probe->click (slot (3));
    probe->tick();
    EXPECT_EQ (face.setups[1], "store 3");
    EXPECT_FALSE (slot (3).isDimmed());
    EXPECT_TRUE (slot (3).isOn());
    EXPECT_FALSE (litWithin (store())) << "one store per press of STORE";

    // STORE pressed twice stores nothing: the slot recalls.
    probe->click (store());
    // The second press takes back the first, so the next slot click counts as a recall and leaves
    // slot 4 empty.
    probe->click (store());
    probe->click (slot (4));
    EXPECT_EQ (face.setups[2], "recall 4");
    EXPECT_TRUE (slot (4).isDimmed());

    // All three values move away from the stored ones; otherwise the recall could do nothing and
    // still pass.
    setParam ("tempo", 90.0f);
    setParam ("rhythm", 0.0f);
    setParam ("echo", 0.0f);
    probe->click (slot (3));
    EXPECT_EQ (face.setups[3], "recall 3");
    EXPECT_EQ (param ("tempo"), 150.0f) << "stopped, at once";
    EXPECT_EQ (param ("rhythm"), 5.0f);
    EXPECT_EQ (param ("echo"), 1.0f);
    // The parameters are already back, but the rhythm tab is checked only after a tick.
    probe->tick();
    EXPECT_TRUE (probe->control<QVT::TabButton> ("rhythmTab", 5).getToggleState());
}

TEST_F (SetupRow, RecallButtonsLearnAMessageAndStoreLearnsNone)
{
    EXPECT_FALSE (face.canLearnMidi ("setupStore"));

    setParam ("tempo", 140.0f);
    probe->click (store());
    probe->click (slot (6));
    // The tempo must differ from the stored 140, so that 100 after the first note and 140 after
    // the second tell learning from recalling.
    setParam ("tempo", 100.0f);

    auto& learn = QVT::Testing::childWithId<QVT::MidiLearn> (*editor, "midiLearn");
    learn.choose (slot (6), QVT::MidiLearn::learnItem);
    EXPECT_EQ (face.learning, juce::StringArray ("learn setup6"));
    playMessage (juce::MidiMessage::noteOn (2, 30, (juce::uint8) 100));
    EXPECT_EQ (param ("tempo"), 100.0f) << "the message that teaches does nothing else";

    // The same note as before: the first one was taken as the lesson, this one acts as a press of
    // the slot.
    playMessage (juce::MidiMessage::noteOn (2, 30, (juce::uint8) 100));
    EXPECT_EQ (param ("tempo"), 140.0f);
    probe->tick();
    EXPECT_TRUE (slot (6).isOn());
}
}
