/*
 * Drives the step editors for the bass and chord lines by clicking cells and buttons, then checks
 * the text stored for the line or the pixels drawn. In a line each character is one step and '.'
 * is a rest. The fixture opens the bass editor; the chord tests open the other one themselves. A
 * cell click is checked in the store straight away, while a tick comes between a click and a check
 * of a button's lit state.
 */
#include "CustomPanelProbes.h"

#include "style/StyleLibrary.h"

namespace QVT::Testing
{

namespace
{
    struct LineEditor : public CustomPanelFixture
    {
        LineEditor() { open (1); }

        std::string builtInLine() { return StyleLibrary::builtInPart (Part::Bass, 0, 0).lines16[0].steps; }
    };

    TEST_F (LineEditor, ClicksPlaceReplaceAndRemoveSymbols)
    {
        // The clicks below rely on this line: step 5 must be a rest so that a symbol is placed
        // there, and a root must exist somewhere so that one is replaced.
        const auto original = builtInLine();
        ASSERT_EQ (original.size(), 16u);
        ASSERT_EQ (original[5], '.');
        const auto root = original.find ('R');
        ASSERT_NE (root, std::string::npos);

        bass.clickCell ('5', 5);
        auto expected = original;
        expected[5] = '5';
        EXPECT_EQ (store().getLine (0, 0).steps, expected) << "the whole line is stored with the one change";
        probe->tick();
        EXPECT_TRUE (bass.reset().isOn());

        // The same symbol on its own cell takes it away and leaves a rest.
        bass.clickCell ('5', 5);
        EXPECT_EQ (store().getLine (0, 0).steps, original);

        bass.clickCell ('3', (int) root);
        EXPECT_EQ (store().getLine (0, 0).steps[root], '3');

        click (bass.reset());
        probe->tick();
        EXPECT_EQ (store().getLine (0, 0).steps, original);
        EXPECT_FALSE (bass.reset().isOn());
    }

    TEST_F (LineEditor, TwoBarsCopiesBarOneAndThenDropsBarTwo)
    {
        const auto original = builtInLine();
        click (bass.twoBars());
        probe->tick();
        EXPECT_EQ (bass.line(), original + original);
        EXPECT_TRUE (bass.bar (1).isVisible());
        EXPECT_TRUE (bass.twoBars().isOn());

        // Bar 2 is edited apart from bar 1.
        click (bass.bar (1));
        probe->tick();
        EXPECT_TRUE (bass.bar (1).isOn());
        bass.clickCell ('9', 5);
        // The clicked column counts within the bar on show, so column 5 of bar 2 is character 16 +
        // 5 = 21 of the line.
        EXPECT_EQ (bass.line()[16 + 5], '9');
        EXPECT_EQ (bass.line()[5], original[5]);

        click (bass.twoBars());
        probe->tick();
        EXPECT_EQ (bass.line(), original);
        // Bar 2 was selected, so dropping it has to bring the selection back to bar 1, index 0.
        EXPECT_EQ (bass.selectedBar(), 0);
        EXPECT_FALSE (bass.bar (0).isVisible());
        EXPECT_FALSE (bass.twoBars().isOn());
    }

    TEST_F (LineEditor, ClearLeavesAsManyBarsOfRests)
    {
        click (bass.twoBars());
        click (bass.clear());
        probe->tick();
        // Clearing keeps the length: two bars of 16 steps give 32 rests, not 16.
        EXPECT_EQ (store().getLine (0, 0).steps, std::string (32, '.'));
        EXPECT_TRUE (bass.bar (1).isVisible());
    }

    TEST_F (LineEditor, AStepOutsideThePaletteTakesTheClickedSymbol)
    {
        store().setLine (0, 0, "Rz..............");
        bass.clickCell ('o', 1);
        EXPECT_EQ (store().getLine (0, 0).steps, "Ro..............");
    }

    TEST_F (LineEditor, TiesDrawAsOneBandAcrossTheirSteps)
    {
        store().setLine (0, 0, "R---....55......");
        probe->tick();
        const auto image = snapshotOf (bass.panel);
        const auto tieRow = bass.cellCentre ('-', 2).y;
        const auto fifthRow = bass.cellCentre ('5', 8).y;
        // Left edge of a step's column: 948 pixels from x 92 shared by 16 steps is 59.25 each, so
        // step 2 starts at 210 and step 9 at 625.
        const auto boundary = [] (int step) { return (int) (92.0f + (float) step * 948.0f / 16.0f); };

        // The step line between two tied steps is covered; between two notes it shows.
        EXPECT_TRUE (isNear (pixelAt (image, boundary (2), tieRow), 0xff76c96a, 80));
        EXPECT_FALSE (isNear (pixelAt (image, boundary (9), fifthRow), 0xff76c96a, 80));
        EXPECT_TRUE (isNear (pixelAt (image, bass.cellCentre ('5', 9).x, fifthRow), 0xff76c96a));
    }

