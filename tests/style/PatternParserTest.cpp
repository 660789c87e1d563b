/*
 * Checks how pattern text becomes playable steps: drum grids written as lanes separated by '|',
 * single lines, the loudness of a drum character, and the index that picks a step within a running
 * bar count. The first tests compare parsed results with expected ones. The last three join
 * parsing and playback: they parse a text, take its bar count and look steps up through stepAt, so
 * the count and the index have to use the same number of steps per bar.
 */
#include "style/PatternParser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using QVT::DrumGrid;
using QVT::PatternParser::parseDrumGrid;
using QVT::PatternParser::parseLine;

// Kit indices spelt out, so that a wrong letter-to-drum mapping in the parser
// shows up here rather than being mirrored.
static constexpr int kick = 0;
static constexpr int snare = 1;
static constexpr int closedHat = 4;
static constexpr int highTom = 9;
static constexpr int ride = 11;

struct GridCase
{
    const char* what;
    std::string text;
    int stepsPerBar;
    // Whole bars in the longest lane met while parsing, rounded down: 16 steps at 12 per bar is
    // one bar, 8 steps at 16 per bar is none. A later lane for the same drum can replace the steps
    // without lowering this number.
    int bars;
    std::vector<std::pair<int, std::string>> lanes; // every lane not listed must be empty
};

// GoogleTest finds this overload through the namespace of GridCase and prints the description;
// without it a parameter would be shown as raw bytes.
void PrintTo (const GridCase& c, std::ostream* os)
{
    *os << c.what;
}

class DrumGridParsing : public ::testing::TestWithParam<GridCase>
{
};

TEST_P (DrumGridParsing, GivesTheBarsAndLanesItSpells)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.what);

    // Lanes start empty here, so comparing all of them below also catches steps that landed on a
    // drum the case does not list.
    DrumGrid expected;
    expected.bars = c.bars;

    for (const auto& [index, steps] : c.lanes)
        expected.lanes[(size_t) index] = steps;

    const auto grid = parseDrumGrid (c.text, c.stepsPerBar);

    EXPECT_EQ (grid.bars, expected.bars);

    for (size_t i = 0; i < expected.lanes.size(); ++i)
        EXPECT_EQ (grid.lanes[i], expected.lanes[i]) << "lane " << i;
}

static const std::string oneBarKick = "x.......x.......";
static const std::string backbeat = "....x.......x...";
static const std::string eighthHats = "x.x.x.x.x.x.x.x.";

