/*
 * Drives the drum editor with simulated clicks and knob turns, then compares three results: the
 * section held by the store, the commands queued for the engine, and the pixels or lamps on the
 * panel. DrumEditor opens the panel before a test body starts. A test normally keeps a copy of the
 * section, acts, ticks the probe so the panel catches up, and only then reads lamps or takes a
 * snapshot. Pixel checks depend on the fixed pad grid given by padX.
 */
#include "CustomPanelProbes.h"

#include "style/StyleLibrary.h"

namespace QVT::Testing
{

namespace
{
    static constexpr juce::uint32 amber = 0xffffb73b;

    struct DrumEditor : public CustomPanelFixture
    {
        DrumEditor() { open (0); }

        // Reads the section as the store holds it now, so the result is the built-in pattern only
        // until the first edit. Tests call it first and keep the copy for comparison.
        SectionText builtIn (int section = 0) { return store().getSection (section); }

        /** The first drum that has no steps in a section. */
        int silentDrum (const SectionText& section)
        {
            // An empty row and a row of dots both count as silent, because find_first_not_of
            // returns npos for either.
            for (int i = 0; i < numDrumInstruments; ++i)
                if (section.rows[(size_t) i].find_first_not_of ('.') == std::string::npos)
                    return i;
            // The failure is recorded without leaving the function, so the caller still gets a
            // valid drum index.
            ADD_FAILURE() << "every drum plays";
            return 0;
        }

        // Left edge of a step's pad: columns are 64 pixels apart starting at 12, so step 3 begins
        // at 204. Name plates and tune knobs are checked on the same columns.
        static int padX (int step) { return 64 * step + 12; }
        juce::Image picture() { return snapshotOf (drums.panel); }
    };

    struct PadCase
    {
        char step;
        juce::uint32 lamp;
        bool hasCaption;
    };

    TEST_F (DrumEditor, ClicksCycleGhostHitAccentOffWithTheirLampsAndCaptions)
    {
        const auto original = builtIn();
        const auto drum = silentDrum (original);
        drums.clickPlate (drum);

        // The order is the click order: each entry is what one more click on the same pad gives.
        // It starts at the ghost hit because the chosen drum is silent.
        const PadCase cycle[] = { { 'g', 0xffb2382d, true }, { 'x', 0xffff4d3b, false }, { 'X', amber, true }, { '.', 0xff4a1d18, false } };
        for (const auto& expected : cycle)
        {
            SCOPED_TRACE (juce::String::charToString (expected.step));
            drums.clickPad (0);
            probe->tick();

            EXPECT_EQ (store().getSection (0).rows[(size_t) drum][0], expected.step);
            // This holds after the fourth click too: the pad is empty again, but the section still
            // counts as edited.
            EXPECT_TRUE (store().isSectionEdited (0));
            EXPECT_TRUE (drums.reset().isOn());

            const auto image = picture();
            const auto y = expected.step == '.' ? 70 : 72;  // a struck pad sinks by two pixels
            // The lamp is sampled at x 41, at y 82 for a struck pad and y 80 for an empty one.
            EXPECT_TRUE (isNear (pixelAt (image, padX (0) + 29, y + 10), expected.lamp));
            // Only zero or more than zero dark pixels matters, so the check does not depend on the
            // exact shape of the letters.
            const auto captionPixels = countNear (image, { padX (0) + 6, y + 22, 46, 24 }, 0xff221a0c, 40);
            EXPECT_EQ (captionPixels > 0, expected.hasCaption);
        }

        // Every other drum of the built-in section was copied as it was.
        const auto edited = store().getSection (0);
        // A built-in bar count below 1 is expected to read as 1 once the section has been edited.
        EXPECT_EQ (edited.bars, std::max (1, original.bars));
        for (int i = 0; i < numDrumInstruments; ++i)
        {
            if (i != drum)
            {
                EXPECT_EQ (edited.rows[(size_t) i], original.rows[(size_t) i]) << "drum " << i;
            }
        }
    }

    TEST_F (DrumEditor, ClearEmptiesOnlyTheSelectedDrum)
    {
        const auto original = builtIn();
        // If this row were empty from the start, clearing it would prove nothing.
        ASSERT_FALSE (original.rows[0].empty());
        // Two plates are clicked so that the test shows clear acting on the last one selected, not
        // on the first.
        drums.clickPlate (1);
        drums.clickPlate (0);
        click (drums.clear());
        probe->tick();

        const auto edited = store().getSection (0);
        // Clear leaves an empty string rather than a row of dots.
        EXPECT_TRUE (edited.rows[0].empty());
        for (int i = 1; i < numDrumInstruments; ++i)
            EXPECT_EQ (edited.rows[(size_t) i], original.rows[(size_t) i]) << "drum " << i;

        // The kick's plate loses its dot; the snare's keeps it.
        const auto image = picture();
        EXPECT_FALSE (isNear (pixelAt (image, 12 + 53, 39), 0xff8a3d1a));
        EXPECT_TRUE (isNear (pixelAt (image, 76 + 53, 39), 0xffff4d3b));
    }

