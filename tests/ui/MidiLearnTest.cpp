/*
 * Tests binding panel controls to MIDI messages from the right-click menu. The fixture replaces
 * the function that shows the menu with one that keeps the menu and its control, so a test can
 * read the items as text; calling choose then stands in for picking one. After the message to be
 * learned is played, the learner's timer callback is run by hand before the result is read.
 */
#include "EditorProbe.h"

#include "processor/MidiControlTargets.h"
#include "ui/MidiLearn.h"

#include <gtest/gtest.h>

namespace
{
using QVT::MidiLearn;

/** The panel with its menu caught instead of shown. */
struct LearnMenu : QVT::Testing::EditorFixture
{
    LearnMenu()
    {
        learn().setMenuShower ([this] (juce::PopupMenu menu, juce::Component& control)
                               {
                                   shown = std::move (menu);
                                   shownFor = &control;
                               });
    }

    MidiLearn& learn() { return QVT::Testing::childWithId<MidiLearn> (*editor, "midiLearn"); }

    /** The right button going down and up on a control, as the framework
        tells the panel's mouse listeners; the button's own release, which
        clicks, comes in between. */
    void rightClick (juce::Button& button)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, now, {}, now, 1, false);
        learn().mouseDown (e);
        // On a control that can learn, this click would press the button if the learner did not
        // hold it back between its down and up; the tests see that in the commands and parameters
        // left unchanged.
        QVT::EditorProbe::click (button);
        learn().mouseUp (e);
    }

    /** The menu's items as "text" or "[text]" for one that cannot be chosen. */
    static juce::StringArray itemsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // A section header may be enabled yet cannot be picked, so it is bracketed too.
            items.add (item.isEnabled && ! item.isSectionHeader ? item.text : "[" + item.text + "]");
        }
        return items;
    }

    juce::PopupMenu shown;
    juce::Component* shownFor = nullptr;
};

/** The processor names the controls it can reach by the panel's IDs: a
    control renamed on one side only would lose its bindings in every song. */
TEST_F (LearnMenu, EveryControlMidiCanReachIsOnThePanelUnderItsName)
{
    for (int target = 0; target < QVT::MidiControlTargets::numTargets; ++target)
    {
        const auto id = QVT::MidiControlTargets::idOf (target);
        EXPECT_NE (editor->findChildWithID (id), nullptr) << id;
        // Looking the name up again must give the same number, so two targets sharing one name
        // would fail here.
        EXPECT_EQ (QVT::MidiControlTargets::find (id), target) << id;
    }
}

TEST_F (LearnMenu, ARightClickOpensTheMenuAndPressesNothingWhileALeftClickStillDoes)
{
    rightClick (probe->startStop());
    EXPECT_EQ (shownFor, &probe->startStop());
    EXPECT_EQ (itemsOf (shown), juce::StringArray ({ "[No MIDI]", "Learn MIDI", "[Forget]" }));
    EXPECT_TRUE (drainCommands().empty());

    auto* rhythm = probe->rhythmTabs()[4];
    rightClick (*rhythm);
    EXPECT_EQ (shownFor, rhythm);
    // A click on tab 4 would have moved the rhythm away from 0.
    EXPECT_EQ (param ("rhythm"), 0.0f);

    probe->click (probe->startStop());
    EXPECT_EQ (drainCommands(), (std::vector<std::pair<QVT::Command, int>> { { QVT::Command::StartStop, 0 } }));

    // Cleared because it still points at the rhythm tab, which would hide that no menu opened for
    // the next button.
    shownFor = nullptr;
    rightClick (probe->custom (0));
    EXPECT_EQ (shownFor, nullptr) << "the custom editors' buttons learn nothing";
    EXPECT_EQ (probe->openPanel(), 0) << "and keep their right click";
}

TEST_F (LearnMenu, LearningFramesTheControlUntilItsMessageComesAndForgetUnbindsIt)
{
    auto& knob = probe->echoRepeatsKnob();
    learn().choose (knob, MidiLearn::learnItem);
    EXPECT_EQ (face.learning, juce::StringArray ("learn echoRepeats"));
    EXPECT_TRUE (learn().isVisible());
    EXPECT_TRUE (learn().getBounds().contains (knob.getBounds()));
    EXPECT_EQ (itemsOf (learn().menuFor (knob)), juce::StringArray ({ "[No MIDI]", "Stop learning", "[Forget]" }));

    // Controller 20 on channel 5 is what gets bound; the value 33 plays no part in the menu text.
    playMessage (juce::MidiMessage::controllerEvent (5, 20, 33));
    learn().timerCallback();
    EXPECT_FALSE (learn().isVisible());
    EXPECT_EQ (itemsOf (learn().menuFor (knob)), juce::StringArray ({ "[CC 20, channel 5]", "Learn MIDI", "Forget" }));

    playMessage (juce::MidiMessage::controllerEvent (5, 20, 127));
    // The largest controller value, 127, puts this parameter at 0.9, not at 1.
    EXPECT_FLOAT_EQ (param ("echoRepeats"), 0.9f);

    learn().choose (knob, MidiLearn::forgetItem);
    // Entry 0 is the earlier learn request, so the forget request comes second.
    EXPECT_EQ (face.learning[1], "forget echoRepeats");
    EXPECT_EQ (itemsOf (learn().menuFor (knob)), juce::StringArray ({ "[No MIDI]", "Learn MIDI", "[Forget]" }));
}

TEST (LearnMenuNames, NameTheMessageAsThePanelCountsIt)
{
    using K = QVT::MidiSource::Kind;
    // Channels count from 1 but programs from 0, and note 60 is written as C4.
    EXPECT_EQ (MidiLearn::describe ({ K::controller, 1, 20 }), "CC 20, channel 1");
    EXPECT_EQ (MidiLearn::describe ({ K::note, 10, 60 }), "note C4, channel 10");
    EXPECT_EQ (MidiLearn::describe ({ K::program, 16, 0 }), "program 0, channel 16");
}

} // namespace
