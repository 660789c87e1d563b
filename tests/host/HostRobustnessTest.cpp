#include "host/HostSession.h"
#include "sound/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace QVT::Testing;

constexpr double sessionSeconds = 0.5;

/** Whatever a host may hand over: a rate and the block size it prepares with. */
using HostSetup = std::tuple<double, int>;

std::string describe (const HostSetup& setup)
{
    return std::to_string ((int) std::get<0> (setup)) + " Hz, blocks of " + std::to_string (std::get<1> (setup));
}

/** Index of the first sample in either channel that is NaN, infinite,
    subnormal or beyond full scale; -1 when there is none. */
int firstBadSample (const juce::AudioBuffer<float>& audio)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (const auto x = audio.getSample (channel, i); ! isClean (x) || std::abs (x) > 1.0f)
                return i;
    return -1;
}

/** The largest difference between two renderings, and where it is. */
std::pair<float, int> largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    std::pair<float, int> worst { 0.0f, -1 };
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (const auto d = std::abs (a.getSample (channel, i) - b.getSample (channel, i)); d > worst.first)
                worst = { d, i };
    return worst;
}

// Two renderings of the same MIDI may differ only where a block boundary
// itself matters. Parameters and commands stay fixed here, which leaves the
// lo-fi stage: when a part's last voice ends, the value its sample-and-hold
// keeps is cleared at the end of the host's block instead of at its next hold
// step, a few samples later. A voice ends below 2e-4 of full level; times the
// largest tone gain (1.6), the default part level (0.75) and volume (0.8) that
// leftover is under 2e-4 for those few samples, and less after the effects.
// (In practice the renderings come out identical.)
constexpr float blockBoundaryTolerance = 2.5e-4f;

class HostRobustness : public ::testing::TestWithParam<HostSetup>
{
protected:
    double sampleRate() const { return std::get<0> (GetParam()); }
    int blockSamples() const { return std::get<1> (GetParam()); }
    int sessionSamples() const { return samplesAt (sessionSeconds, sampleRate()); }

    /** A processor whose first chord starts the rhythm, so that the whole
        accompaniment runs within the MIDI alone, at the fastest tempo the
        parameter allows, so that half a second holds eight steps. */
    static void armSyncStart (QVT::QuorviToneProcessor& processor)
    {
        setParameter (processor, "tempo", 240.0f);
        processor.postCommand (QVT::Command::SyncStart, 0);
    }

    /** The same for every block size at a rate, so worked out once per rate
        in a process that runs several rows. */
    const juce::AudioBuffer<float>& renderInOneBlock()
    {
        static std::map<int, juce::AudioBuffer<float>> byRate;
        auto& rendered = byRate[juce::roundToInt (sampleRate())];

        if (rendered.getNumSamples() == 0)
        {
            QVT::QuorviToneProcessor processor;
            prepareLikeAHost (processor, sampleRate(), sessionSamples());
            armSyncStart (processor);
            HostSession session { [this] { return sessionSamples(); } };
            rendered = session.play (processor, chordsAndMelody(), sessionSamples());
        }

        return rendered;
    }
};

TEST_P (HostRobustness, AWholeSessionStaysCleanAndAllocatesNothing)
{
    SCOPED_TRACE (describe (GetParam()));

    QVT::QuorviToneProcessor processor;
    prepareLikeAHost (processor, sampleRate(), blockSamples());
    processor.publishContent();

    // The panel's every command, with ordinary and out-of-range arguments, and
    // a host automating random parameters to random values, between blocks.
    juce::Random random (juce::roundToInt (sampleRate()) + blockSamples());
    const auto commandEvery = samplesAt (0.04, sampleRate());
    const auto parameterEvery = samplesAt (0.01, sampleRate());
    int nextCommand = 0, nextCommandAt = 0, nextParameterAt = 0;
    auto& parameters = processor.getParameters();

    HostSession session;
    session.nextBlockSize = [this] { return blockSamples(); };
    session.betweenBlocks = [&] (int start)
    {
        for (; nextCommandAt <= start; nextCommandAt += commandEvery, ++nextCommand)
        {
            const auto code = static_cast<QVT::Command> (nextCommand % QVT::numCommands);
            const auto arg = random.nextInt (juce::Range<int> (-2, 18));
            processor.postCommand (code, arg);
        }

        for (; nextParameterAt <= start; nextParameterAt += parameterEvery)
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
    };

    const auto out = session.play (processor, chordsAndMelody(), sessionSamples());

    EXPECT_EQ (firstBadSample (out), -1);
    EXPECT_EQ (session.allocations, 0u);
}

