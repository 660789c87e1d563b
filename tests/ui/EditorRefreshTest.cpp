/*
 * Checks what the panel shows after a refresh tick. A test writes engine state through display(),
 * sets a parameter or edits the override store, runs the tick by hand, and then reads the
 * controls, counts repaints or samples pixels from a snapshot. The panel follows such changes on
 * the tick, so the order is state, tick, look. Two tables cover the texts of the chord and looper
 * displays, and the other tests share the pixel helpers of PanelRefresh.
 */
#include "EditorProbe.h"
#include "PanelTestSupport.h"

#include "sound/BuiltInTones.h"

namespace QVT::Testing
{

namespace
{
    // ARGB values compared exactly with snapshot pixels. The surround is what shows above the keys
    // where neither marker nor hints are drawn.
    static constexpr juce::uint32 surround = 0xff141210;
    static constexpr juce::uint32 markerColour = 0xffff5a3a;

    // The helpers work in panel coordinates and need a snapshot of the whole editor. Heights
    // follow the keyboard's position, but the left offset of 24 and the hint strip's horizontal
    // range are fixed numbers and have to move with the layout.
    struct PanelRefresh : public EditorFixture
    {
        // The marker's tip points down at the left edge of the split key, 3 px above the keys.
        juce::Point<int> markerPoint (int split)
        {
            // Six pixels above the keys is three above the tip, so the point falls inside the
            // marker and not on its edge.
            return { 24 + (int) probe->keyboard().getKeyStartPosition (split), probe->keyboard().getY() - 6 };
        }

        // Scans x from 436 to 1071 in the eleven rows from 14 to 4 pixels above the keys. Anything
        // that differs from the surround counts as a hint, so false means the strip is empty.
        bool hintsDrawn (const juce::Image& image)
        {
            const auto top = probe->keyboard().getY() - 14;
            for (int x = 1076 - 640; x < 1076 - 4; ++x)
                for (int y = top; y < top + 11; ++y)
                    if (pixelAt (image, x, y) != surround)
                        return true;
            return false;
        }

        // Low on a white key of the panel's keyboard: tinted keys are warmer than white.
        bool isTinted (const juce::Image& image, int note)
        {
            const auto key = probe->keyboard().getRectangleForKey (note);
            const juce::Colour c (pixelAt (image, 24 + (int) key.getCentreX(), probe->keyboard().getY() + (int) key.getBottom() - 40));
            // A neutral white or grey has nearly equal red and blue, so a gap above 25 means a
            // warm tint. Use it for white keys only.
            return (int) c.getRed() - (int) c.getBlue() > 25;
        }
    };

    // Sections are plain integers so that a row can hold one outside the enum: 0 intro, 1 main, 2
    // fill, 3 break, 4 ending. Beats and variations count from zero, and -1 means no chord, no
    // bass or no next variation.
    struct ChordLcdCase
    {
        const char* name;
        bool playing, syncArmed, introArmed;
        int section, variation, nextVariation, beat;
        int root, type, bass;
        const char* line1;
        const char* line2;
    };

    class ChordDisplay : public EditorFixture, public ::testing::WithParamInterface<ChordLcdCase> {};

    TEST_P (ChordDisplay, ShowsTheChordOverTheSectionAndBeat)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.name);
        // A reference into the processor's own display state; no audio block runs in this test, so
        // the values stay as written until the tick reads them.
        auto& d = display();
        d.playing = c.playing;
        d.syncArmed = c.syncArmed;
        d.introArmed = c.introArmed;
        d.section = static_cast<QVT::Section> (c.section);
        d.variation = c.variation;
        d.nextVariation = c.nextVariation;
        d.beat = c.beat;
        d.chordRoot = c.root;
        d.chordType = c.type;
        d.chordBass = c.bass;

        probe->tick();

