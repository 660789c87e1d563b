#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using QVT::Testing::ProcessorHarness;

struct Span
{
    int start = 0;
    int length = 0;
    int notesHeldBefore = 0; // solo notes already applied when the span was rendered

    bool operator== (const Span&) const = default;
};

void PrintTo (const Span& s, std::ostream* os)
{
    *os << "{" << s.start << ", " << s.length << ", held " << s.notesHeldBefore << "}";
}

/** Records every render call and every executed command. */
struct RecordingProbe : QVT::AccompanimentEngine::Probe
{
    RecordingProbe (QVT::AccompanimentEngine& e, const float* blockStart) : engine (e), base (blockStart)
    {
        spans.reserve (64);
        commands.reserve (256);
    }

    void rendered (const float* left, int numSamples) override
    {
        int held = 0;
        for (int note = 0; note < 128; ++note)
            held += engine.isSoloNoteHeld (note) ? 1 : 0;
        spans.push_back ({ (int) (left - base), numSamples, held });
    }

    void commandHandled (QVT::Command code, int32_t arg) override { commands.emplace_back (code, arg); }

    QVT::AccompanimentEngine& engine;
    const float* base;
    std::vector<Span> spans;
    std::vector<std::pair<QVT::Command, int32_t>> commands;
};

class ProcessorBlock : public ::testing::Test
{
protected:
    ProcessorBlock() : probe (harness.engine(), harness.buffer.getReadPointer (0))
    {
        harness.setParameter ("chordMode", 0.0f); // every key a solo note, so each event is visible
        harness.engine().setProbe (&probe);
    }

    ~ProcessorBlock() override { harness.engine().setProbe (nullptr); }

    ProcessorHarness harness;
    RecordingProbe probe;
};

struct TimingCase
{
    const char* name;
    std::vector<int> eventPositions;
    std::vector<Span> expectedSpans;
    int heldAfterBlock;
};

class RenderTiming : public ProcessorBlock, public ::testing::WithParamInterface<TimingCase> {};

TEST_P (RenderTiming, RendersUpToEachEventThenAppliesIt)
{
    const auto& c = GetParam();
    juce::MidiBuffer midi;
    for (size_t i = 0; i < c.eventPositions.size(); ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (int) i, (juce::uint8) 100), c.eventPositions[i]);

    harness.process (midi);

    EXPECT_EQ (probe.spans, c.expectedSpans);
    int held = 0;
    for (int note = 0; note < 128; ++note)
        held += harness.engine().isSoloNoteHeld (note) ? 1 : 0;
    EXPECT_EQ (held, c.heldAfterBlock);
}

INSTANTIATE_TEST_SUITE_P (Blocks, RenderTiming, ::testing::Values (
    TimingCase { "noMidi", {}, { { 0, 512, 0 } }, 0 },
    TimingCase { "eventAtZero", { 0 }, { { 0, 512, 1 } }, 1 },
    TimingCase { "twoEvents", { 100, 300 }, { { 0, 100, 0 }, { 100, 200, 1 }, { 300, 212, 2 } }, 2 },
    TimingCase { "sameSample", { 200, 200 }, { { 0, 200, 0 }, { 200, 312, 2 } }, 2 },
    TimingCase { "beforeBlock", { -40 }, { { 0, 512, 1 } }, 1 },
    TimingCase { "atBlockEnd", { 512 }, { { 0, 512, 0 } }, 1 },
    TimingCase { "pastBlockEnd", { 100, 9000 }, { { 0, 100, 0 }, { 100, 412, 1 } }, 2 },
    TimingCase { "lastSample", { 511 }, { { 0, 511, 0 }, { 511, 1, 1 } }, 1 }),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (ProcessorBlock, CommandQueueKeepsSixtyThreeAndWrapsAround)
{
    for (int i = 0; i < 40; ++i)
        harness.processor.postCommand (QVT::Command::Variation, i);
    harness.process();
    ASSERT_EQ (probe.commands.size(), 40u);

    probe.commands.clear();
    for (int i = 0; i < 64; ++i)
        harness.processor.postCommand (QVT::Command::Variation, 100 + i);
    harness.process();

    ASSERT_EQ (probe.commands.size(), 63u);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ (probe.commands[(size_t) i].second, 100 + i) << "command " << i;

    probe.commands.clear();
    harness.process();
    EXPECT_TRUE (probe.commands.empty());
}

TEST_F (ProcessorBlock, UnknownCommandCodesAreIgnored)
{
    harness.processor.postCommand (static_cast<QVT::Command> (11), 0);
    harness.processor.postCommand (static_cast<QVT::Command> (-1), 0);
    harness.processor.postCommand (QVT::Command::Fill, 0);
    harness.processor.postCommand (static_cast<QVT::Command> (1000), 5);
    harness.process();

    ASSERT_EQ (probe.commands.size(), 1u);
    EXPECT_EQ (probe.commands[0].first, QVT::Command::Fill);
}

TEST (ProcessorOutput, ExtraChannelsComeOutSilentAndTheMainPairSounds)
{
    ProcessorHarness harness (48000.0, 256, 4);
    juce::Random random (7);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            harness.buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 90), 30);
    harness.processor.processBlock (harness.buffer, midi);

    for (int ch = 2; ch < 4; ++ch)
        EXPECT_EQ (harness.buffer.getMagnitude (ch, 0, 256), 0.0f) << "channel " << ch;

    // Nothing of the noise survives; the note comes out after the limiter's look-ahead.
    const auto noteArrives = 30 + harness.processor.getLatencySamples();
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (harness.buffer.getMagnitude (ch, 0, noteArrives), 0.0f) << "channel " << ch;
        EXPECT_GT (harness.buffer.getMagnitude (ch, noteArrives, 256 - noteArrives), 1.0e-4f) << "channel " << ch;
    }
}