TEST_P (HostRobustness, RaggedAndOversizedBlocksPlayLikeOneBlock)
{
    SCOPED_TRACE (describe (GetParam()));
    const auto& reference = renderInOneBlock();
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.05f) << "the session must sound";

    QVT::QuorviToneProcessor processor;
    prepareLikeAHost (processor, sampleRate(), blockSamples());
    armSyncStart (processor);

    // Mostly blocks of any size up to the prepared one; every fifth block is
    // longer than the host promised, which the processor must split itself.
    juce::Random random (blockSamples());
    int blockCount = 0;
    HostSession session;
    session.nextBlockSize = [&]
    {
        const auto limit = ++blockCount % 5 == 0 ? 3 * blockSamples() + 1 : blockSamples();
        return 1 + random.nextInt (limit);
    };

    const auto ragged = session.play (processor, chordsAndMelody(), sessionSamples());

    const auto [difference, at] = largestDifference (reference, ragged);
    EXPECT_LE (difference, blockBoundaryTolerance) << "at sample " << at << " of " << blockCount << " blocks";
    EXPECT_EQ (firstBadSample (ragged), -1);
}

TEST_P (HostRobustness, PreparingAgainWithoutReleaseLeavesNothingSounding)
{
    SCOPED_TRACE (describe (GetParam()));
    const auto play = [this] (QVT::QuorviToneProcessor& processor, bool startOnTheFirstChord)
    {
        if (startOnTheFirstChord)
            armSyncStart (processor);
        HostSession session { [this] { return blockSamples(); } };
        return session.play (processor, chordsAndMelody(), sessionSamples());
    };

    // The solo tone's sample-and-hold clock runs on across a prepare, which
    // would move every held sample; "E.Piano" (1) has no such stage.
    static constexpr float toneWithoutSampleAndHold = 1.0f;

    QVT::QuorviToneProcessor fresh;
    setParameter (fresh, "soloTone", toneWithoutSampleAndHold);
    prepareLikeAHost (fresh, sampleRate(), blockSamples());
    const auto expected = play (fresh, true);

    // A host that changes its device settings in the middle of a performance
    // prepares again straight away, without releasing first. The first
    // performance plays every key on the solo voice, with the echo on, so that
    // voices, echo and reverb are all busy when the host prepares again; the
    // chord part stays unplayed, as its voice leading remembers the last
    // voicing across a prepare on purpose, and a synchronised start stays
    // armed across it.
    QVT::QuorviToneProcessor moved;
    setParameter (moved, "soloTone", toneWithoutSampleAndHold);
    setParameter (moved, "chordMode", 0.0f);
    setParameter (moved, "echo", 1.0f);
    prepareLikeAHost (moved, 44100.0, 333);
    play (moved, false);

    // Back to the defaults the fresh instance plays with: "Fingered", no echo.
    setParameter (moved, "chordMode", 2.0f);
    setParameter (moved, "echo", 0.0f);
    prepareLikeAHost (moved, sampleRate(), blockSamples());
    const auto replayed = play (moved, true);

    // Nothing of the earlier performance may ring on: until the first note
    // comes out of the limiter's look-ahead, the output is digital silence.
    const auto firstNoteOut = samplesAt (chordsAndMelody().front().seconds, sampleRate()) + moved.getLatencySamples();
    EXPECT_EQ (replayed.getMagnitude (0, firstNoteOut), 0.0f);

    const auto [difference, at] = largestDifference (expected, replayed);
    EXPECT_LE (difference, blockBoundaryTolerance) << "at sample " << at;
    EXPECT_EQ (firstBadSample (replayed), -1);
}

INSTANTIATE_TEST_SUITE_P (Hosts, HostRobustness,
    ::testing::Combine (::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                        ::testing::Values (1, 7, 32, 64, 511, 512, 4096)),
    [] (const auto& row) { return std::to_string ((int) std::get<0> (row.param)) + "Hz_" + std::to_string (std::get<1> (row.param)); });

} // namespace
