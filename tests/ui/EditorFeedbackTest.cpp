/*
 * Checks what the editor shows and keeps for the player: the notice that no audio runs, the chord
 * under the held keys, the panel size, the tooltips, the default positions and the section an
 * editor opens on. The no-audio tests measure time in ticks and feed blocks by hand, so the notice
 * depends on how the two are interleaved. The size tests destroy and rebuild the editor around a
 * processor that lives on, and also carry the saved state to a second processor.
 */
#include "EditorProbe.h"
#include "PanelTestSupport.h"

#include <gtest/gtest.h>

namespace QVT::Testing
{

namespace
{
    // The fixture's processor is prepared but no block runs, as with an
    // audio device that never started.
    struct NoAudio : public EditorFixture
    {
        // One call stands for one block from the audio device: two channels of 512 samples and no
        // MIDI.
        void runBlock()
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        // The keys go into the keyboard state directly rather than through a MIDI buffer, so the
        // editor can see them while no block is processed.
        void hold (std::initializer_list<int> notes)
        {
            for (const auto note : notes)
                processor.getKeyboardState().noteOn (1, note, 0.8f);
        }

        void releaseAll() { processor.getKeyboardState().allNotesOff (1); }
    };

    TEST_F (NoAudio, IsSaidOnThePanelOnlyWhileBlocksStandStill)
    {
        // Stops one tick short of the limit, so the single tick below shows exactly where the
        // notice appears.
        probe->tick (QuorviToneEditor::noAudioTicks - 1);
        EXPECT_FALSE (editor->isShowingNoAudio());
        EXPECT_EQ (probe->chordLcd().getLine2(), "STOP");

        probe->tick();
        EXPECT_TRUE (editor->isShowingNoAudio());
        EXPECT_EQ (probe->chordLcd().getLine2(), "NO AUDIO");
        EXPECT_TRUE (editor->keyboardStrip().hintText.contains ("AUDIO/MIDI SETTINGS"));

        // A single block is enough: the notice goes at the next tick, and the chord display and
        // hint return to their usual texts.
        runBlock();
        probe->tick();
        EXPECT_FALSE (editor->isShowingNoAudio());
        EXPECT_EQ (probe->chordLcd().getLine2(), "STOP");
        EXPECT_TRUE (editor->keyboardStrip().hintText.startsWith ("MOUSE CHORDS"));

        // Blocks that keep coming keep it away however long the panel runs.
        for (int i = 0; i < 3 * QuorviToneEditor::noAudioTicks; ++i)
        {
            // A block comes before each tick. Three times the limit would bring the notice up if
            // the count of idle ticks did not start again with new blocks.
            runBlock();
            probe->tick();
        }
        EXPECT_FALSE (editor->isShowingNoAudio());
    }

    TEST_F (NoAudio, ChordDisplayReadsTheHeldKeysItself)
    {
        probe->tick (QuorviToneEditor::noAudioTicks);
        // The chords below must come from the held keys while no block runs, so the test stops if
        // the notice is not up.
        ASSERT_TRUE (editor->isShowingNoAudio());
        EXPECT_EQ (probe->chordLcd().getLine1(), "---");

        // The keys are C, E and G.
        hold ({ 48, 52, 55 });
        probe->tick();
        EXPECT_EQ (probe->chordLcd().getLine1(), "C");

        // As the band would: released keys keep the chord (memory on), a new key reads again.
        releaseAll();
        probe->tick();
        EXPECT_EQ (probe->chordLcd().getLine1(), "C");

        // The A below the C, E and G turns the chord into Am7.
        hold ({ 45, 48, 52, 55 });
        probe->tick();
        EXPECT_EQ (probe->chordLcd().getLine1(), "Am7");

        setParam ("chordMode", 3.0f);
        releaseAll();
        // The keys are E, C, G and B from the bottom up. In this chord mode the lowest key is
        // named after the slash when it is not the root.
        hold ({ 40, 48, 55, 59 });
        probe->tick();
        EXPECT_EQ (probe->chordLcd().getLine1(), "Cmaj7/E");

        // With memory off, letting go of the keys clears the display instead of keeping the last
        // chord.
        setParam ("memory", 0.0f);
        releaseAll();
        probe->tick();
        EXPECT_EQ (probe->chordLcd().getLine1(), "---");

        // Keys above the split are the solo hand's.
        hold ({ 64, 67, 71 });
        // E, G and B would make a chord in the left hand; above the split they must leave the
        // display empty.
        probe->tick();
        EXPECT_EQ (probe->chordLcd().getLine1(), "---");
    }