TEST (ProcessorOutput, OnlyAStereoOutputIsSupported)
{
    QVT::QuorviToneProcessor processor;
    using Set = juce::AudioChannelSet;

    const auto layoutWith = [] (const Set& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };

    EXPECT_TRUE (processor.isBusesLayoutSupported (layoutWith (Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layoutWith (Set::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layoutWith (Set::disabled())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layoutWith (Set::create5point1())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout {}));

    auto withInput = layoutWith (Set::stereo());
    withInput.inputBuses.add (Set::mono());
    EXPECT_TRUE (processor.isBusesLayoutSupported (withInput));
}

TEST (ProcessorOutput, LatencyFollowsTheSampleRate)
{
    QVT::QuorviToneProcessor processor;
    const std::vector<std::pair<double, int>> cases { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 }, { 4000.0, 8 }, { 44100.0, 66 } };

    for (const auto& [rate, latency] : cases)
    {
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.getLatencySamples(), latency) << rate << " Hz";
    }
}

TEST (ProcessorOutput, NonPositiveBlockSizeIsTreatedAsOne)
{
    QVT::QuorviToneProcessor processor;
    processor.prepareToPlay (48000.0, 0);
    EXPECT_EQ (processor.engineForTesting().getMaxBlockSamples(), 1);

    // A host that then hands over a longer block is still served in prepared-size spans.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

/** A host transport that reports a fixed tempo. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (isPlaying);
        info.setBpm (bpm);
        return info;
    }

    double bpm = 120.0;
    bool isPlaying = true;
};

TEST (HostTempo, PlayingHostTempoDrivesTheEngineWithinLimits)
{
    ProcessorHarness harness;
    FixedPlayHead playHead;
    harness.processor.setPlayHead (&playHead);

    const std::vector<std::tuple<double, bool, double>> cases {
        { 20.0, true, 30.0 }, { 400.0, true, 300.0 }, { 133.0, true, 133.0 }, { 133.0, false, 112.0 }
    };
    for (const auto& [hostBpm, hostPlaying, expected] : cases)
    {
        playHead.bpm = hostBpm;
        playHead.isPlaying = hostPlaying;
        harness.process();
        EXPECT_DOUBLE_EQ (harness.engine().getParams().tempo, expected) << hostBpm << (hostPlaying ? " playing" : " stopped");
    }

    harness.processor.setPlayHead (nullptr);
}

TEST (HostTempo, StandaloneIgnoresThePlayHead)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    ProcessorHarness harness;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (harness.processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    FixedPlayHead playHead;
    playHead.bpm = 90.0;
    harness.processor.setPlayHead (&playHead);
    harness.process();
    EXPECT_DOUBLE_EQ (harness.engine().getParams().tempo, 112.0);
    harness.processor.setPlayHead (nullptr);
}

TEST (DisplayState, LooperLengthShowsTheSettingWhileTheLooperIsEmpty)
{
    ProcessorHarness harness;
    harness.process();
    EXPECT_EQ (harness.processor.getDisplayState().looperLength.load(), 16);

    harness.setParameter ("loopLength", 3.0f);
    harness.process();
    EXPECT_EQ (harness.processor.getDisplayState().looperLength.load(), 64);
    EXPECT_EQ (harness.processor.getDisplayState().looperBar.load(), 0);
    EXPECT_EQ (harness.processor.getDisplayState().chordRoot.load(), -1);
    EXPECT_EQ (harness.processor.getDisplayState().section.load(), QVT::Section::Main);
    EXPECT_EQ (harness.processor.getDisplayState().nextVariation.load(), -1);
}

TEST (RealTime, ProcessBlockAllocatesNothing)
{
    ProcessorHarness harness (48000.0, 512);
    harness.processor.publishContent();

    std::vector<juce::MidiBuffer> blocks (6);
    blocks[0].addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 10);
    blocks[0].addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 200);
    blocks[1].addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    blocks[1].addEvent (juce::MidiMessage::noteOff (1, 72), 300);
    blocks[2].addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 60), 5);
    blocks[2].addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 400);
    blocks[3].addEvent (juce::MidiMessage::pitchWheel (1, 9000), 17);
    blocks[3].addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 100);
    blocks[4].addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 511);
    blocks[5].addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 0), -3);
    blocks.emplace_back(); // a host buffer with no room at all

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        // The panel's keys too: their events must not be added to the
        // host's buffer, which has no room to spare.
        if (i % 2 == 0)
        {
            for (const auto note : { 48, 52, 55, 76 })
                harness.processor.keyboardState.noteOn (1, note, 0.8f);
        }
        else
        {
            harness.processor.keyboardState.allNotesOff (1);
        }

        harness.processor.postCommand (static_cast<QVT::Command> (i), 1);
        harness.setParameter ("tempo", 80.0f + 10.0f * (float) i);
        harness.setParameter ("chordMode", (float) (i % 4));
        if (i == 3)
            harness.processor.publishContent();

        QVT::Testing::ScopedAllocationCounter allocations;
        harness.processor.processBlock (harness.buffer, blocks[i]);
        EXPECT_EQ (allocations.count(), 0u) << "block " << i;
    }
}

/** Each way of taking heap memory that the counter must see: the calls
    made, and what is left to free afterwards, outside the count. */
struct HeapUse
{
    const char* name;
    size_t calls; // a sanitizer's allocator may see a realloc as two
    void* (*use)();
};

void PrintTo (const HeapUse& h, std::ostream* os) { *os << h.name; }

class AllocationCounter : public ::testing::TestWithParam<HeapUse> {};

TEST_P (AllocationCounter, SeesEveryWayOfTakingOrGivingBackMemory)
{
    void* left = nullptr;
    size_t calls = 0;
    {
        QVT::Testing::ScopedAllocationCounter allocations;
        left = GetParam().use();
        calls = allocations.count();
    }
    std::free (left);

    if (GetParam().calls == 0)
        EXPECT_EQ (calls, 0u);
    else
        EXPECT_GE (calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P (RealTime, AllocationCounter, ::testing::Values (
    HeapUse { "new and delete", 2, [] () -> void* { auto* volatile p = new int (3); delete p; return nullptr; } },
    HeapUse { "vector growth", 1, [] () -> void* { static std::vector<float> kept; kept.resize (kept.size() + 1000); return nullptr; } },
    HeapUse { "malloc and free", 2, [] () -> void* { void* volatile p = std::malloc (64); std::free (p); return nullptr; } },
    HeapUse { "calloc", 1, [] () -> void* { return std::calloc (4, 16); } },
    HeapUse { "realloc", 2, [] () -> void* { return std::realloc (std::malloc (16), 1 << 20); } },
    HeapUse { "aligned_alloc", 1, [] () -> void* { return std::aligned_alloc (64, 256); } },
    HeapUse { "posix_memalign", 1, [] () -> void* { void* p = nullptr; return posix_memalign (&p, 64, 256) == 0 ? p : nullptr; } },
    HeapUse { "free of nothing", 0, [] () -> void* { std::free (nullptr); return nullptr; } }));

/** A malloc inside processBlock, where the framework's containers would
    make it, is seen by the counter around the call. */
TEST (RealTime, AMallocInsideProcessBlockIsCounted)
{
    struct MallocProbe : QVT::AccompanimentEngine::Probe
    {
        void rendered (const float*, int) override { taken = std::malloc (32); }
        void commandHandled (QVT::Command, int32_t) override {}
        void* taken = nullptr;
    } probe;

    ProcessorHarness harness;
    harness.engine().setProbe (&probe);
    juce::MidiBuffer midi;
    {
        QVT::Testing::ScopedAllocationCounter allocations;
        harness.processor.processBlock (harness.buffer, midi);
        EXPECT_EQ (allocations.count(), 1u);
    }
    harness.engine().setProbe (nullptr);
    std::free (probe.taken);
}

} // namespace