// clang-format off
INSTANTIATE_TEST_SUITE_P (
    PatternParser,
    DrumGridParsing,
    ::testing::Values (
        GridCase { "three one-bar lanes", "K:x... .... x... ....|S:.... x... .... x...|h:x.x. x.x. x.x. x.x.", 16, 1, { { kick, oneBarKick }, { snare, backbeat }, { closedHat, eighthHats } } },
        GridCase { "empty text", "", 16, 0, {} },
        GridCase { "separators only", "|||", 16, 0, {} },
        GridCase { "K: alone is no lane", "K:", 16, 0, {} },
        GridCase { "K:x is a one-step lane shorter than a bar", "K:x", 16, 0, { { kick, "x" } } },
        GridCase { "a space before the letter skips the segment", " K:x... .... x... ....|S:.... x... .... x...", 16, 1, { { snare, backbeat } } },
        GridCase { "a space before the colon skips the segment", "K :x... .... x... ....", 16, 0, {} },
        GridCase { "lower-case s is not the snare", "s:.... x... .... x...|K:x... .... x... ....", 16, 1, { { kick, oneBarKick } } },
        GridCase { "h is the closed hat, H the high tom", "h:x.x. x.x. x.x. x.x.|H:.... .... ...x x...", 16, 1, { { closedHat, eighthHats }, { highTom, "...........xx..." } } },
        GridCase { "unknown letters and segments without a colon are skipped", "Q:x... .... x... ....|Kx... .... x... ....|D:x.x. x.x. x.x. x.x.", 16, 1, { { ride, eighthHats } } },
        GridCase { "a later shorter lane replaces the earlier, bars stay", "K:x... .... x... ....|S:.... x... .... x...|K:x...", 16, 1, { { kick, "x..." }, { snare, backbeat } } },
        GridCase { "a later empty lane silences the instrument, bars stay", "K:x... .... x... ....|K: ", 16, 1, { { kick, "" } } },
        GridCase { "spaces in other places", "K: x.. ..... x... ...  .|S:....x.......x...", 16, 1, { { kick, oneBarKick }, { snare, backbeat } } },
        GridCase { "no spaces at all", "K:x.......x.......", 16, 1, { { kick, oneBarKick } } },
        GridCase { "a trailing space is not a step", "K:x... .... x... .... ", 16, 1, { { kick, oneBarKick } } },
        GridCase { "empty segments between lanes", "|K:x... .... x... ....||S:.... x... .... x...|", 16, 1, { { kick, oneBarKick }, { snare, backbeat } } },
        GridCase { "step characters outside the table are kept for playback to read as rests", "K:X.xg ?-o. .... ....", 16, 1, { { kick, "X.xg?-o........." } } },
        GridCase { "a 16-step lane at 12 steps per bar is one bar", "K:x... .... x... ....", 12, 1, { { kick, oneBarKick } } },
        GridCase { "two bars at 16 steps per bar", "K:x... .... x... .... x... .... x.x. ....|h:x.x. x.x. x.x. x.x.", 16, 2, { { kick, "x.......x.......x.......x.x....." }, { closedHat, eighthHats } } },
        GridCase { "two bars at 12 steps per bar", "K:x... .... .... x... .... ....", 12, 2, { { kick, "x...........x..........." } } },
        GridCase { "lanes all shorter than a bar leave the grid silent", "K:x... ....|S:.... x...", 16, 0, { { kick, "x......." }, { snare, "....x..." } } }));
// clang-format on

TEST (PatternParser, LinesLoseEverySpaceAndNothingElse)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "R... .... R.R. ....", "R.......R.R....." },
        { " R--- --R.5 ---3-a. ", "R-----R.5---3-a." },
        { "x.X. s.h. 1234 5-.?", "x.X.s.h.12345-.?" },
        { "", "" },
        { "    ", "" },
    };

    for (const auto& [text, steps] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (parseLine (text).steps, steps);
    }
}

TEST (PatternParser, DrumStepVelocities)
{
    // Case matters: 'g' sounds at 0.32 while 'G' is a rest, and '?' is as loud as 'x'. Characters
    // without a velocity, even the null character, give 0.
    const std::vector<std::pair<char, float>> cases {
        { 'X', 1.0f }, { 'x', 0.72f }, { 'g', 0.32f }, { '?', 0.72f },
        { '.', 0.0f }, { '-', 0.0f }, { 'G', 0.0f }, { ' ', 0.0f }, { '\0', 0.0f },
    };

    for (const auto& [step, velocity] : cases)
    {
        SCOPED_TRACE (std::string (1, step));
        EXPECT_FLOAT_EQ (QVT::drumStepVelocity (step), velocity);
    }
}

struct StepIndexCase
{
    int patternBars, stepsPerBar, barCounter, stepInBar;
    int index;
};

