#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using QVT::Testing::ProcessorHarness;

/** A host transport as a plug-in sees it through its play head. */
struct HostTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (isPlaying);
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

    bool isPlaying = true;
    std::optional<double> bpm;
};

struct TempoCase
{
    const char* name;
    bool hostIsPlaying;
    std::optional<double> hostBpm;
    float tempoParameter;
    double expectedBpm;
};

void PrintTo (const TempoCase& c, std::ostream* os)
{
    *os << c.name;
}

class TempoFromTheHost : public ::testing::TestWithParam<TempoCase> {};

/** Starts the rhythm and times its steps from the outside: the sample at which
    the published step changes, seen at the end of every short block. An even
    number of steps apart, any swing cancels out. Stops after four steps, or
    after 1.6 s, which at 30 beats per minute (half a second a step) holds two. */
double measuredBpm (ProcessorHarness& harness)
{
    static constexpr double maxSeconds = 1.6;
    static constexpr size_t enoughChanges = 5;
    const auto sampleRate = harness.processor.getSampleRate();
    const auto blockSamples = harness.buffer.getNumSamples();
    harness.processor.postCommand (QVT::Command::StartStop, 0);

    std::vector<int> stepChangedAt;
    auto lastStep = -1;
    for (int done = 0; done < (int) (maxSeconds * sampleRate) && stepChangedAt.size() < enoughChanges; done += blockSamples)
    {
        harness.process();
        const auto step = harness.processor.getDisplayState().step.load();
        if (lastStep >= 0 && step != lastStep)
            stepChangedAt.push_back (done + blockSamples);
        lastStep = step;
    }

    if (stepChangedAt.size() < 3)
        return 0.0;

    const auto numSteps = (int) (stepChangedAt.size() - 1) / 2 * 2;

    const auto stepSamples = (double) (stepChangedAt[(size_t) numSteps] - stepChangedAt.front()) / numSteps;
    return sampleRate * 60.0 / (4.0 * stepSamples); // four steps to the beat
}

TEST_P (TempoFromTheHost, TheRhythmRunsAtTheHostsTempoWithinLimitsOrAtItsOwn)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);

    ProcessorHarness harness (48000.0, 16);
    HostTransport transport;
    transport.isPlaying = c.hostIsPlaying;
    transport.bpm = c.hostBpm;
    harness.processor.setPlayHead (&transport);
    harness.setParameter ("tempo", c.tempoParameter);

    // The step changes are seen to within a block of 16 samples. The shortest
    // span measured, four steps at 300 beats per minute, is 9600 samples, so
    // the reading is good to 0.2 %.
    const auto bpm = measuredBpm (harness);
    EXPECT_NEAR (bpm, c.expectedBpm, c.expectedBpm * 0.005);

    harness.processor.setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Transports, TempoFromTheHost, ::testing::Values (
    TempoCase { "slowHostIsClampedTo30", true, 20.0, 112.0f, 30.0 },
    TempoCase { "hostAt90", true, 90.0, 112.0f, 90.0 },
    TempoCase { "fastHostIsClampedTo300", true, 400.0, 112.0f, 300.0 },
    TempoCase { "stoppedHostLeavesTheTempoParameter", false, 90.0, 140.0f, 140.0 },
    TempoCase { "hostWithoutTempoLeavesTheTempoParameter", true, std::nullopt, 140.0f, 140.0 }),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace
