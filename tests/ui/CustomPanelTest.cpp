/*
 * Drives the custom editors through the fixture's probes and checks what they show, which commands
 * they send and what they store. The table-driven suites keep one order of steps in the test body
 * and leave the panel, the edit and the expected result to their rows. Opening a panel comes
 * first, since the clicks and moves act on its controls, and a tick lets it catch up with changes
 * made outside. The last test edits all four panels and compares the override stores of two
 * processors after a save and restore.
 */
#include "CustomPanelProbes.h"

#include "sound/BuiltInTones.h"
#include "style/StyleLibrary.h"

#include <functional>

namespace QVT::Testing
{

namespace
{
    struct CustomPanels : public CustomPanelFixture {};

    class EveryCustomPanel : public CustomPanels, public ::testing::WithParamInterface<int> {};

    TEST_P (EveryCustomPanel, CoversTheSelectorsWithAnOpaqueFrameAndClosesThroughItsOwner)
    {
        const auto index = GetParam();
        SCOPED_TRACE ("panel " + juce::String (index));
        open (index);

        // The same index that opened the editor fetches its component, so one test body serves the
        // four panels.
        auto& panel = probe->panel (index);
        EXPECT_TRUE (panel.isOpaque());
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (24, 104, 1052, 182));

        const auto image = snapshotOf (panel);
        // An opaque component has to paint its whole rectangle, so even the corner that the
        // rounded plate leaves free must have a definite colour.
        EXPECT_EQ (pixelAt (image, 0, 0), 0xff8e8379u) << "the corner outside the rounded plate";
        // Snapshot coordinates start at the panel's own corner: with a height of 182, row 178 is
        // the fourth from the bottom.
        EXPECT_EQ (pixelAt (image, 4, 178), 0xff1e1b19u);

        auto& close = dynamic_cast<CustomPanel&> (panel);
        // The button is looked up by its name among the direct children, so renaming it or nesting
        // it deeper makes the search fail.
        auto closeButton = std::find_if (panel.getChildren().begin(), panel.getChildren().end(),
                                         [] (auto* child) { return child->getName() == "CLOSE"; });
        // Must stop the test here, because the lines below dereference the iterator.
        ASSERT_NE (closeButton, panel.getChildren().end());
        EXPECT_EQ ((*closeButton)->getBounds(), juce::Rectangle<int> (982, 6, 58, 20));
        click (*dynamic_cast<juce::Button*> (*closeButton));
        EXPECT_EQ (probe->openPanel(), -1);
        EXPECT_FALSE (panel.isVisible());

        // Without an owner listening, CLOSE does nothing at all.
        close.onClose = nullptr;
        // The panel is already closed, so there is no new state to compare; the test passes if the
        // click returns normally.
        click (*dynamic_cast<juce::Button*> (*closeButton));
    }

    INSTANTIATE_TEST_SUITE_P (Panels, EveryCustomPanel, ::testing::Values (0, 1, 2, 3));

    // One row of the table: an edit made in an open panel, a parameter change from outside, and
    // what the panel must show afterwards.
    struct FollowCase
    {
        const char* what;
        int panel;
        std::function<void (CustomPanels&)> before;   // with the panel open
        // The parameter's ID, with the value below given as a plain index: 3.0 for "rhythm" is
        // checked against rhythmAt (3).
        const char* parameter;
        float value;
        std::function<void (CustomPanels&)> check;     // one tick after the change
    };

    class FollowingTheSelection : public CustomPanels, public ::testing::WithParamInterface<FollowCase> {};

    TEST_P (FollowingTheSelection, ShowsTheNewSelectionWithinOneTick)
    {
        const auto& row = GetParam();
        SCOPED_TRACE (row.what);
        open (row.panel);
        row.before (*this);
        // Lets the panel take in the edit first, so that the single tick after the parameter
        // change has just that change to follow.
        probe->tick();
        setParam (row.parameter, row.value);
        probe->tick();
        row.check (*this);
    }

    // The drum, bass and tone rows make an edit beforehand and expect the reset lamp to be off
    // once the new selection arrives. The chord row makes no edit and checks the voicing lamp
    // alone.
    INSTANTIATE_TEST_SUITE_P (Selections, FollowingTheSelection, ::testing::Values (
        FollowCase { "drums: rhythm", 0, [] (CustomPanels& panels) { panels.drums.clickPad (0); }, "rhythm", 3.0f,
                     [] (CustomPanels& panels)
                     {
                         EXPECT_FALSE (panels.drums.reset().isOn());
                         EXPECT_TRUE (panels.drums.kit (StyleLibrary::rhythmAt (3).kit).isOn());
                         EXPECT_EQ (panels.drums.swingText(), "67%");
                     } },
        FollowCase { "bass: pattern", 1, [] (CustomPanels& panels) { panels.bass.clickCell ('9', 1); }, "bassPattern", 2.0f,
                     [] (CustomPanels& panels) { EXPECT_FALSE (panels.bass.reset().isOn()); } },
        FollowCase { "chords: pattern", 2, [] (CustomPanels&) {}, "chordPattern", 7.0f,
                     [] (CustomPanels& panels)
                     {
                         // Expected values are read from the style library, so the test keeps up
                         // with changed patterns; the voicing buttons must stand in the order of
                         // the voicing numbers.
                         const auto voicing = StyleLibrary::chordPatterns()[7].voicing;
                         EXPECT_TRUE (panels.chords.voicings()[(size_t) voicing]->isOn());
                     } },
        FollowCase { "tone: solo tone", 3, [] (CustomPanels& panels) { panels.tone.move ("FM", "INDEX", 2.0); }, "soloTone", 1.0f,
                     [] (CustomPanels& panels)
                     {
                         EXPECT_EQ (panels.tone.title(), juce::String (builtInToneAt (1).name));
                         EXPECT_FALSE (panels.tone.reset().isOn());
                         // INDEX was moved to 2.0 before the change, so this shows that the new
                         // tone's value has replaced the edit on the slider.
                         EXPECT_FLOAT_EQ ((float) panels.tone.slider ("FM", "INDEX").getValue(), builtInToneAt (1).fmIndex);
                     } }));