    TEST_F (DrumEditor, TwoBarsDoublesEveryDrumAndThenKeepsBarOne)
    {
        const auto original = builtIn();
        // The expected rows below are built from a single bar, so the test stops here if the
        // section already has two.
        ASSERT_EQ (original.bars, 1);
        click (drums.twoBars());
        probe->tick();

        const auto doubled = store().getSection (0);
        EXPECT_EQ (doubled.bars, 2);
        for (int i = 0; i < numDrumInstruments; ++i)
        {
            const auto& row = original.rows[(size_t) i];
            // Brings a row to exactly 16 steps before doubling it. A row of 5 characters is padded
            // to 21, cut to 16 and doubled to 32; an empty row stays empty and so doubles to
            // empty.
            const auto bar = row.empty() ? row : (row + std::string (16, '.')).substr (0, 16);
            EXPECT_EQ (doubled.rows[(size_t) i], bar + bar) << "drum " << i;
        }
        EXPECT_TRUE (drums.bar (1).isVisible());
        EXPECT_TRUE (drums.twoBars().isOn());

        // Bar two is selected before it is removed, so that the check of selectedBar below shows
        // the selection falling back to bar one.
        click (drums.bar (1));
        click (drums.twoBars());
        probe->tick();
        const auto halved = store().getSection (0);
        EXPECT_EQ (halved.bars, 1);
        EXPECT_EQ (halved.rows[0], doubled.rows[0].substr (0, 16));
        EXPECT_EQ (drums.selectedBar(), 0);
        EXPECT_FALSE (drums.bar (1).isVisible());
    }

    TEST_F (DrumEditor, ResetOfATwoBarSectionOnBarTwoReturnsToBarOneOfTheBuiltIn)
    {
        const auto original = builtIn();
        const auto drum = silentDrum (original);
        drums.clickPlate (drum);
        click (drums.twoBars());
        probe->tick();
        click (drums.bar (1));
        probe->tick();
        drums.clickPad (3);
        // Bar two starts at index 16 of the same string, so pad 3 writes to index 19.
        EXPECT_EQ (store().getSection (0).rows[(size_t) drum][16 + 3], 'g');

        click (drums.reset());
        probe->tick();
        EXPECT_EQ (store().getSection (0), original);
        EXPECT_EQ (drums.selectedBar(), 0);
        EXPECT_FALSE (drums.bar (1).isVisible());
        EXPECT_FALSE (drums.reset().isOn());

        // The same pad now writes to index 3, which shows that reset also dropped the bar offset.
        // Only the first four characters are compared, so the length of the row does not matter.
        drums.clickPad (3);
        const auto edited = store().getSection (0);
        EXPECT_EQ (edited.bars, 1);
        EXPECT_EQ (edited.rows[(size_t) drum].substr (0, 4), "...g");
    }

