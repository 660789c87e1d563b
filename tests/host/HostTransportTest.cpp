#include "engine/PerformanceLog.h"
#include "records/EngineCommand.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
using QVT::PerformanceEvent;
using QVT::Testing::ProcessorHarness;

static constexpr double sampleRate = 48000.0;
static constexpr int blockSamples = 512;
static constexpr int eightBeat = 0;  // 4/4, straight
static constexpr int waltz = 14;     // 3/4, straight

/** What the host's transport does at the start of a block. */
struct HostAction
{
    enum class Kind { play, stop, locate, tempo, freeze };

    int block;
    Kind kind;
    double value = 0.0; // locate: quarter notes; tempo: beats a minute; freeze: 1 stops the position moving, 0 lets it go on
};

/** How the host tells the plug-in where it is. */
enum class HostStyle
{
    everyBlock,     // a position in quarter notes in every block, as a VST3 host gives
    onlyOnChange    // a time in samples, and only in a block in which the transport changed, as an LV2 host under JACK gives
};

/** A host's transport, driven block by block, and what it reported. */
struct ScriptedHost final : juce::AudioPlayHead
{
    struct Block
    {
        int64_t start;
        double ppq;
        double quartersPerSample;
        bool playing;
    };

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (style == HostStyle::onlyOnChange && ! changed)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, 4 });
        if (style == HostStyle::everyBlock)
        {
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / numerator) * numerator);
        }
        else
        {
            info.setTimeInSamples ((int64_t) std::llround (ppq * 60.0 / bpm * sampleRate));
        }
        return info;
    }

    void beginBlock (int index, int64_t start, const std::vector<HostAction>& script)
    {
        changed = index == 0;
        for (const auto& action : script)
        {
            if (action.block != index)
                continue;

            changed = true;
            switch (action.kind)
            {
                case HostAction::Kind::play: playing = true; break;
                case HostAction::Kind::stop: playing = false; break;
                case HostAction::Kind::locate: ppq = action.value; break;
                case HostAction::Kind::tempo: bpm = action.value; break;
                case HostAction::Kind::freeze: frozen = action.value != 0.0; break;
            }
        }
        history.push_back ({ start, ppq, bpm / 60.0 / sampleRate, playing });
    }

    void endBlock (int numSamples)
    {
        if (playing && ! frozen)
            ppq += numSamples * history.back().quartersPerSample;
    }

    /** The sample at which the host reaches a point of its grid, at or after
        a sample: the first sample less than half a sample before it. */
    std::optional<int64_t> sampleOf (double point, int64_t atOrAfter) const
    {
        for (const auto& block : history)
        {
            if (! block.playing)
                continue;

            const auto exact = (point - block.ppq) / block.quartersPerSample;
            const auto offset = (int64_t) std::floor (exact + 0.5);
            if (offset >= 0 && offset < blockSamples && block.start + offset >= atOrAfter)
                return block.start + offset;
        }
        return std::nullopt;
    }

    HostStyle style = HostStyle::everyBlock;
    bool playing = false;
    bool changed = false;
    bool frozen = false; // playing, with a position that stands still
    double ppq = 0.0;
    double bpm = 123.0; // a step is 5853.66 samples: no step falls on a block's edge by chance
    int numerator = 4;
    std::vector<Block> history;
};

/** Plays blocks under the scripted host, with the panel's commands posted
    before the blocks named, and keeps what the band did and sounded. */
struct HostRun
{
    std::vector<PerformanceEvent> events;
    std::vector<float> output;
    int latency = 0;

    std::vector<PerformanceEvent> ofType (PerformanceEvent::Type type) const
    {
        std::vector<PerformanceEvent> found;
        for (const auto& e : events)
            if (e.type == type)
                found.push_back (e);
        return found;
    }