    struct PanelSize : public EditorFixture
    {
        // The size lives in the component's transform, whose mat00 is the horizontal scale. The
        // bounds stay in unscaled pixels.
        float scaleOf (juce::Component& c) const { return c.getTransform().mat00; }
    };

    // The size chosen is the one the next window opens at, in this session
    // and after the song is saved and loaded; every pixel of the panel scales.
    TEST_F (PanelSize, IsKeptWithTheSongAndScalesTheWholePanel)
    {
        editor->setPanelScale (1.5f);
        EXPECT_FLOAT_EQ (scaleOf (*editor), 1.5f);
        EXPECT_EQ (editor->getBounds().getWidth(), QuorviToneEditor::panelWidth);  // laid out in its own pixels
        EXPECT_EQ (childWithId<SmallButton> (*editor, "scale").getLabel(), "SIZE 150%");

        // The old editor is destroyed first. Assigning the new one directly would build it while
        // the old one was still attached to the same face.
        editor.reset();
        editor = std::make_unique<QuorviToneEditor> (face);
        EXPECT_FLOAT_EQ (scaleOf (*editor), 1.5f);

        juce::MemoryBlock song;
        processor.getStateInformation (song);
        QuorviToneProcessor other;
        // The state is loaded before the editor is made, so the editor must pick up the size when
        // it is built. The three objects are destroyed in reverse order: editor, face, processor.
        other.setStateInformation (song.getData(), (int) song.getSize());
        RecordingFace otherFace (other);
        QuorviToneEditor reopened (otherFace);
        EXPECT_FLOAT_EQ (reopened.getPanelScale(), 1.5f);

        // A host's own scaling multiplies the panel's.
        editor->setScaleFactor (2.0f);
        // The panel's 1.5 times the host's 2.0 gives 3.0.
        EXPECT_FLOAT_EQ (scaleOf (*editor), 3.0f);
        editor->setScaleFactor (1.0f);

        // Sizes outside the limits are held at the nearest limit rather than refused: 3.0 goes to
        // the maximum and 0.2 to the minimum.
        editor->setPanelScale (3.0f);
        EXPECT_FLOAT_EQ (editor->getPanelScale(), QuorviToneEditor::maximumScale);
        editor->setPanelScale (0.2f);
        EXPECT_FLOAT_EQ (editor->getPanelScale(), QuorviToneEditor::minimumScale);
    }