        EXPECT_EQ (probe->chordLcd().getLine1(), juce::String (c.line1));
        EXPECT_EQ (probe->chordLcd().getLine2(), juce::String (c.line2));
    }

    // Root 2 with type 4 and bass 5 reads Dm7/F, while bass 2 equals the root and is left out.
    // Variation 1 on beat 2 reads VAR 2 3, each one higher than stored. A fill shows
    // nextVariation, so 2 gives FILL 3. Type 99 and section 7 check that values out of range still
    // give a readable text.
    INSTANTIATE_TEST_SUITE_P (States, ChordDisplay, ::testing::Values (
        ChordLcdCase { "no chord, stopped", false, false, false, 1, 0, -1, 0, -1, 0, -1, "---", "STOP" },
        ChordLcdCase { "slash chord", false, false, false, 1, 0, -1, 0, 2, 4, 5, "Dm7/F", "STOP" },
        ChordLcdCase { "bass on the root adds nothing", false, false, false, 1, 0, -1, 0, 2, 4, 2, "Dm7", "STOP" },
        ChordLcdCase { "type clamped", false, false, false, 1, 0, -1, 0, 0, 99, -1, "C5", "STOP" },
        ChordLcdCase { "sync wins over intro", false, true, true, 1, 0, -1, 0, -1, 0, -1, "---", "SYNC" },
        ChordLcdCase { "intro armed", false, false, true, 1, 0, -1, 0, -1, 0, -1, "---", "INTRO" },
        ChordLcdCase { "second variation, third beat", true, false, false, 1, 1, -1, 2, 7, 0, -1, "G", "VAR 2 3" },
        ChordLcdCase { "fill names its target", true, false, false, 2, 0, 2, 0, 9, 1, -1, "Am", "FILL 3 1" },
        ChordLcdCase { "intro playing", true, false, false, 0, 0, -1, 3, -1, 0, -1, "---", "INTRO 4" },
        ChordLcdCase { "break", true, false, false, 3, 0, -1, 1, -1, 0, -1, "---", "BREAK 2" },
        ChordLcdCase { "ending", true, false, false, 4, 0, -1, 0, -1, 0, -1, "---", "ENDING 1" },
        ChordLcdCase { "unknown section reads as main", true, false, false, 7, 3, -1, 0, -1, 0, -1, "---", "VAR 4 1" }));

    // The bar counts from zero and the length is in bars. The state is an integer so that a row
    // can go beyond the enum.
    struct LooperLcdCase
    {
        int state, bar, length;
        const char* line1;
        const char* line2;
    };

    class LooperDisplay : public EditorFixture, public ::testing::WithParamInterface<LooperLcdCase> {};

    TEST_P (LooperDisplay, ShowsTheStateOverTheBarOrTheLength)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.line1);
        display().looperState = static_cast<QVT::LooperState> (c.state);
        display().looperBar = c.bar;
        display().looperLength = c.length;
        probe->tick();
        EXPECT_EQ (probe->looperLcd().getLine1(), juce::String (c.line1));
        EXPECT_EQ (probe->looperLcd().getLine2(), juce::String (c.line2));
    }

    // Only REC and LOOP show the position: bar 2 of 8 reads 3/8. The READY row carries bar 5 to
    // show that it is ignored in favour of the length, and state 9 falls back to READY.
    INSTANTIATE_TEST_SUITE_P (States, LooperDisplay, ::testing::Values (
        LooperLcdCase { 0, 0, 16, "EMPTY", "16 BARS" },
        LooperLcdCase { 1, 0, 32, "ARMED", "32 BARS" },
        LooperLcdCase { 2, 0, 16, "REC", "1/16" },
        LooperLcdCase { 3, 2, 8, "LOOP", "3/8" },
        LooperLcdCase { 4, 5, 8, "READY", "8 BARS" },
        LooperLcdCase { 9, 0, 8, "READY", "8 BARS" }));

    TEST_F (PanelRefresh, DisplaysRepaintOnlyWhenTheirTextChanges)
    {
        // The first tick brings the displays up to date before the counters are attached;
        // otherwise that initial change could be counted.
        probe->tick();
        auto& chord = RepaintCounter::attachTo (probe->chordLcd());
        auto& tempo = RepaintCounter::attachTo (probe->tempoLcd());
        auto& looper = RepaintCounter::attachTo (probe->looperLcd());

        probe->tick (3);
        EXPECT_EQ (chord.total() + tempo.total() + looper.total(), 0);

        display().chordRoot = 4;
        // Three ticks but one expected repaint: the first changes the text, and the other two find
        // it the same.
        probe->tick (3);
        EXPECT_EQ (chord.total(), 1);
        EXPECT_EQ (tempo.total(), 0);
        EXPECT_EQ (probe->tempoLcd().getLine1(), "112");
        EXPECT_TRUE (probe->tempoLcd().getLine2().isEmpty());
    }

    TEST_F (PanelRefresh, FillTargetBlinksWhileTheCurrentVariationGoesDarkButStaysPressed)
    {
        auto& d = display();
        d.playing = true;
        d.section = QVT::Section::Main;
        d.variation = 1;
        d.nextVariation = 2;
        d.fillPending = true;
        // Stops just before a flip. The lamp is lit at tick 7, so the change to dark at tick 8
        // falls inside the counted stretch.
        probe->tick (7);

        auto& target = probe->variation (2);
        auto& counter = RepaintCounter::attachTo (target);
        std::vector<bool> lit;
        // Samples ticks 8 to 39, which is 32 values: dark for 8 to 15, lit for 16 to 23, dark for
        // 24 to 31, lit for 32 to 39. The flips at 8, 16, 24 and 32 are the four repaints expected
        // below. Ending on a lit phase also matters for the snapshot further down.
        for (int tick = 8; tick < 40; ++tick)
        {
            probe->tick();
            lit.push_back (target.isLampLit());
        }

        const std::vector<bool> expected { false, false, false, false, false, false, false, false,
                                           true, true, true, true, true, true, true, true,
                                           false, false, false, false, false, false, false, false,
                                           true, true, true, true, true, true, true, true };
        EXPECT_EQ (lit, expected);
        EXPECT_EQ (counter.total(), 4);  // once per flip, never in between
        EXPECT_EQ (target.getLedColour(), 0xffff4d3bu);

        // The lamp and the pressed look are separate states: the variation still playing loses its
        // lamp to the blinking target but stays down.
        EXPECT_FALSE (probe->variation (1).isLedOn());
        EXPECT_TRUE (probe->variation (1).isActive());
        EXPECT_TRUE (probe->fill().isLedBlinking());

        // What is drawn agrees: the lit lamp's centre, the pressed body's top edge.
        const auto image = snapshotOf (*editor);
        // Variation buttons are 56 pixels apart from x 212, and the lamp is 26 in, so variation 2
        // is sampled at x 350 and variation 1 at 294.
        EXPECT_EQ (pixelAt (image, 212 + 56 * 2 + 26, 308 + 6), 0xffff4d3bu);
        EXPECT_EQ (pixelAt (image, 212 + 56 * 1 + 26, 308 + 6), PanelButton::unlitLampColour);
        const juce::Colour pressedTop (pixelAt (image, 212 + 56 * 1 + 26, 308 + 15));
        // Variation 3 is neither playing nor pending, so its top edge serves as the resting
        // brightness.
        const juce::Colour restingTop (pixelAt (image, 212 + 56 * 3 + 26, 308 + 15));
        EXPECT_LT (pressedTop.getBrightness(), restingTop.getBrightness());
    }

    TEST_F (PanelRefresh, TransportLampsFollowTheEngine)
    {
        auto& d = display();
        d.syncArmed = true;
        d.introArmed = true;
        probe->tick();
        EXPECT_TRUE (probe->sync().isLedOn() && probe->sync().isLedBlinking() && probe->sync().isActive());
        EXPECT_TRUE (probe->introEnding().isLedOn() && probe->introEnding().isActive());
        EXPECT_FALSE (probe->startStop().isLedOn());
        // The lamp of the current variation is lit even while the transport is stopped.
        EXPECT_TRUE (probe->variation (0).isLedOn());

        d.syncArmed = false;
        d.introArmed = false;
        d.playing = true;
        d.section = QVT::Section::Break;
        d.endingPending = true;
        probe->tick();
        EXPECT_TRUE (probe->startStop().isLedOn() && probe->startStop().isActive());
        EXPECT_EQ (probe->startStop().getLedColour(), 0xff62ff6eu);
        EXPECT_TRUE (probe->breakButton().isLedOn());
        // A pending ending makes the shared intro and ending button blink without pressing it;
        // only the armed intro showed it as active.
        EXPECT_TRUE (probe->introEnding().isLedBlinking());
        EXPECT_FALSE (probe->introEnding().isActive());
    }

    TEST_F (PanelRefresh, LearnedSplitMovesTheMarker)
    {
        probe->tick();
        // Proves that the marker is drawn at the starting split of 60, so that its absence there
        // later means something.
        const auto before = snapshotOf (*editor);
        EXPECT_EQ (pixelAt (before, markerPoint (60).x, markerPoint (60).y), markerColour);

        probe->click (probe->splitSet());
        // The click arms the split learn before the note arrives; the note then takes effect in
        // the audio block, and the panel picks the new split up on the following tick.
        probe->tick();
        auto& counter = RepaintCounter::attachTo (*editor);
        playNote (53);
        probe->tick();
        // At least one, since this test is about the marker moving and not about the exact number
        // of repaints.
        EXPECT_GE (counter.whole, 1);

        const auto after = snapshotOf (*editor);
        EXPECT_EQ (pixelAt (after, markerPoint (53).x, markerPoint (53).y), markerColour);
        EXPECT_EQ (pixelAt (after, markerPoint (60).x, markerPoint (60).y), surround);
        // With the split at 53, key 55 has left the chord zone and 52 is still in it; at 60 both
        // were below the split.
        EXPECT_FALSE (isTinted (after, 55));
        EXPECT_TRUE (isTinted (after, 52));
    }

    TEST_F (PanelRefresh, WholePanelRepaintsOnlyForSplitMarkerAndTimeKnobChanges)
    {
        probe->tick();
        auto& counter = RepaintCounter::attachTo (*editor);

        // Twenty ticks with nothing changed must not repaint the whole panel.
        probe->tick (20);
        EXPECT_EQ (counter.whole, 0);

        setParam ("split", 64.0f);
        probe->tick (3);
        // Exactly one over three ticks: the tick that sees the new split repaints, and the later
        // ones find it unchanged.
        EXPECT_EQ (counter.whole, 1);
        EXPECT_EQ (probe->keyboard().getSplitNote(), 64);

        counter.reset();
        // The chord mode decides whether marker and hints are drawn around the keys, so it too
        // needs the whole panel.
        setParam ("chordMode", 1.0f);
        probe->tick (3);
        EXPECT_EQ (counter.whole, 1);
    }

    TEST_F (PanelRefresh, LoopingHidesTheChordZoneTheMarkerAndTheHints)
    {
        probe->tick();
        // The picture before looping shows that both helpers do find hints and tint, so their
        // false results afterwards are not empty.
        const auto playing = snapshotOf (*editor);
        EXPECT_TRUE (hintsDrawn (playing));
        EXPECT_TRUE (isTinted (playing, 50));

        display().looperState = QVT::LooperState::Looping;
        probe->tick();
        // Only what the keyboard is told changes. The chordMode parameter is not touched here,
        // which is why mode 2 is back as soon as the looper leaves Looping.
        EXPECT_EQ (probe->keyboard().getChordMode(), 0);
        const auto looping = snapshotOf (*editor);
        EXPECT_FALSE (hintsDrawn (looping));
        EXPECT_EQ (pixelAt (looping, markerPoint (60).x, markerPoint (60).y), surround);
        EXPECT_FALSE (isTinted (looping, 50));
        EXPECT_TRUE (probe->loopPlay().isLedOn() && probe->loopPlay().isActive());

        display().looperState = QVT::LooperState::Ready;
        probe->tick();
        EXPECT_EQ (probe->keyboard().getChordMode(), 2);
    }

    TEST_F (PanelRefresh, ChordModeOffTintsNothingAndPlaysSingleNotes)
    {
        setParam ("chordMode", 0.0f);
        probe->tick();
        const auto image = snapshotOf (*editor);
        EXPECT_FALSE (isTinted (image, 50));
        EXPECT_FALSE (hintsDrawn (image));
        EXPECT_TRUE (probe->chordMode (0).isLedOn() && probe->chordMode (0).isActive());

        // Every key is left to the framework, which plays it alone.
        auto& keyboard = probe->keyboard();
        // Three keys below the split at 60 and one above it; with the mode off they must all
        // behave alike, even with Shift held.
        for (const auto note : { 48, 52, 57, 64 })
        {
            const auto key = keyboard.getRectangleForKey (note);
            const auto e = mouseEventAt (keyboard, { key.getCentreX(), key.getBottom() - 8.0f }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
            // True tells the framework's keyboard to play the key itself. The handler is called
            // directly here, so nobody acts on that answer and no note may be on when the loop is
            // over.
            EXPECT_TRUE (keyboard.mouseDownOnKey (note, e)) << note;
            EXPECT_TRUE (keyboard.getMouseChordNotes().isEmpty());
            keyboard.mouseUpOnKey (note, e);
        }
        for (int n = 0; n < 128; ++n)
            EXPECT_FALSE (processor.keyboardState.isNoteOn (1, n)) << n;
    }

    TEST_F (PanelRefresh, CustomLampsShowWhatTheUserHasEdited)
    {
        auto& store = processor.getOverrideStore();
        probe->tick();
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE (probe->custom (i).isOn()) << i;

        // Choosing a kit is not an edit, so the drum lamp stays dark until a tune is changed
        // below.
        store.setKit (3);
        probe->tick();
        EXPECT_FALSE (probe->custom (0).isOn());

        store.setTune (2, 1.5f);
        // Line part 0 is the bass, so lamp 1 lights while lamp 2, for the chords, stays dark.
        store.setLine (0, 2, "R... R... R... R...");
        store.setTone (OverrideStore::soloTone, builtInToneAt (4));
        probe->tick();
        EXPECT_TRUE (probe->custom (0).isOn());
        EXPECT_TRUE (probe->custom (1).isOn());
        EXPECT_FALSE (probe->custom (2).isOn());
        EXPECT_TRUE (probe->custom (3).isOn());

        // The parameter value is the index of the lit button: 2 lights harmony button 2 and leaves
        // button 0 dark.
        setParam ("harmony", 2.0f);
        probe->tick();
        EXPECT_FALSE (probe->harmony (0).isOn());
        EXPECT_TRUE (probe->harmony (2).isOn());

        EXPECT_FALSE (probe->levelMatch().isOn());
        setParam ("levelMatch", 1.0f); // as a host or a loaded song sets it
        probe->tick();
        EXPECT_TRUE (probe->levelMatch().isOn());
    }
}

} // namespace QVT::Testing