    /** Every step the band took, bar lines included, in the order of their samples. */
    std::vector<PerformanceEvent> steps() const
    {
        auto all = ofType (PerformanceEvent::Type::barLine);
        const auto others = ofType (PerformanceEvent::Type::step);
        all.insert (all.end(), others.begin(), others.end());
        std::sort (all.begin(), all.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
        return all;
    }
};

HostRun runUnderHost (ScriptedHost& host, int rhythm, const std::vector<HostAction>& script, int numBlocks,
                      const std::vector<std::pair<int, QVT::Command>>& commands = {}, bool followsHost = true)
{
    HostRun run;
    ProcessorHarness harness (sampleRate, blockSamples);
    harness.setParameter ("rhythm", (float) rhythm);
    harness.setParameter ("followHost", followsHost ? 1.0f : 0.0f);
    harness.processor.setPlayHead (&host);
    run.latency = harness.processor.getLatencySamples();

    std::vector<PerformanceEvent> chunk (256);
    for (int b = 0; b < numBlocks; ++b)
    {
        host.beginBlock (b, (int64_t) b * blockSamples, script);
        for (const auto& [block, command] : commands)
            if (block == b)
                harness.processor.postCommand (command, 0);

        harness.process();
        host.endBlock (blockSamples);
        run.output.insert (run.output.end(), harness.buffer.getReadPointer (0), harness.buffer.getReadPointer (0) + blockSamples);

        for (int n; (n = harness.processor.getPerformanceLog().read (chunk.data(), (int) chunk.size())) > 0;)
            run.events.insert (run.events.end(), chunk.begin(), chunk.begin() + n);
    }

    harness.processor.setPlayHead (nullptr);
    return run;
}

//==============================================================================
struct TransportCase
{
    const char* name;
    HostStyle style;
    int rhythm;
    int hostNumerator;
    std::vector<HostAction> script;
    int numBlocks;
    double firstStepPpq;                 // where the band's first step sounds
    std::vector<double> barLinePpqs;     // every bar line the band plays, in order, as host positions
    std::optional<int> stopBlock;        // the band falls silent at this block's first sample
};

void PrintTo (const TransportCase& c, std::ostream* os) { *os << c.name; }

class HostTransport : public ::testing::TestWithParam<TransportCase> {};

using A = HostAction;
using K = HostAction::Kind;

/** A span of samples in quarter notes at the scripted host's tempo. */
double quartersIn (double samples) { return samples * 123.0 / 60.0 / sampleRate; }

/** The band's steps are the host's: its first step and every bar line fall
    on the sample at which the host's position reaches them, whether the
    host starts on a bar line or inside a block in the middle of a bar,
    loops, jumps, changes tempo, stops, or counts three to the bar. */
TEST_P (HostTransport, TheBandsFirstStepAndBarLinesFallOnTheHostsGrid)
{
    const auto& c = GetParam();
    ScriptedHost host;
    host.style = c.style;
    host.numerator = c.hostNumerator;
    const auto run = runUnderHost (host, c.rhythm, c.script, c.numBlocks);

    const auto steps = run.steps();
    ASSERT_FALSE (steps.empty()) << "the band never played";

    const auto firstStep = host.sampleOf (c.firstStepPpq, 0);
    ASSERT_TRUE (firstStep.has_value());
    EXPECT_EQ (steps.front().sample, *firstStep);

    // The first drum hit is the first step's, at its sample.
    const auto hits = run.ofType (PerformanceEvent::Type::drumHit);
    ASSERT_FALSE (hits.empty());
    EXPECT_EQ (hits.front().sample, *firstStep);

    const auto barLines = run.ofType (PerformanceEvent::Type::barLine);
    ASSERT_EQ (barLines.size(), c.barLinePpqs.size());
    int64_t searchFrom = 0;
    for (size_t i = 0; i < barLines.size(); ++i)
    {
        const auto expected = host.sampleOf (c.barLinePpqs[i], searchFrom);
        ASSERT_TRUE (expected.has_value()) << "bar line " << i;
        EXPECT_EQ (barLines[i].sample, *expected) << "bar line " << i << " at " << c.barLinePpqs[i] << " quarters";
        searchFrom = *expected + 1;
    }

    if (c.stopBlock.has_value())
    {
        const auto stopSample = (int64_t) *c.stopBlock * blockSamples;
        EXPECT_LT (steps.back().sample, stopSample) << "a step after the host stopped";

        const auto sections = run.ofType (PerformanceEvent::Type::section);
        ASSERT_FALSE (sections.empty());
        EXPECT_EQ (sections.back().section, PerformanceEvent::stopped);
        EXPECT_EQ (sections.back().sample, stopSample);
    }
}

// At 123 beats a minute a quarter note is 23414.63 samples, 45.73 blocks.
INSTANTIATE_TEST_SUITE_P (PlayHeads, HostTransport, ::testing::Values (
    TransportCase { "startAtBar1", HostStyle::everyBlock, eightBeat, 4,
                    { A { 0, K::play } }, 600, 0.0, { 0.0, 4.0, 8.0, 12.0 }, {} },
    // The host starts in block 3, 300.4 samples before the seventh step of
    // bar 3 (the sixteenth 1.5 quarters into the bar).
    TransportCase { "startAtStep7OfBar3InsideABlock", HostStyle::everyBlock, eightBeat, 4,
                    { A { 3, K::locate, 9.5 - quartersIn (300.4) }, A { 3, K::play } }, 330, 9.5, { 12.0, 16.0 }, {} },
    TransportCase { "stopInBar2", HostStyle::everyBlock, eightBeat, 4,
                    { A { 0, K::play }, A { 250, K::stop } }, 330, 0.0, { 0.0, 4.0 }, 250 },
    // Two bars and a half, then back to a quarter note and a half after the song's start.
    TransportCase { "loopBack", HostStyle::everyBlock, eightBeat, 4,
                    { A { 0, K::play }, A { 457, K::locate, 1.5 } }, 800, 0.0, { 0.0, 4.0, 8.0, 4.0, 8.0 }, {} },
    TransportCase { "jumpForwardIntoBar7", HostStyle::everyBlock, eightBeat, 4,
                    { A { 0, K::play }, A { 250, K::locate, 25.37 } }, 600, 0.0, { 0.0, 4.0, 28.0, 32.0 }, {} },
    TransportCase { "tempoChangeInBar1", HostStyle::everyBlock, eightBeat, 4,
                    { A { 0, K::play }, A { 123, K::tempo, 97.0 } }, 700, 0.0, { 0.0, 4.0, 8.0, 12.0 }, {} },
    TransportCase { "waltzOnAThreeFourHostFromBeat2", HostStyle::everyBlock, waltz, 3,
                    { A { 0, K::locate, 4.0 }, A { 0, K::play } }, 550, 4.0, { 6.0, 9.0, 12.0, 15.0 }, {} },
    // The waltz keeps its own bar from the host's bar line it starts on.
    TransportCase { "waltzOnAFourFourHost", HostStyle::everyBlock, waltz, 4,
                    { A { 0, K::locate, 4.0 }, A { 0, K::play } }, 520, 4.0, { 4.0, 7.0, 10.0, 13.0 }, {} },
    // A loop back to bar 2 starts the waltz's bar again on that bar line.
    TransportCase { "waltzOnAFourFourHostLoopsBackToBar2", HostStyle::everyBlock, waltz, 4,
                    { A { 0, K::locate, 4.0 }, A { 0, K::play }, A { 400, K::locate, 4.0 } }, 600, 4.0, { 4.0, 7.0, 10.0, 4.0, 7.0 }, {} },
    TransportCase { "eightBeatOnAThreeFourHost", HostStyle::everyBlock, eightBeat, 3,
                    { A { 0, K::locate, 3.0 }, A { 0, K::play } }, 520, 3.0, { 3.0, 7.0, 11.0 }, {} },
    TransportCase { "samplesOnlyOnChangeStartAtBar1", HostStyle::onlyOnChange, eightBeat, 4,
                    { A { 0, K::play } }, 600, 0.0, { 0.0, 4.0, 8.0, 12.0 }, {} },
    // Started on a whole sample, 5.4 quarters in: the next step is the seventh of bar 2.
    TransportCase { "samplesOnlyOnChangeStartInsideABar", HostStyle::onlyOnChange, eightBeat, 4,
                    { A { 2, K::locate, quartersIn (126439.0) }, A { 2, K::play }, A { 320, K::stop } }, 330, 5.5, { 8.0, 12.0 }, 320 }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
/** A host that reports "playing" with a position that stands still (block
    11 starts 221.66 samples before the second step, so every block would see
    that step due again) leaves the band playing on at its tempo, a step
    apart, with no step struck twice; when the position moves again the
    band goes back to it as to a loop. */
TEST (HostTransportFrozen, APositionStandingStillStrikesNoStepAgain)
{
    constexpr double stepSamples = 60.0 / 123.0 / 2.0 * sampleRate / 2.0; // a sixteenth: 5853.66 samples
    constexpr int freezeBlock = 11, thawBlock = 211;
    ScriptedHost host;
    const auto run = runUnderHost (host, eightBeat, { A { 0, K::play }, A { freezeBlock, K::freeze, 1.0 }, A { thawBlock, K::freeze, 0.0 } }, 400);

    const auto steps = run.steps();
    const auto frozenFrom = (int64_t) freezeBlock * blockSamples, frozenTo = (int64_t) thawBlock * blockSamples;
    int stepsWhileFrozen = 0;
    for (size_t i = 1; i < steps.size(); ++i)
    {
        if (steps[i].sample < frozenFrom || steps[i].sample >= frozenTo)
            continue;
        ++stepsWhileFrozen;
        EXPECT_NEAR ((double) (steps[i].sample - steps[i - 1].sample), stepSamples, 1.0) << "step at sample " << steps[i].sample;
    }
    EXPECT_NEAR (stepsWhileFrozen, (frozenTo - frozenFrom) / stepSamples, 1.0);

    // Moving again from where it stood, the host is heard where it is: the
    // next bar line is the one after its position, on its sample.
    const auto nextBar = host.sampleOf (4.0, frozenTo);
    ASSERT_TRUE (nextBar.has_value());
    const auto barLines = run.ofType (PerformanceEvent::Type::barLine);
    EXPECT_TRUE (std::any_of (barLines.begin(), barLines.end(), [&] (const auto& e) { return e.sample == *nextBar; }));
}

//==============================================================================
/** The rendered first hit: silence up to the sample the host's grid gives
    it (after the processor's latency), the hit straight after; a start one
    sample later in the block is heard one sample later. */
TEST (HostTransportAudio, TheFirstHitIsHeardAtItsSampleInsideTheBlock)
{
    std::vector<int64_t> delays;
    for (const auto samplesBeforeTheStep : { 300.4, 299.4, 41.2 })
    {
        SCOPED_TRACE (samplesBeforeTheStep);
        ScriptedHost host;
        const auto run = runUnderHost (host, eightBeat, { A { 3, K::locate, 9.5 - quartersIn (samplesBeforeTheStep) }, A { 3, K::play } }, 12);

        const auto hit = host.sampleOf (9.5, 0);
        ASSERT_TRUE (hit.has_value());
        EXPECT_EQ (*hit, 3 * blockSamples + (int64_t) std::lround (samplesBeforeTheStep));

        int64_t firstSound = 0;
        while (firstSound < (int64_t) run.output.size() && run.output[(size_t) firstSound] == 0.0f)
            ++firstSound;

        // The hi-hat's first stored samples round to nothing: it is heard a few samples in.
        const auto delay = firstSound - *hit - run.latency;
        EXPECT_GE (delay, 0);
        EXPECT_LE (delay, 16);
        delays.push_back (delay);
    }

    EXPECT_EQ (delays[0], delays[1]);
    EXPECT_EQ (delays[0], delays[2]);
}

/** With the host stopped the panel's START plays as it always has: at once,
    on the band's own clock. With "Follow host" off a playing host starts
    nothing. */
TEST (HostTransportPanel, AStoppedHostLeavesTheBandToThePanelAndFollowHostOffIgnoresIt)
{
    {
        ScriptedHost host;
        host.ppq = 5.3;
        const auto run = runUnderHost (host, eightBeat, {}, 40, { { 7, QVT::Command::StartStop } });
        const auto barLines = run.ofType (PerformanceEvent::Type::barLine);
        ASSERT_FALSE (barLines.empty());
        EXPECT_EQ (barLines.front().sample, 7 * blockSamples);
    }
    {
        ScriptedHost host;
        const auto run = runUnderHost (host, eightBeat, { A { 0, K::play } }, 40, {}, false);
        EXPECT_TRUE (run.ofType (PerformanceEvent::Type::barLine).empty());
        EXPECT_TRUE (run.ofType (PerformanceEvent::Type::drumHit).empty());
    }
}

/** The panel's STOP silences a band that follows a playing host, and its
    START brings the band back on the host's grid, at the step due. */
TEST (HostTransportPanel, StartAndStopWhileTheHostPlaysKeepTheHostsGrid)
{
    ScriptedHost host;
    const auto run = runUnderHost (host, eightBeat, { A { 0, K::play } }, 400,
                                   { { 100, QVT::Command::StartStop }, { 300, QVT::Command::StartStop } });

    const auto stepsAfter = [&run] (int64_t sample) {
        std::vector<PerformanceEvent> found;
        for (const auto& e : run.events)
            if ((e.type == PerformanceEvent::Type::step || e.type == PerformanceEvent::Type::barLine) && e.sample >= sample)
                found.push_back (e);
        return found;
    };

    // Silent from the STOP to the START; then, at 6.56 quarters, the next
    // sixteenth is at 6.75.
    const auto restarted = stepsAfter (100 * blockSamples);
    ASSERT_FALSE (restarted.empty());
    EXPECT_EQ (restarted.front().sample, host.sampleOf (6.75, 300 * blockSamples));
    EXPECT_EQ (restarted.front().step, 11);

    const auto barLines = run.ofType (PerformanceEvent::Type::barLine);
    ASSERT_EQ (barLines.size(), 2u);
    EXPECT_EQ (barLines[1].sample, host.sampleOf (8.0, 300 * blockSamples));
}

/** An ending asked for plays out when the host stops: the ending's two
    bars on the host's last tempo, then silence; without one the band stops
    with the host. */
TEST (HostTransportPanel, TheHostsStopPlaysOutAnArmedEnding)
{
    ScriptedHost host;
    // Armed in bar 1; the host stops in bar 2, the first bar of the ending.
    const auto run = runUnderHost (host, eightBeat, { A { 0, K::play }, A { 250, K::stop } }, 700, { { 100, QVT::Command::IntroEnding } });

    const auto barLines = run.ofType (PerformanceEvent::Type::barLine);
    ASSERT_EQ (barLines.size(), 3u) << "bar 1, then the ending's two bars";

    // The ending's last bar comes a bar after its first, as at the host's tempo.
    const auto barSamples = 4.0 * 60.0 / 123.0 * sampleRate;
    EXPECT_NEAR ((double) (barLines[2].sample - barLines[1].sample), barSamples, 1.0);

    const auto sections = run.ofType (PerformanceEvent::Type::section);
    ASSERT_GE (sections.size(), 3u);
    EXPECT_EQ (sections[sections.size() - 2].section, (int16_t) QVT::Section::Ending);
    EXPECT_EQ (sections.back().section, PerformanceEvent::stopped);
    EXPECT_GT (sections.back().sample, barLines[2].sample);
}

} // namespace