    TEST_F (DrumEditor, TuningSoundsTheDrumShowsItsPitchAndLightsTheCustomLamp)
    {
        click (drums.tune());
        EXPECT_TRUE (drums.tuneKnob (3).isVisible());
        EXPECT_FALSE (drums.section (0).isVisible());
        EXPECT_FALSE (drums.clear().isVisible());
        // Empties the queue so that the next drain holds only what the knob sends.
        drainCommands();

        // The synchronous notification runs the knob's listeners before setValue returns, so the
        // store and the queue can be checked without a tick.
        drums.tuneKnob (3).setValue (3.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (store().getTune (3), 3.0f);
        EXPECT_EQ (drainCommands(), (std::vector<std::pair<Command, int>> { { Command::DrumPad, 3 } }));
        probe->tick();
        EXPECT_TRUE (probe->custom (0).isOn());
        EXPECT_TRUE (drums.reset().isOn());

        const auto image = picture();
        EXPECT_GT (countNear (image, { padX (3), 100, 58, 14 }, amber, 40), 10) << "+3 in amber under its knob";
        EXPECT_EQ (countNear (image, { padX (4), 100, 58, 14 }, amber, 40), 0) << "an untuned drum reads 0 in grey";

        // In tune mode a name plate sounds its drum and the pads stay out of the way.
        drums.clickPlate (7);
        // Pad 7 is clicked as well, yet a single command for drum 7 is expected and the section
        // must stay unedited.
        drums.clickPad (7);
        EXPECT_EQ (drainCommands(), (std::vector<std::pair<Command, int>> { { Command::DrumPad, 7 } }));
        EXPECT_FALSE (store().isSectionEdited (0));

        // Drum 5 is moved off zero so that the Alt-click below has something to undo. Double-click
        // and Alt-click are two ways to the same reset.
        drums.tuneKnob (5).setValue (-4.0, juce::sendNotificationSync);
        drums.tuneKnob (3).mouseDoubleClick (mouseEventAt (drums.tuneKnob (3), { 18.0f, 18.0f }));
        EXPECT_FLOAT_EQ (store().getTune (3), 0.0f);
        drums.tuneKnob (5).mouseDown (mouseEventAt (drums.tuneKnob (5), { 18.0f, 18.0f },
                                                    juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
        EXPECT_FLOAT_EQ (store().getTune (5), 0.0f);

        // Gives the drums -1, 0 and +1 in turn, so reset meets lowered, untouched and raised
        // drums.
        for (int i = 0; i < numDrumInstruments; ++i)
            drums.tuneKnob (i).setValue (i % 3 - 1, juce::sendNotificationSync);
        click (drums.reset());
        probe->tick();
        EXPECT_FALSE (store().hasCustomTuning());
        EXPECT_FALSE (probe->custom (0).isOn());
        for (int i = 0; i < numDrumInstruments; ++i)
            EXPECT_EQ (drums.tuneKnob (i).getValue(), 0.0) << "drum " << i;
    }

    TEST_F (DrumEditor, SwingTextRunsFromFiftyToSeventyFivePercent)
    {
        selectRhythm (3);  // swings at 67%
        EXPECT_EQ (drums.swingText(), "67%");

        // The last turn goes past the top: 0.9 is held at 0.75 in both the text and the stored
        // value.
        const std::pair<double, const char*> turns[] = { { 0.5, "50%" }, { 0.62, "62%" }, { 0.75, "75%" }, { 0.9, "75%" } };
        for (const auto& [value, text] : turns)
        {
            drums.swingKnob().setValue (value, juce::sendNotificationSync);
            EXPECT_EQ (drums.swingText(), juce::String (text));
            EXPECT_FLOAT_EQ (store().getSwing(), (float) juce::jmin (0.75, value));
        }
    }

    TEST_F (DrumEditor, KitButtonsChooseTheKitAndLightIt)
    {
        click (drums.kit (4));
        probe->tick();
        EXPECT_EQ (store().getKit(), 4);
        EXPECT_TRUE (drums.kit (4).isOn());
        // The rhythm's own kit must go dark, which can only be seen if that kit is not number 4.
        EXPECT_FALSE (drums.kit (StyleLibrary::rhythmAt (0).kit).isOn());
        EXPECT_FALSE (probe->custom (0).isOn()) << "a kit alone is no custom pattern";
    }

    class DrumMetre : public DrumEditor, public ::testing::WithParamInterface<MetreCase> {};

    TEST_P (DrumMetre, ShowsAPadPerStepColouredByBeat)
    {
        const auto row = GetParam();
        SCOPED_TRACE ("rhythm " + juce::String (row.rhythm));
        selectRhythm (row.rhythm);
        // A silent drum keeps its pads unstruck, so none has sunk and the sampled row at y 73
        // meets them at the same height.
        drums.clickPlate (silentDrum (builtIn()));
        probe->tick();

        const auto image = picture();
        const juce::uint32 beatColours[] = { 0xfff0ebdd, 0xffbd6773, 0xff5d69bf, 0xffbd6773 };
        // Four steps share a beat colour: step 3 uses entry 0, step 5 entry 1 and step 14 entry 3.
        for (int j = 0; j < row.steps; ++j)
            EXPECT_TRUE (isNear (pixelAt (image, padX (j) + 6, 73), beatColours[(j / 4) % 4], 12)) << "pad " << j;
        for (int j = row.steps; j < 16; ++j)
            EXPECT_TRUE (isNear (pixelAt (image, padX (j) + 6, 73), 0xff1e1b19)) << "no pad " << j;

        // Pad 15 exists only with 16 steps. With fewer, the click must leave the section unedited.
        drums.clickPad (15);
        EXPECT_EQ (store().isSectionEdited (0), row.steps == 16);
    }

    INSTANTIATE_TEST_SUITE_P (Rhythms, DrumMetre, bothMetres);

    TEST_F (DrumEditor, OutlinesTheStepJustPlayedOfTheSectionThatPlays)
    {
        click (drums.section (1));
        auto& d = display();
        d.playing = true;
        d.section = QVT::Section::Main;
        d.variation = 1;
        d.step = 4;  // step 3 has just sounded
        probe->tick();

        // Looks for white two pixels left of the pad. It takes a new snapshot on each call, so it
        // can be used again after every tick.
        const auto outlined = [this] (int step) { return isNear (pixelAt (picture(), padX (step) - 2, 95), 0xffffffff, 40); };
        EXPECT_TRUE (outlined (3));
        EXPECT_FALSE (outlined (4));

        // The panel still shows section 1 while variation 0 plays, so no step may be outlined.
        d.variation = 0;
        probe->tick();
        EXPECT_FALSE (outlined (3));

        d.section = QVT::Section::Fill;  // a fill plays: its sections follow, the variations do not
        // With variation 0, a fill matches section button 4, so the outline returns at step 3.
        click (drums.section (4));
        probe->tick();
        EXPECT_TRUE (outlined (3));
    }
}

} // namespace QVT::Testing