TEST (PatternParser, StepIndexCyclesMultiBarPatternsWithTheBarCounter)
{
    // The index is the counter wrapped into the pattern length, times the steps per bar, plus the
    // step. With 3 bars, counter -7 wraps to 2, so step 1 gives 2 * 16 + 1 = 33; a plain % would
    // leave -1 and a negative index.
    const std::vector<StepIndexCase> cases {
        { 1, 16, 0, 5, 5 },      // one bar repeats every bar
        { 1, 16, 7, 15, 15 },
        { 0, 16, 3, 2, 2 },      // a silent grid still gives an in-bar index
        { 2, 16, 0, 3, 3 },
        { 2, 16, 1, 3, 19 },
        { 2, 16, 2, 3, 3 },
        { 4, 16, 3, 0, 48 },
        { 4, 16, 4, 0, 0 },
        { 2, 12, 1, 4, 16 },
        { 2, 12, 5, 11, 23 },
        { 2, 16, -1, 3, 19 },    // negative counters cycle forwards, never below zero
        { 4, 16, -5, 0, 48 },
        { 4, 12, -4, 7, 7 },
        { 3, 16, -7, 1, 33 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "bars " << c.patternBars << ", steps " << c.stepsPerBar
                                           << ", bar " << c.barCounter << ", step " << c.stepInBar);
        EXPECT_EQ (QVT::patternStepIndex (c.patternBars, c.stepsPerBar, c.barCounter, c.stepInBar), c.index);
    }
}

// What a lane or line sounds at a step: its character, or a rest once the
// index runs past its end.
char stepAt (const std::string& steps, int patternBars, int stepsPerBar, int barCounter, int stepInBar)
{
    // The conversion to an unsigned type turns a negative index into a huge one, which the bounds
    // check then treats as a rest instead of reading before the string.
    const auto index = (size_t) QVT::patternStepIndex (patternBars, stepsPerBar, barCounter, stepInBar);
    return index < steps.size() ? steps[index] : '.';
}

TEST (PatternParser, ShorterLanesOfAMultiBarGridPlayOnlyInTheirFirstBar)
{
    // The kick lane has 32 steps with hits at 0 and 18 and the hat lane only 16, so the kick alone
    // makes the grid two bars long.
    const auto grid = parseDrumGrid ("K:x... .... .... .... ..x. .... .... ....|h:x.x. x.x. x.x. x.x.", 16);
    ASSERT_EQ (grid.bars, 2);

    for (int bar = -2; bar < 4; ++bar)
    {
        SCOPED_TRACE (bar);
        const bool isFirstBar = (bar % 2) == 0;
        EXPECT_EQ (stepAt (grid.lanes[kick], grid.bars, 16, bar, 0), isFirstBar ? 'x' : '.');
        // Step 2 of the second bar is index 16 + 2 = 18, the kick's other hit.
        EXPECT_EQ (stepAt (grid.lanes[kick], grid.bars, 16, bar, 2), isFirstBar ? '.' : 'x');
        // In the second bar the hat's index is 16, one past its last character, so it rests
        // instead of starting over.
        EXPECT_EQ (stepAt (grid.lanes[closedHat], grid.bars, 16, bar, 0), isFirstBar ? 'x' : '.');
    }
}

TEST (PatternParser, TwoBarBassLineAlternatesBarsAtTwelveSteps)
{
    const auto line = parseLine ("R... .... .... l... .... ....");
    const int bars = line.bars (12);
    ASSERT_EQ (bars, 2);

    for (int bar = 0; bar < 6; ++bar)
    {
        SCOPED_TRACE (bar);
        EXPECT_EQ (stepAt (line.steps, bars, 12, bar, 0), bar % 2 == 0 ? 'R' : 'l');
    }
}

TEST (PatternParser, TwelveStepLineIsSilentPastItsEndInASixteenStepBar)
{
    const auto line = parseLine ("RRRR RRRR RRRR");
    // A line shorter than a bar still counts as one bar, whereas a drum grid with only short lanes
    // counts none. Steps 12 to 15 then fall past the text, and bar 3 reads the same characters as
    // bar 0.
    const int bars = line.bars (16);
    ASSERT_EQ (bars, 1);

    for (int step = 0; step < 16; ++step)
    {
        SCOPED_TRACE (step);
        EXPECT_EQ (stepAt (line.steps, bars, 16, 3, step), step < 12 ? 'R' : '.');
    }
}

} // namespace
