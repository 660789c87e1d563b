#include "engine/PerformanceLog.h"
#include "records/EngineCommand.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using QVT::PerformanceEvent;
using QVT::PerformanceLog;

PerformanceEvent drumHit (int instrument)
{
    PerformanceEvent e;
    e.type = PerformanceEvent::Type::drumHit;
    e.instrument = (int16_t) instrument;
    return e;
}

TEST (PerformanceLog, AFullRingDropsAndCountsWhatDoesNotFitAndKeepsTheOrder)
{
    PerformanceLog log (3); // rounded up to 4
    auto& reader = log.reader();

    for (int i = 0; i < 6; ++i)
        log.push (drumHit (i));
    EXPECT_EQ (reader.getDroppedCount(), 2u);

    // Read in ragged pieces, then write on past the end of the ring.
    std::vector<PerformanceEvent> out (8);
    ASSERT_EQ (reader.read (out.data(), 3), 3);
    log.push (drumHit (6));
    ASSERT_EQ (reader.read (out.data() + 3, 8), 2);
    EXPECT_EQ (reader.read (out.data(), 8), 0);

    for (const auto& [index, instrument] : std::vector<std::pair<size_t, int>> { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 6 } })
        EXPECT_EQ (out[index].instrument, instrument) << "event " << index;
    EXPECT_EQ (reader.getDroppedCount(), 2u);
}

//==============================================================================
/** Where in the host's blocks a note goes down and comes up. */
struct TimingCase
{
    int blockSamples;
    int64_t noteOnSample;
    int64_t noteOffSample;
};

void PrintTo (const TimingCase& c, std::ostream* os) { *os << c.blockSamples << "-sample blocks, note at " << c.noteOnSample; }

class LoggedTiming : public ::testing::TestWithParam<TimingCase> {};

/** The log is only worth having if its times are the times the notes are
    heard: the output stays exactly silent until the logged sample plus the
    processor's latency, and sounds straight after. */
struct TimedRun
{
    std::vector<float> output;
    std::vector<PerformanceEvent> events;
    int latency = 0;
    int64_t drumPadSample = 0;
};

/** The note, then (when asked) a drum pad struck once the note has ended. */
TimedRun playNoteAndPad (const TimingCase& c, bool strikesPad)
{
    TimedRun run;
    QVT::Testing::ProcessorHarness h (48000.0, c.blockSamples);
    h.setParameter ("chordMode", 0.0f);
    run.latency = h.processor.getLatencySamples();
    const int64_t drumPadBlock = (c.noteOffSample + 9000) / c.blockSamples + 1;
    run.drumPadSample = drumPadBlock * c.blockSamples;
    const auto total = run.drumPadSample + c.blockSamples + 4000;

    for (int64_t start = 0; start < total; start += c.blockSamples)
    {
        juce::MidiBuffer midi;
        for (const auto& [sample, message] : { std::pair { c.noteOnSample, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                               std::pair { c.noteOffSample, juce::MidiMessage::noteOff (1, 69) } })
            if (sample >= start && sample < start + c.blockSamples)
                midi.addEvent (message, (int) (sample - start));
        if (strikesPad && start == run.drumPadSample)
            h.processor.postCommand (QVT::Command::DrumPad, 0);

        h.process (midi);
        run.output.insert (run.output.end(), h.buffer.getReadPointer (0), h.buffer.getReadPointer (0) + c.blockSamples);
    }

    run.events.resize (64);
    run.events.resize ((size_t) h.processor.getPerformanceLog().read (run.events.data(), (int) run.events.size()));
    return run;
}

const PerformanceEvent* findEvent (const std::vector<PerformanceEvent>& events, PerformanceEvent::Type type)
{
    for (const auto& e : events)
        if (e.type == type)
            return &e;
    return nullptr;
}

/** The log is only worth having if its times are the times the notes are
    heard: the output stays exactly as it was until the logged sample plus
    the processor's latency, and changes straight after. */
TEST_P (LoggedTiming, NotesAndDrumHitsAreLoggedAtTheSampleTheyAreHeard)
{
    const auto& c = GetParam();
    const auto withPad = playNoteAndPad (c, true);
    const auto withoutPad = playNoteAndPad (c, false);

    const auto* start = findEvent (withPad.events, PerformanceEvent::Type::noteStart);
    const auto* end = findEvent (withPad.events, PerformanceEvent::Type::noteEnd);
    const auto* hit = findEvent (withPad.events, PerformanceEvent::Type::drumHit);
    ASSERT_TRUE (start != nullptr && end != nullptr && hit != nullptr);

    EXPECT_EQ (start->part, QVT::Part::Solo);
    EXPECT_EQ (start->pitch, 69);
    EXPECT_FLOAT_EQ (start->velocity, 100.0f / 127.0f);
    EXPECT_EQ (start->sample, c.noteOnSample);
    EXPECT_EQ (end->pitch, 69);
    EXPECT_EQ (end->sample, c.noteOffSample);
    EXPECT_EQ (hit->sample, withPad.drumPadSample);

    // A wave that starts at a zero crossing may take a sample or two to be heard.
    int64_t heard = 0;
    while (heard < (int64_t) withPad.output.size() && withPad.output[(size_t) heard] == 0.0f)
        ++heard;
    EXPECT_GE (heard, start->sample + withPad.latency);
    EXPECT_LE (heard, start->sample + withPad.latency + 2);

    // The kick's first stored samples round to zero in a coarse kit, so it
    // is heard a few samples in; five, whatever the blocks.
    static constexpr int kickFirstSound = 5;
    int64_t drumHeard = 0;
    while (drumHeard < (int64_t) withPad.output.size() && withPad.output[(size_t) drumHeard] == withoutPad.output[(size_t) drumHeard])
        ++drumHeard;
    EXPECT_EQ (drumHeard, hit->sample + withPad.latency + kickFirstSound);
}

INSTANTIATE_TEST_SUITE_P (BlockSplits, LoggedTiming, ::testing::Values (
    TimingCase { 512, 1324, 6000 },
    TimingCase { 64, 1000, 1001 },
    TimingCase { 1, 777, 4321 },
    TimingCase { 4096, 4095, 8192 }));

} // namespace
