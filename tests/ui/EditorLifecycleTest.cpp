/*
 * Runs the panel editor against a real processor and checks what opening, clicking, focusing and
 * closing it do to that processor. The first test drives an editor that has no window, through
 * direct calls and hand-run ticks; the others put the panel on the desktop, send events through
 * its peer, and skip when DISPLAY is empty. Notes are read from the processor's keyboardState,
 * which the on-screen keyboard plays into. Focus is handed over during a refresh tick, so the
 * focus tests change the holder first, tick, and only then look.
 */
#include "EditorProbe.h"
#include "PanelTestSupport.h"

namespace QVT::Testing
{

namespace
{
    // Values are normalised and come in the order of getParameters(), so two snapshots of one
    // processor compare with == and a single moved parameter makes them differ.
    std::vector<float> allParameterValues (QuorviToneProcessor& processor)
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // Looks at channel 1 only; a note held on another channel is not counted.
    int notesOn (juce::MidiKeyboardState& state)
    {
        int count = 0;
        for (int note = 0; note < 128; ++note)
            count += state.isNoteOn (1, note) ? 1 : 0;
        return count;
    }

    TEST (PanelLifecycle, ReopeningKeepsNoMusicalStateAndLeavesNothingBehind)
    {
        // The processor sits outside the loop and outlives both editors, so whatever the first one
        // left in it would meet the second.
        QuorviToneProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        // Taken once, before the first round, so the second round is also measured against the
        // untouched state and a small drift per round cannot hide.
        const auto before = allParameterValues (processor);
        double nowMs = 5000.0;

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            // The call hands back the active editor if there is one, so a new panel in round two
            // depends on the first having been deleted. The unique_ptr takes ownership.
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            // This has to be an ASSERT: the static_cast below is only valid once the type is
            // known.
            ASSERT_NE (dynamic_cast<QuorviToneEditor*> (editor.get()), nullptr);
            auto& panel = static_cast<QuorviToneEditor&> (*editor);
            panel.setMillisecondClock ([&nowMs] { return nowMs; });
            EXPECT_EQ (editor->getWidth(), 1100);
            EXPECT_EQ (editor->getHeight(), 700);
            EXPECT_FALSE (editor->isResizable());

            EditorProbe probe (panel);
            probe.tick (3);

            // A tap series and a held mouse chord are all the panel may hold; the
            // tap is half a second after the previous round's, which must not count.
            probe.click (probe.tap());
            // The rounds tap at 5000 and 5500 ms. The clock lambda holds a reference to nowMs, so
            // the open panel sees the new time at once.
            nowMs += 500.0;
            auto& keyboard = probe.keyboard();
            const auto key = keyboard.getRectangleForKey (48);
            // Calls the key handler directly and sends no mouse-up, so the three notes are still
            // held when the editor goes away.
            keyboard.mouseDownOnKey (48, mouseEventAt (keyboard, { key.getCentreX(), key.getBottom() - 8.0f }));
            EXPECT_EQ (notesOn (processor.keyboardState), 3);

            // Closing alone has to release the chord. From here on panel, probe and keyboard refer
            // to a deleted editor and must not be used.
            editor.reset();
            EXPECT_EQ (processor.getActiveEditor(), nullptr);
            EXPECT_EQ (notesOn (processor.keyboardState), 0);
            EXPECT_EQ (allParameterValues (processor), before);
        }
    }

    // Focus and the framework's pointer-to-key mapping need a real window, so
    // these run under a virtual display in a ctest entry of their own.
    struct PanelOnDesktop : public ::testing::Test
    {
        void SetUp() override
        {
            // A skip leaves SetUp early and the test body does not run, but TearDown still does,
            // with editor and probe null.
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                GTEST_SKIP() << "needs an X display";

            ignoreXErrors();
            processor.prepareToPlay (48000.0, 512);
            editor = std::make_unique<QuorviToneEditor> (processor);
            probe = std::make_unique<EditorProbe> (*editor);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        void TearDown() override
        {
            // Null when SetUp skipped.
            if (editor != nullptr)
                editor->removeFromDesktop();
            // The current modifiers are global to the process; a Shift left set by one test would
            // change the clicks of the next.
            juce::ModifierKeys::currentModifiers = {};
        }

        // Members are destroyed in reverse, so the probe goes before the editor it refers to, and
        // the editor before its processor.
        QuorviToneProcessor processor;
        std::unique_ptr<QuorviToneEditor> editor;
        std::unique_ptr<EditorProbe> probe;
    };

