/*
 * Checks that program numbers and the rhythm parameter are two views of one value, so a change to
 * either is read back through the other. Tempo tells the paths apart: a program chosen while
 * stopped replaces it, while one chosen during play, a plain parameter change or a number outside
 * the list leaves it alone.
 */
#include "support/ProcessorHarness.h"

#include "style/StyleLibrary.h"

#include <gtest/gtest.h>

namespace
{
using QVT::ParamIndex;
using QVT::StyleLibrary::numRhythms;

// A tempo no rhythm has, so that a tempo set by a program shows.
constexpr float offTempo = 77.0f;

class Programs : public ::testing::TestWithParam<int>
{
protected:
    QVT::Testing::ProcessorHarness harness;
    // Refers into harness, which must stay declared above it because members are initialised in
    // declaration order.
    QVT::QuorviToneProcessor& processor = harness.processor;
};

TEST_P (Programs, EachIsARhythmThatTheProgramChoosesAndFollows)
{
    const auto number = GetParam();
    const auto& rhythm = QVT::StyleLibrary::rhythmAt (number);
    // Wraps from the last rhythm to 0, so the program call below always has a different rhythm to
    // move away from.
    const auto other = (number + 1) % numRhythms;

    ASSERT_EQ (processor.getNumPrograms(), numRhythms);
    EXPECT_EQ (processor.getProgramName (number), juce::String (rhythm.name));

    // Chosen by parameter, a rhythm is the current program and keeps the tempo.
    harness.setParameter ("tempo", offTempo);
    harness.setParameter ("rhythm", (float) other);
    EXPECT_EQ (processor.getCurrentProgram(), other);
    EXPECT_EQ (processor.getFloatParam (ParamIndex::tempo), offTempo);

    // Chosen as a program while stopped, it brings its own tempo, as on the panel.
    processor.setCurrentProgram (number);
    EXPECT_EQ (processor.getIntParam (ParamIndex::rhythm), number);
    EXPECT_EQ (processor.getFloatParam (ParamIndex::tempo), (float) rhythm.tempo);
    EXPECT_EQ (processor.getCurrentProgram(), number);
}

INSTANTIATE_TEST_SUITE_P (EveryRhythm, Programs, ::testing::Range (0, numRhythms));

TEST (ProgramsWhilePlaying, AProgramChosenWhileTheRhythmRunsKeepsThePace)
{
    QVT::Testing::ProcessorHarness harness;
    auto& processor = harness.processor;
    harness.setParameter ("tempo", offTempo);
    processor.postCommand (QVT::Command::StartStop, 0);
    // The posted command waits in a queue until a block runs; without this the program would be
    // chosen while stopped and bring its own tempo.
    harness.process();
    ASSERT_TRUE (processor.getDisplayState().playing.load());

    processor.setCurrentProgram (5);
    EXPECT_EQ (processor.getIntParam (ParamIndex::rhythm), 5);
    EXPECT_EQ (processor.getFloatParam (ParamIndex::tempo), offTempo);
}

TEST (ProgramsOutsideTheList, ChangeNothingAndHaveNoName)
{
    QVT::Testing::ProcessorHarness harness;
    auto& processor = harness.processor;
    harness.setParameter ("rhythm", 3.0f);
    harness.setParameter ("tempo", offTempo);

    // Just below the range, the first number past its end, and one far beyond.
    for (const auto number : { -1, numRhythms, 1000 })
    {
        SCOPED_TRACE (number);
        processor.setCurrentProgram (number);
        EXPECT_EQ (processor.getCurrentProgram(), 3);
        EXPECT_EQ (processor.getFloatParam (ParamIndex::tempo), offTempo);
        EXPECT_TRUE (processor.getProgramName (number).isEmpty());
    }
}

} // namespace