    // Every control says what it does when the pointer rests on it.
    TEST_F (PanelSize, EveryControlHasATooltip)
    {
        int tooltipWindows = 0;
        for (auto* child : editor->getChildren())
        {
            // JUCE shows tooltips only through such a window, so without one the texts would never
            // appear. The count must be exactly one.
            if (dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
                ++tooltipWindows;
            if (dynamic_cast<juce::Button*> (child) == nullptr && dynamic_cast<juce::Slider*> (child) == nullptr
                && dynamic_cast<SplitKeyboard*> (child) == nullptr)
                continue;
            const auto* client = dynamic_cast<juce::TooltipClient*> (child);
            // Must stop the test, because the next line uses the pointer.
            ASSERT_NE (client, nullptr) << child->getComponentID();
            // The cast is needed because getTooltip is not a const method.
            EXPECT_TRUE (const_cast<juce::TooltipClient*> (client)->getTooltip().isNotEmpty()) << child->getComponentID();
        }
        EXPECT_EQ (tooltipWindows, 1);
    }

    // A double-click brings every knob and fader of the panel back to its
    // parameter's default.
    TEST_F (PanelSize, DoubleClickReturnsEveryKnobAndFaderToItsDefault)
    {
        probe->tick();
        // Component id first, then the parameter it drives. The echoTime knob is paired with
        // echoDiv because echo sync is on at the start.
        const std::pair<const char*, const char*> sliders[] = {
            { "drumsLevel", "drums" }, { "bassLevel", "bass" }, { "chordsLevel", "chords" }, { "soloLevel", "solo" },
            { "volume", "volume" }, { "reverb", "reverb" }, { "echoTime", "echoDiv" }, { "echoRepeats", "echoRepeats" },
            { "echoLevel", "echoLevel" }, { "transpose", "transpose" }, { "masterTune", "masterTune" }
        };
        for (const auto& [id, parameterId] : sliders)
        {
            SCOPED_TRACE (id);
            auto* parameter = processor.parameters.getParameter (parameterId);
            // Values run from 0 to 1 here. Taking 0.1 for a high default and 0.9 for a low one
            // moves the control well away from it.
            parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
            auto& slider = childWithId<juce::Slider> (*editor, id);
            // A parameter with few steps may round the value, so this confirms that it really left
            // its default before the double-click.
            ASSERT_FALSE (juce::approximatelyEqual (parameter->getValue(), parameter->getDefaultValue()));

            slider.mouseDoubleClick (mouseEventAt (slider, slider.getLocalBounds().getCentre().toFloat()));
            // The value passes through the slider's own range and back, so a small rounding error
            // is allowed.
            EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1.0e-4f);
        }
    }

    struct OpeningCase
    {
        const char* name;
        bool playing;
        QVT::Section section;
        int variation;
        int nextVariation;
        int drumSection;  // what the drum editor shows
        int lineVariation;
    };

    class EditorOpensOn : public EditorFixture, public ::testing::WithParamInterface<OpeningCase> {};

    // Edits go to what the band plays, not to a section nobody hears; and
    // opening asks the band for nothing.
    TEST_P (EditorOpensOn, TheSectionThatPlays)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.name);
        auto& d = display();
        d.playing = c.playing;
        d.section = c.section;
        d.variation = c.variation;
        d.nextVariation = c.nextVariation;
        // The editor takes over the display state at a tick, so this comes before the first custom
        // button is clicked.
        probe->tick();

        probe->click (probe->custom (0));
        EXPECT_EQ (probe->drumPanel().getSelectedSection(), c.drumSection);
        // The lit button is checked as well as the index, since the selection and its lamp could
        // disagree.
        EXPECT_TRUE (childWithId<SmallButton> (probe->drumPanel(), "section" + juce::String (c.drumSection)).isOn());

        probe->click (probe->custom (1));
        EXPECT_EQ (probe->linePanel (LinePanel::bassPart).getSelectedVariation(), c.lineVariation);
        probe->click (probe->custom (2));
        EXPECT_EQ (probe->linePanel (LinePanel::chordPart).getSelectedVariation(), c.lineVariation);
        EXPECT_TRUE (childWithId<SmallButton> (probe->linePanel (LinePanel::chordPart), "variation" + juce::String (c.lineVariation)).isOn());

        EXPECT_TRUE (drainCommands().empty());
    }

    // A next variation of -1 means that none is waiting. In a fill the drum editor shows 4 plus
    // the current variation, so variation 1 gives section 5. The line editors follow the current
    // variation, not the next one: the fill into VAR 4 still opens them on 1. The intro opens the
    // drum editor on its variation, just as the main section does.
    INSTANTIATE_TEST_SUITE_P (Sections, EditorOpensOn, ::testing::Values (
        OpeningCase { "VAR 3 playing", true, QVT::Section::Main, 2, -1, 2, 2 },
        OpeningCase { "stopped on VAR 4", false, QVT::Section::Main, 3, -1, 3, 3 },
        OpeningCase { "a fill into VAR 2", true, QVT::Section::Fill, 0, 1, 4, 0 },
        OpeningCase { "a fill into VAR 4", true, QVT::Section::Fill, 1, 3, 5, 1 },
        OpeningCase { "the intro before VAR 2", true, QVT::Section::Intro, 1, -1, 1, 1 }));
}

} // namespace QVT::Testing