    // The computer keys reach the keyboard only while it has the focus.
    TEST_F (PanelOnDesktop, KeyboardKeepsTheFocusWhenButtonsAreClicked)
    {
        editor->toFront (true);

        probe->tick();
        ASSERT_TRUE (editor->isShowing());
        // Passing false asks about the keyboard itself; focus on one of its children would not
        // count.
        EXPECT_TRUE (probe->keyboard().hasKeyboardFocus (false));

        // A real click through the window, as the mouse would deliver it.
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        // The bounds are relative to the button's parent. They serve as peer coordinates because
        // the editor itself is the desktop component here.
        const auto centre = probe->startStop().getBounds().getCentre().toFloat();
        const auto source = juce::MouseInputSource::InputSourceType::mouse;
        const auto now = juce::Time::getMillisecondCounter();
        peer->handleMouseEvent (source, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, (juce::int64) now);
        // An event without button flags is the release that completes the click. The cast comes
        // before the addition, so the 32-bit counter cannot wrap here.
        peer->handleMouseEvent (source, centre, juce::ModifierKeys(), 1.0f, 0.0f, (juce::int64) now + 50);
        probe->tick();
        EXPECT_TRUE (probe->keyboard().hasKeyboardFocus (false));
        EXPECT_FALSE (probe->startStop().getWantsKeyboardFocus());

        // Focus lost elsewhere comes back on the next tick.
        probe->keyboard().giveAwayKeyboardFocus();
        probe->tick();
        EXPECT_TRUE (probe->keyboard().hasKeyboardFocus (false));

    }

    // As the standalone shows it: the panel inside a window that wants the
    // focus itself and has a focusable button of its own (the Options button,
    // which keeps the focus through its menu and the dialogs it opens), and
    // here a text field as well.
    struct PanelInAWindow : public ::testing::Test
    {
        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                GTEST_SKIP() << "needs an X display";

            ignoreXErrors();
            processor.prepareToPlay (48000.0, 512);
            // A raw pointer, because setContentOwned makes the window the owner; the true lets the
            // window size itself to the panel.
            editor = new QuorviToneEditor (processor);
            window.setContentOwned (editor, true);
            // The qualified call goes past ResizableWindow's debug overload, which asserts when a
            // child is added beside the content component.
            window.Component::addAndMakeVisible (windowButton);
            window.Component::addAndMakeVisible (field);
            windowButton.setBounds (8, 4, 60, 18);
            field.setBounds (80, 4, 60, 18);
            window.addToDesktop (0);
            window.setVisible (true);
            probe = std::make_unique<EditorProbe> (*editor);
        }

        void TearDown() override
        {
            // The probe refers to the editor, which the window deletes later, so it is dropped
            // first. After a skip both calls have nothing to do.
            probe.reset();
            window.removeFromDesktop();
        }

        // Reverse destruction matters here: the field and the button detach from the window, the
        // window then deletes the editor, and the processor goes last.
        QuorviToneProcessor processor;
        juce::DocumentWindow window { "Quorvi-Tone", juce::Colours::black, 0 };
        juce::TextButton windowButton { "Options" };
        juce::TextEditor field;
        QuorviToneEditor* editor = nullptr;
        std::unique_ptr<EditorProbe> probe;
    };

    TEST_F (PanelInAWindow, KeyboardTakesTheFocusBackFromAllButTextFields)
    {
        const struct
        {
            const char* holder;
            juce::Component* focused;
            bool keyboardTakesIt;
        } cases[] = {
            { "the window", &window, true },
            { "the window's button", &windowButton, true },
            { "a text field", &field, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.holder);
            c.focused->grabKeyboardFocus();
            // Without this check a grab that failed would let the first two cases pass, since the
            // keyboard would already hold the focus.
            ASSERT_TRUE (c.focused->hasKeyboardFocus (false));
            probe->tick();
            EXPECT_EQ (probe->keyboard().hasKeyboardFocus (false), c.keyboardTakesIt);
        }
    }

    TEST_F (PanelInAWindow, FocusWaitsForAMenuToClose)
    {
        windowButton.grabKeyboardFocus();
        juce::Component menu;
        // False keeps the modal component from taking the focus, so the button still holds it and
        // the tick has to notice the modal state instead.
        menu.enterModalState (false);
        probe->tick();
        EXPECT_TRUE (windowButton.hasKeyboardFocus (false));

        menu.exitModalState (0);
        probe->tick();
        EXPECT_TRUE (probe->keyboard().hasKeyboardFocus (false));
    }

    TEST_F (PanelInAWindow, KeysReachTheKeyboardThroughTheWindowButNeverTheTextField)
    {
        // Before the next tick hands the keyboard the focus, the window passes
        // the keys on; the text field types its own.
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const juce::KeyPress q ('q', juce::ModifierKeys(), 'q');

        // No tick follows the grab, so the button still has the focus and the key press has to
        // travel up through its parent window.
        windowButton.grabKeyboardFocus();
        EXPECT_TRUE (peer->handleKeyPress (q));

        field.grabKeyboardFocus();
        EXPECT_TRUE (peer->handleKeyPress (q));
        EXPECT_EQ (field.getText(), "q");
        // The tick must not pull the focus out of a text field, or typing would break off after
        // one refresh.
        probe->tick();
        EXPECT_TRUE (field.hasKeyboardFocus (false));
    }