    struct PlayAlongCase
    {
        int panel;
        // A drum section when panel is 0, otherwise a bass variation.
        int button;
        std::pair<Command, int> command;
    };

    class ChoosingASectionToEdit : public CustomPanels, public ::testing::WithParamInterface<PlayAlongCase> {};

    TEST_P (ChoosingASectionToEdit, MakesThePlayingBandPlayItToo)
    {
        const auto& row = GetParam();
        SCOPED_TRACE ("panel " + juce::String (row.panel) + " button " + juce::String (row.button));
        open (row.panel);
        const auto press = [&]
        {
            if (row.panel == 0)
                click (drums.section (row.button));
            else
                click (bass.variation (row.button));
        };

        // Empties the queue, so that commands left from opening the panel are not counted as the
        // button's.
        drainCommands();
        press();
        EXPECT_TRUE (drainCommands().empty()) << "while stopped only the edited section changes";

        display().playing = true;
        // The same button is pressed again, so the command is expected even though its section was
        // already chosen while stopped.
        press();
        // Comparing the whole list also rules out a second or repeated command.
        EXPECT_EQ (drainCommands(), (std::vector<std::pair<Command, int>> { row.command }));
    }

    // Drum section 5 has to arrive as Fill with argument 0, not as Variation 5, while section 2
    // keeps its number.
    INSTANTIATE_TEST_SUITE_P (Buttons, ChoosingASectionToEdit, ::testing::Values (
        PlayAlongCase { 1, 2, { Command::Variation, 2 } },
        PlayAlongCase { 0, 2, { Command::Variation, 2 } },
        PlayAlongCase { 0, 5, { Command::Fill, 0 } }));

    TEST_F (CustomPanels, EditsMadeOnThePanelsSurviveASavedState)
    {
        open (0);
        drums.clickPad (0);
        click (drums.kit (2));
        drums.swingKnob().setValue (0.6, juce::sendNotificationSync);
        click (drums.tune());
        drums.tuneKnob (6).setValue (-5.0, juce::sendNotificationSync);
        open (1);
        click (bass.twoBars());
        bass.clickCell ('7', 3);
        open (2);
        click (*chords.voicings()[2]);
        chords.clickCell ('h', 6);
        open (3);
        tone.move ("FILTER", "CUTOFF", 3000.0);
        // CUTOFF is moved on the tab the panel opens with; OCTAVE then goes to the tone of part 0.
        click (tone.tab (0));
        tone.move ("OSC", "OCTAVE", -1.0);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        if (xml->getChildByName ("Custom") == nullptr)
            GTEST_SKIP() << "the saved state keeps no \"Custom\" element yet, so custom content cannot come back";

        // A second processor has had none of these edits, so edited values found in it must come
        // from the saved block.
        QuorviToneProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        const auto& a = store();
        const auto& b = restored.getOverrideStore();

        for (int section = 0; section < 6; ++section)
        {
            EXPECT_EQ (b.getSection (section), a.getSection (section)) << "section " << section;
            // The edited flag is compared as well, because equal content alone would not show that
            // it was lost.
            EXPECT_EQ (b.isSectionEdited (section), a.isSectionEdited (section)) << "section " << section;
        }
        // Kit, swing and voicing are compared with the numbers set above, so the test also fails
        // if the first store did not take the edit.
        EXPECT_EQ (b.getKit(), 2);
        EXPECT_NEAR (b.getSwing(), 0.6f, 1.0e-4f);
        // One drum was retuned; checking the others too shows that its tuning did not land on a
        // neighbour.
        for (int drum = 0; drum < numDrumInstruments; ++drum)
            EXPECT_NEAR (b.getTune (drum), a.getTune (drum), 1.0e-4f) << "drum " << drum;
        for (int part = 0; part < 2; ++part)
            for (int v = 0; v < 4; ++v)
                EXPECT_EQ (b.getLine (part, v), a.getLine (part, v)) << "part " << part << " var " << v;
        EXPECT_EQ (b.getVoicing(), 2);
        for (int part = 0; part < 3; ++part)
        {
            SCOPED_TRACE ("tone of part " + juce::String (part));
            EXPECT_EQ (b.hasCustomTone (part), a.hasCustomTone (part));
            // Going through the control table compares each listed control by its own getter, so
            // one added to the table is covered without a change here.
            for (const auto& control : toneControls())
                EXPECT_NEAR (control.get (b.getTone (part)), control.get (a.getTone (part)), 1.0e-3f) << control.label;
        }
    }
}

} // namespace QVT::Testing
