/*
 * Checks the on-screen keyboard by the notes it switches on and off in a shared MIDI state. A
 * press below the split becomes a chord whose shape depends on the modifier keys and the chord
 * mode; a press above it, or with chords off, is left to the framework as a single note. The
 * fixture calls the keyboard's mouse hooks directly and reads the state back, with a listener
 * logging the note-offs. Further tests cover dragging, release, destruction, tinting, key layout
 * and computer-key letters.
 */
#include "PanelTestSupport.h"

#include "engine/ChordRecognizer.h"
#include "ui/SplitKeyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace QVT::Testing
{

namespace
{
    static constexpr juce::uint32 shiftKey = juce::ModifierKeys::shiftModifier;
    static constexpr juce::uint32 altKey = juce::ModifierKeys::altModifier;
    static constexpr juce::uint32 rightButton = juce::ModifierKeys::rightButtonModifier;

    /** Records the note-offs that reach the shared state. */
    struct NoteOffLog : public juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override {}
        // Keeps the order of arrival and any repeats, so a test can tell a note switched off twice
        // from one switched off once.
        void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { notes.push_back (note); }
        std::vector<int> notes;
    };

    struct KeyboardFixture : public ::testing::Test
    {
        KeyboardFixture()
        {
            keyboard = std::make_unique<SplitKeyboard> (state);
            keyboard->setBounds (0, 0, 1052, 182);
            // C3 to C7 is four octaves of seven white keys plus the top C, 29 in all, so each is
            // about 36.3 pixels wide and together they fill the 1052.
            keyboard->setKeyWidth (1052.0f / (float) SplitKeyboard::numWhiteKeys);
            state.addListener (&offs);
        }

        // The log is destroyed before the keyboard and the state, so it must stop listening first;
        // otherwise a note-off sent while the keyboard closes would reach a dead listener.
        ~KeyboardFixture() override { state.removeListener (&offs); }

        // Low on a white key, clear of the black keys; the middle of a black key.
        juce::Point<float> pointOn (int note) const
        {
            const auto key = keyboard->getRectangleForKey (note);
            const auto black = juce::MidiMessage::isMidiNoteBlack (note);
            // The black keys cover the upper part of the white ones, so a white key is hit 8
            // pixels above its bottom edge.
            return { key.getCentreX(), black ? key.getCentreY() : key.getBottom() - 8.0f };
        }

        // The framework maps the pointer to a key only inside a window; these
        // enter where it hands the key over. True: the framework plays the key alone.
        bool press (int note, juce::uint32 mods = 0)
        {
            return keyboard->mouseDownOnKey (note, mouseEventAt (*keyboard, pointOn (note), juce::ModifierKeys ((int) mods)));
        }

        bool dragTo (int note, juce::uint32 mods = 0)
        {
            return keyboard->mouseDraggedToKey (note, mouseEventAt (*keyboard, pointOn (note), juce::ModifierKeys ((int) mods), true));
        }

        void releaseOn (int note) { keyboard->mouseUpOnKey (note, mouseEventAt (*keyboard, pointOn (note))); }

        // Enters through the general mouse-up rather than the per-key hook, for a release where no
        // key lies under the pointer.
        void releaseAt (juce::Point<float> where) { keyboard->mouseUp (mouseEventAt (*keyboard, where)); }

        std::vector<int> notesOn() const
        {
            // Built by counting upwards, so the result is sorted: the front is the lowest sounding
            // note and the back the highest.
            std::vector<int> on;
            for (int note = 0; note < 128; ++note)
                if (state.isNoteOn (SplitKeyboard::midiChannel, note))
                    on.push_back (note);
            return on;
        }

        bool isTinted (const juce::Image& image, int note) const
        {
            // Samples 30 pixels above the press point, which is 38 above the bottom of a white
            // key. A neutral grey has equal red and blue, so a lead of more than 25 for red means
            // a warm tint.
            const auto p = pointOn (note).toInt();
            const juce::Colour c (pixelAt (image, p.x, p.y - 30));
            return (int) c.getRed() - (int) c.getBlue() > 25;
        }

        // Declared before the keyboard so that it is destroyed after it: the keyboard may still
        // switch notes off in this state while closing.
        juce::MidiKeyboardState state;
        std::unique_ptr<SplitKeyboard> keyboard;
        NoteOffLog offs;
    };

    // One click and its outcome. A single expected note equal to the clicked one means the
    // keyboard may leave the key to the framework.
    struct ChordCase
    {
        const char* name;
        int chordMode;
        int note;
        juce::uint32 mods;
        std::vector<int> expected;  // in the order they are switched on
    };

    class MouseChords : public KeyboardFixture, public ::testing::WithParamInterface<ChordCase> {};

    TEST_P (MouseChords, ClickPlaysTheShapeOfItsModifiers)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.name);
        keyboard->setChordMode (c.chordMode);

        const auto frameworkPlaysTheKey = press (c.note, c.mods);

        // When the hook returns true the framework would sound the key itself, after this call.
        // The test bypasses that step, so the state and the chord list must both still be empty
        // and there is nothing to release.
        if (c.expected.size() == 1 && c.expected[0] == c.note && frameworkPlaysTheKey)
        {
            EXPECT_TRUE (notesOn().empty());
            EXPECT_TRUE (keyboard->getMouseChordNotes().isEmpty());
            return;
        }

        EXPECT_FALSE (frameworkPlaysTheKey);
        // The state can only be read in ascending order, so it is compared with a sorted copy; the
        // keyboard's own list must also match the playing order, such as 50, 49, 48, 47.
        auto sorted = c.expected;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (notesOn(), sorted);
        EXPECT_EQ (std::vector<int> (keyboard->getMouseChordNotes().begin(), keyboard->getMouseChordNotes().end()), c.expected);

        releaseOn (c.note);
        EXPECT_TRUE (notesOn().empty());
    }

    // Fingered chords fold under the split at 60. A seventh on A3 would be 57, 61, 64, 67; the
    // last three drop an octave to 49, 52, 55 and the clicked 57 stays. Easy mode instead adds the
    // keys directly below the clicked one, two for a seventh and three for a minor seventh, which
    // from 50 reaches 47, below the leftmost key.
    INSTANTIATE_TEST_SUITE_P (SplitAt60, MouseChords, ::testing::Values (
        ChordCase { "fingered major on C3", 2, 48, 0, { 48, 52, 55 } },
        ChordCase { "fingered minor on E3", 2, 52, shiftKey, { 52, 55, 59 } },
        ChordCase { "fingered seventh on A3 turns under the split, A3 kept", 2, 57, altKey, { 49, 52, 55, 57 } },
        ChordCase { "fingered minor seventh reaching the split turns under it", 2, 50, shiftKey | altKey, { 48, 50, 53, 57 } },
        ChordCase { "right button gives the seventh", 2, 48, rightButton, { 48, 52, 55, 58 } },
        ChordCase { "shift with the right button gives the minor seventh", 2, 48, shiftKey | rightButton, { 48, 51, 55, 58 } },
        ChordCase { "command gives major seventh", 3, 48, juce::ModifierKeys::commandModifier, { 48, 52, 55, 59 } },
        ChordCase { "easy minor seventh on D3", 1, 50, shiftKey | altKey, { 50, 49, 48, 47 } },
        ChordCase { "easy seventh", 1, 50, altKey, { 50, 49, 48 } },
        ChordCase { "easy has no major seventh", 1, 50, juce::ModifierKeys::commandModifier, { 50 } },
        ChordCase { "chord mode off plays one note", 0, 50, shiftKey, { 50 } },
        ChordCase { "solo zone plays one note", 2, 64, shiftKey, { 64 } }));

    // A chord mode and a split; the test walks through the roots and chord kinds itself.
    struct DropCase
    {
        int chordMode;
        int split;
    };

    class MouseChordVoicing : public KeyboardFixture, public ::testing::WithParamInterface<DropCase> {};

    // Every chord clicked on every chord key: the key clicked is among those
    // lit, nothing reaches the solo zone, the instrument reads the chord
    // meant, and where the chord must turn under the split (Fingered) it
    // stays on the keys shown.
    TEST_P (MouseChordVoicing, KeepsTheClickedKeyAndReadsAsMeant)
    {
        const auto& c = GetParam();
        keyboard->setChordMode (c.chordMode);
        keyboard->setSplitNote (c.split);
        // Gives the keyboard the same recogniser that judges the result below, so it can check a
        // voicing against what the instrument would read.
        keyboard->chordReader = [] (std::span<const int> notes, int mode) { return ChordRecognizer::recognize (notes, mode); };

        // Modifiers paired with the chord type the recogniser should report: 0 major, 1 minor, 2
        // seventh, 4 minor seventh, 3 major seventh.
        const std::pair<juce::uint32, int> kinds[] = {
            { 0, 0 }, { shiftKey, 1 }, { rightButton, 2 }, { shiftKey | altKey, 4 }, { juce::ModifierKeys::commandModifier, 3 }
        };

        // The split itself belongs to the solo zone, so the last root is one below it.
        for (int root = SplitKeyboard::lowestNote; root < c.split; ++root)
            for (const auto& [mods, type] : kinds)
            {
                SCOPED_TRACE ("root " + std::to_string (root) + " type " + std::to_string (type));
                press (root, mods);
                const auto on = notesOn();

                EXPECT_NE (std::find (on.begin(), on.end(), root), on.end());
                EXPECT_LT (on.back(), c.split);
                // Mode 3 is exempt because its chords may run below the lowest key shown.
                if (c.chordMode != 3)
                {
                    EXPECT_GE (on.front(), SplitKeyboard::lowestNote);
                }

                const auto chord = ChordRecognizer::recognize (on, c.chordMode);
                // Roots are reported without their octave: a click on 57 must read as 57 % 12 = 9,
                // an A.
                EXPECT_EQ (chord.root, root % 12);
                EXPECT_EQ (chord.type, type);
                if (c.chordMode == 3)
                {
                    // In this mode the bass is read as well, so a voicing with the right name but
                    // another note in the bass does not pass.
                    EXPECT_EQ (chord.bass, root % 12);
                }

                // Without this the held chord would mix into the notes read for the next one.
                releaseOn (root);
            }
    }

    INSTANTIATE_TEST_SUITE_P (Splits, MouseChordVoicing, ::testing::Values (
        DropCase { 2, 60 }, DropCase { 2, 66 }, DropCase { 2, 72 }, DropCase { 3, 60 }, DropCase { 3, 66 }));

    // No mode is set here: the keyboard's default already reads chords.
    TEST_F (KeyboardFixture, DraggingRevoicesInTheChordZoneAndKeepsTheChordInTheSoloZone)
    {
        press (48);
        // False tells the framework not to play the key under the pointer, which would add a lone
        // note to the chord.
        EXPECT_FALSE (dragTo (50, shiftKey));
        EXPECT_EQ (notesOn(), (std::vector<int> { 50, 53, 57 }));

        EXPECT_FALSE (dragTo (64));
        EXPECT_EQ (notesOn(), (std::vector<int> { 50, 53, 57 }));
        // Only the first chord's three notes have ended, each once. The drag to 64 sent no
        // note-off, so the second chord was held rather than restarted.
        EXPECT_EQ (offs.notes, (std::vector<int> { 48, 52, 55 }));
    }

    TEST_F (KeyboardFixture, ReleaseSwitchesOffExactlyTheChordNotesStillOn)
    {
        press (48);
        state.noteOff (SplitKeyboard::midiChannel, 52, 0.0f);  // ended elsewhere meanwhile
        state.noteOn (SplitKeyboard::midiChannel, 72, 0.8f);   // a solo note held by someone else
        // Drops the note-off for 52 sent just above, so the log holds only what the release
        // causes.
        offs.notes.clear();

        releaseOn (48);

        // 52 had already ended and is not switched off again, and 72 was never part of the chord,
        // so it sounds on.
        EXPECT_EQ (offs.notes, (std::vector<int> { 48, 55 }));
        EXPECT_EQ (notesOn(), (std::vector<int> { 72 }));
    }

    TEST_F (KeyboardFixture, ReleasingOffTheKeysStillEndsTheChord)
    {
        press (52, shiftKey);
        // The point lies 40 pixels above the keyboard, so no key can be found there and the held
        // chord itself must be what ends.
        releaseAt ({ 500.0f, -40.0f });
        EXPECT_TRUE (notesOn().empty());
    }

    TEST (SplitKeyboardLifetime, ClosingWithAChordHeldLeavesNoNoteOn)
    {
        juce::MidiKeyboardState state;
        {
            // The inner scope destroys the keyboard while the state lives on, so the state can be
            // examined afterwards.
            SplitKeyboard keyboard (state);
            keyboard.setBounds (0, 0, 1052, 182);
            keyboard.setKeyWidth (1052.0f / 29.0f);
            const auto key = keyboard.getRectangleForKey (48);
            keyboard.mouseDownOnKey (48, mouseEventAt (keyboard, { key.getCentreX(), key.getBottom() - 8.0f }));
            // Proves that the chord is sounding, since otherwise the loop below would pass with
            // nothing to end. 55 is the fifth above the clicked 48.
            ASSERT_TRUE (state.isNoteOn (1, 55));
        }
        for (int note = 0; note < 128; ++note)
            EXPECT_FALSE (state.isNoteOn (1, note)) << note;
    }

    TEST_F (KeyboardFixture, ChordZoneIsTintedBelowTheSplitOnlyWhileChordsAreRead)
    {
        // The split is exclusive: 53 is the last white key of the chord zone and 55 the first of
        // the solo zone.
        keyboard->setSplitNote (55);
        const auto fingered = snapshotOf (*keyboard);
        EXPECT_TRUE (isTinted (fingered, 48));
        EXPECT_TRUE (isTinted (fingered, 53));
        EXPECT_FALSE (isTinted (fingered, 55));
        EXPECT_FALSE (isTinted (fingered, 72));

        keyboard->setChordMode (0);
        EXPECT_FALSE (isTinted (snapshotOf (*keyboard), 48));
    }

    TEST_F (KeyboardFixture, KeysFillTheWidthFromC3ToC7)
    {
        EXPECT_FLOAT_EQ (keyboard->getKeyStartPosition (48), 0.0f);
        // Allows for rounding, since the right edge comes from 29 fractional key widths.
        EXPECT_NEAR (keyboard->getRectangleForKey (96).getRight(), 1052.0f, 0.01f);
        EXPECT_EQ (keyboard->getWhiteNoteText (60), "C4");
    }

    TEST (SplitKeyboardKeys, LettersNameTheComputerKeysThatPlayEachNote)
    {
        // Two rows of letters meet at middle C: Z to M cover 48 to 59, and Q to P cover 60 to 76.
        // The entries 47 and 77 lie just outside and must give an empty letter.
        const std::pair<int, const char*> letters[] = {
            { 47, "" }, { 48, "Z" }, { 49, "S" }, { 54, "G" }, { 59, "M" }, { 60, "Q" }, { 61, "2" },
            { 70, "7" }, { 72, "I" }, { 75, "0" }, { 76, "P" }, { 77, "" }
        };
        for (const auto& [note, letter] : letters)
            EXPECT_EQ (SplitKeyboard::keyLetter (note), juce::String (letter)) << note;

        juce::MidiKeyboardState state;
        SplitKeyboard keyboard (state);
        // The framework's own letters are gone; only the instrument's keys are taken.
        EXPECT_TRUE (keyboard.keyPressed (juce::KeyPress ('z')));
        EXPECT_TRUE (keyboard.keyPressed (juce::KeyPress ('0')));
        // A false result leaves the key press to other components. Both this key and the semicolon
        // play notes in JUCE's default mapping, so refusing them shows that the mapping was
        // replaced.
        EXPECT_FALSE (keyboard.keyPressed (juce::KeyPress ('a')));
        EXPECT_FALSE (keyboard.keyPressed (juce::KeyPress (';')));
    }
}

} // namespace QVT::Testing