    TEST_F (PanelOnDesktop, MouseClicksOnTheKeysPlayChordsAndSingleNotes)
    {
        probe->tick();
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);

        auto& keyboard = probe->keyboard();
        // Key rectangles are in the keyboard's coordinates; adding its position gives those of the
        // editor, which are the peer's. Eight pixels above the lower edge is clear of the black
        // keys, so this suits white keys only.
        const auto pointOn = [&keyboard] (int note)
        {
            const auto key = keyboard.getRectangleForKey (note);
            return keyboard.getBounds().getPosition().toFloat() + juce::Point<float> (key.getCentreX(), key.getBottom() - 8.0f);
        };
        auto time = (juce::int64) juce::Time::getMillisecondCounter();
        // Sends one mouse state rather than a whole click: button down after button down is a
        // drag, and button up is the release. The modifiers go into the global state as well as
        // into the event.
        const auto send = [&] (juce::Point<float> where, juce::ModifierKeys held, bool buttonDown)
        {
            juce::ModifierKeys::currentModifiers = held;
            time += 400;  // never a double click
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                    buttonDown ? held.withFlags (juce::ModifierKeys::leftButtonModifier) : held,
                                    1.0f, 0.0f, time);
        };
        // Hides the counting function of the same name. Notes come in ascending order, so the
        // expected lists must be sorted too.
        const auto notesOn = [this]
        {
            std::vector<int> on;
            for (int note = 0; note < 128; ++note)
                if (processor.keyboardState.isNoteOn (1, note))
                    on.push_back (note);
            return on;
        };
        const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);

        send (pointOn (52), shift, true);
        EXPECT_EQ (notesOn(), (std::vector<int> { 52, 55, 59 }));
        // The button was never released, so the D minor chord has to replace E minor; notes left
        // from 52, 55, 59 would show in the list.
        send (pointOn (50), shift, true);  // dragged on to D3
        EXPECT_EQ (notesOn(), (std::vector<int> { 50, 53, 57 }));
        send ({ 500.0f, 300.0f }, {}, false);  // released over the panel, off the keys
        EXPECT_TRUE (notesOn().empty());

        // 64 is above the split at 60, so the click gives one note where 52 gave three.
        send (pointOn (64), shift, true);
        EXPECT_EQ (notesOn(), (std::vector<int> { 64 }));
        send (pointOn (64), {}, false);
        EXPECT_TRUE (notesOn().empty());

        // The right button gives the seventh wherever Alt with a click is the window manager's.
        const auto rightClick = [&] (juce::Point<float> where, juce::ModifierKeys held)
        {
            time += 400;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                    held.withFlags (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, time);
            const auto on = notesOn();
            time += 50;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, held, 1.0f, 0.0f, time);
            return on;
        };
        EXPECT_EQ (rightClick (pointOn (48), {}), (std::vector<int> { 48, 52, 55, 58 }));
        // An A seventh built upwards is 57, 61, 64, 67. The expected notes have the upper three an
        // octave lower, at 49, 52 and 55, so the whole chord stays below 60.
        EXPECT_EQ (rightClick (pointOn (57), {}), (std::vector<int> { 49, 52, 55, 57 }));  // A3 stays lit
        EXPECT_TRUE (notesOn().empty());
    }

    // As a host or the application holds it: the panel inside a window of
    // the host's; at another size, a click plays the key drawn under it.
    TEST (PanelAtAnotherSize, TheKeyUnderThePointerPlays)
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display";

        ignoreXErrors();
        QuorviToneProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        QuorviToneEditor editor (processor);
        editor.setPanelScale (1.5f);

        juce::Component window;
        // Multiplying before dividing matters: 3 / 2 alone is 1 in integers.
        window.setSize (QuorviToneEditor::panelWidth * 3 / 2, QuorviToneEditor::panelHeight * 3 / 2);
        window.addAndMakeVisible (editor);
        window.addToDesktop (0);
        window.setVisible (true);
        // getLocalArea includes any transform between editor and window, so this measures the size
        // as shown, not the editor's own width.
        EXPECT_EQ (window.getLocalArea (&editor, editor.getLocalBounds()).getWidth(), QuorviToneEditor::panelWidth * 3 / 2);

        EditorProbe probe (editor);
        probe.tick();
        auto& keyboard = probe.keyboard();
        const auto key = keyboard.getRectangleForKey (52);
        // The key is found in the keyboard's unscaled coordinates and converted to the window's,
        // where the peer expects the pointer.
        const auto where = window.getLocalPoint (&keyboard, juce::Point<float> (key.getCentreX(), key.getBottom() - 8.0f));

        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto time = (juce::int64) juce::Time::getMillisecondCounter();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, time);
        EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 52));
        // 52 and 59 are the root and fifth of the chord on E; a pointer mapped without the scale
        // would land elsewhere.
        EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 59));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(), 1.0f, 0.0f, time + 50);
        EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 52));
        window.removeFromDesktop();
    }
}

} // namespace QVT::Testing