    TEST_F (LineEditor, ThePlayedStepIsHighlightedOnlyOnTheBarOnShow)
    {
        // With only rests left, no note can colour the two sampled cells, so a difference in
        // brightness comes from the highlight.
        click (bass.clear());
        auto& d = display();
        d.playing = true;
        d.variation = 0;
        d.bar = 4;
        d.step = 7;  // step 6 has just sounded
        probe->tick();

        const auto image = snapshotOf (bass.panel);
        const auto y = bass.cellCentre ('R', 0).y;
        const auto played = pixelAt (image, bass.cellCentre ('R', 6).x, y);
        const auto other = pixelAt (image, bass.cellCentre ('R', 9).x, y);
        EXPECT_GT (juce::Colour (played).getBrightness(), juce::Colour (other).getBrightness() + 0.05f);

        d.variation = 1;
        probe->tick();
        EXPECT_EQ (pixelAt (snapshotOf (bass.panel), bass.cellCentre ('R', 6).x, y), other);
    }

    class LineMetre : public LineEditor, public ::testing::WithParamInterface<MetreCase> {};

    TEST_P (LineMetre, ShowsAColumnPerStepWithABeatLineEveryFour)
    {
        const auto row = GetParam();
        SCOPED_TRACE ("rhythm " + juce::String (row.rhythm));
        selectRhythm (row.rhythm);
        click (bass.clear());
        probe->tick();

        const auto image = snapshotOf (bass.panel);
        const auto y = bass.cellCentre ('R', 0).y;
        int beatLines = 0, stepLines = 0;
        // Both ends are scanned, since the grid's closing line lies at 92 + 948 = 1040.
        for (int x = 92; x <= 1040; ++x)
        {
            beatLines += isNear (pixelAt (image, x, y), 0xff5a524b, 2) ? 1 : 0;
            stepLines += isNear (pixelAt (image, x, y), 0xff35302c, 2) ? 1 : 0;
        }
        // A bar of 16 steps has 17 lines: 5 on the beats, counting both ends, and 12 between them.
        EXPECT_EQ (beatLines, row.steps / 4 + 1);
        EXPECT_EQ (stepLines, row.steps - row.steps / 4);

        // The last column takes the last step of the bar.
        bass.clickCell ('R', row.steps - 1);
        // Only the bar's own steps are compared; anything stored after them stays out of the
        // check.
        EXPECT_EQ (store().getLine (0, 0).steps.substr (0, (size_t) row.steps), std::string ((size_t) row.steps - 1, '.') + "R");
    }

    INSTANTIATE_TEST_SUITE_P (Rhythms, LineMetre, bothMetres);

    TEST_F (LineEditor, ChordPanelLightsTheVoicingInUseAndBassHasNone)
    {
        EXPECT_TRUE (bass.voicings().empty());

        setParam ("rhythm", 1.0f);  // its own chord part plays TOP 3
        open (2);
        EXPECT_TRUE (chords.voicings()[1]->isOn());
        EXPECT_FALSE (chords.voicings()[0]->isOn());

        click (*chords.voicings()[3]);
        probe->tick();
        // A voicing button's place in the list is the number the store keeps.
        EXPECT_EQ (store().getVoicing(), 3);
        EXPECT_TRUE (chords.voicings()[3]->isOn());
        EXPECT_FALSE (chords.voicings()[1]->isOn());
    }

    TEST_F (LineEditor, ChordClicksWriteChordSymbols)
    {
        open (2);
        click (chords.clear());
        chords.clickCell ('X', 0);
        chords.clickCell ('s', 4);
        chords.clickCell ('-', 5);
        // The first argument of getLine picks the part, 0 for bass and 1 for chords in these
        // tests, and a chord edit must leave no bass entry behind.
        EXPECT_EQ (store().getLine (1, 0).steps, "X...s-..........");
        EXPECT_TRUE (store().content().bassParts.empty());
    }
}

} // namespace QVT::Testing
