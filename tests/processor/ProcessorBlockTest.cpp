#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using QVT::Testing::ProcessorHarness;

/** What the band wrote down since the last call. */
std::vector<QVT::PerformanceEvent> takeLog (QVT::QuorviToneProcessor& processor)
{
    std::vector<QVT::PerformanceEvent> events ((size_t) QVT::PerformanceLog::defaultCapacity);
    events.resize ((size_t) processor.getPerformanceLog().read (events.data(), (int) events.size()));
    return events;
}

std::vector<int64_t> soloNoteStarts (const std::vector<QVT::PerformanceEvent>& events)
{
    std::vector<int64_t> starts;
    for (const auto& e : events)
        if (e.type == QVT::PerformanceEvent::Type::noteStart && e.part == QVT::Part::Solo)
            starts.push_back (e.sample);
    return starts;
}

/** The drums struck, in order: every pad command that was carried out strikes one. */
std::vector<int> drumsStruck (const std::vector<QVT::PerformanceEvent>& events)
{
    std::vector<int> instruments;
    for (const auto& e : events)
        if (e.type == QVT::PerformanceEvent::Type::drumHit)
            instruments.push_back (e.instrument);
    return instruments;
}

class ProcessorBlock : public ::testing::Test
{
protected:
    ProcessorBlock()
    {
        harness.setParameter ("chordMode", 0.0f); // every key a solo note, so each event is heard
        takeLog (harness.processor);
    }

    ProcessorHarness harness;
};

struct TimingCase
{
    const char* name;
    std::vector<int> eventPositions;
    std::vector<int64_t> expectedStarts; // the samples the solo notes start at
};

class RenderTiming : public ProcessorBlock, public ::testing::WithParamInterface<TimingCase> {};

// Each note starts at its own sample: the block is rendered up to each event,
// the event applied, and the rest rendered after it.
TEST_P (RenderTiming, EveryNoteStartsAtItsSample)
{
    const auto& c = GetParam();
    juce::MidiBuffer midi;
    for (size_t i = 0; i < c.eventPositions.size(); ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (int) i, (juce::uint8) 100), c.eventPositions[i]);

    harness.process (midi);
    harness.process();

    EXPECT_EQ (soloNoteStarts (takeLog (harness.processor)), c.expectedStarts);
}

INSTANTIATE_TEST_SUITE_P (Blocks, RenderTiming, ::testing::Values (
    TimingCase { "noMidi", {}, {} },
    TimingCase { "eventAtZero", { 0 }, { 0 } },
    TimingCase { "twoEvents", { 100, 300 }, { 100, 300 } },
    TimingCase { "sameSample", { 200, 200 }, { 200, 200 } },
    TimingCase { "beforeBlock", { -40 }, { 0 } },
    TimingCase { "atBlockEnd", { 512 }, { 512 } },
    TimingCase { "pastBlockEnd", { 100, 9000 }, { 100, 512 } },
    TimingCase { "lastSample", { 511 }, { 511 } }),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (ProcessorBlock, CommandQueueKeepsSixtyThreeAndWrapsAround)
{
    for (int i = 0; i < 40; ++i)
        harness.processor.postCommand (QVT::Command::DrumPad, i % 16);
    harness.process();
    ASSERT_EQ (drumsStruck (takeLog (harness.processor)).size(), 40u);

    // The queue now wraps round its end; one slot always stays free.
    for (int i = 0; i < 64; ++i)
        harness.processor.postCommand (QVT::Command::DrumPad, (i * 7) % 16);
    harness.process();

    const auto struck = drumsStruck (takeLog (harness.processor));
    ASSERT_EQ (struck.size(), 63u);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ (struck[(size_t) i], (i * 7) % 16) << "command " << i;

    harness.process();
    EXPECT_TRUE (drumsStruck (takeLog (harness.processor)).empty());
}

TEST_F (ProcessorBlock, UnknownCommandCodesAreIgnored)
{
    harness.processor.postCommand (static_cast<QVT::Command> (11), 3);
    harness.processor.postCommand (static_cast<QVT::Command> (-1), 3);
    harness.processor.postCommand (QVT::Command::DrumPad, 5);
    harness.processor.postCommand (static_cast<QVT::Command> (1000), 3);
    harness.process();

    EXPECT_EQ (drumsStruck (takeLog (harness.processor)), std::vector<int> { 5 });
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
    QVT::Testing::InspectableProcessor processor;
    processor.prepareToPlay (48000.0, 0);
    EXPECT_EQ (processor.getEngine().getMaxBlockSamples(), 1);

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

/** How a song comes to play a kit other than the default rhythm's before
    its first block, each set from the message thread. */
struct KitChoice
{
    const char* name;
    int rhythm;    // the parameter, or -1 to leave it
    int customKit; // the content's kit for the rhythm, or -1 for its own
    int expectedKit;
    bool fromSavedSong = false; // both loaded at once, as a host restores a song
};

void PrintTo (const KitChoice& c, std::ostream* os) { *os << c.name; }

class FirstHit : public ::testing::TestWithParam<KitChoice> {};

TEST_P (FirstHit, PlaysTheKitOfTheSongFromTheFirstBlock)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.name);

    ProcessorHarness harness (48000.0, 64);
    if (row.fromSavedSong)
    {
        const auto rhythm = juce::String (std::max (0, row.rhythm));
        const auto custom = row.customKit >= 0 ? "<Custom><Rhythm index=\"" + rhythm + "\" kit=\"" + juce::String (row.customKit) + "\"/></Custom>"
                                               : juce::String();
        QVT::Testing::loadDocument (harness.processor, "<QuorviTone><PARAM id=\"rhythm\" value=\"" + rhythm + "\"/>" + custom + "</QuorviTone>");
    }
    else
    {
        if (row.rhythm >= 0)
            harness.setParameter ("rhythm", (float) row.rhythm);
        if (row.customKit >= 0)
            harness.processor.getOverrideStore().setKit (row.customKit);
    }

    harness.processor.postCommand (QVT::Command::StartStop, 0);
    harness.process();

    const auto& drums = harness.engine().getDrums();
    ASSERT_EQ (drums.getSelectedKit(), row.expectedKit);
    ASSERT_GT (drums.getActiveVoiceCount(), 0) << "every rhythm's first step strikes a drum";
    for (int i = 0; i < QVT::DrumSynth::numVoices; ++i)
    {
        if (drums.getVoice (i).active)
        {
            EXPECT_EQ (drums.getVoice (i).kit, row.expectedKit);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Songs, FirstHit, ::testing::Values (
    KitChoice { "the default rhythm", -1, -1, 0 },
    KitChoice { "Swing plays Studio Lo", 3, -1, 5 },
    KitChoice { "Funk plays Pocket", 9, -1, 1 },
    KitChoice { "the default rhythm given Toy", -1, 4, 4 },
    KitChoice { "Swing given Rubber", 3, 3, 3 },
    KitChoice { "a saved song of Funk", 9, -1, 1, true },
    KitChoice { "a saved song of Swing given Toy", 3, 4, 4, true }));

/** A host's transport, one position a block: starting under a band the
    panel started, jumping, changing tempo, saying nothing, stopping,
    starting again in another metre. */
struct MovingHost final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (silent)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { numerator, 4 });
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / numerator) * numerator);
        return info;
    }

    void setBlock (size_t i)
    {
        playing = i != 0 && i != 5;
        silent = i == 4;
        bpm = i >= 3 ? 97.0 : 123.0;
        numerator = i == 6 ? 3 : 4;
        ppq = i == 2 ? 17.3 : 0.01 * (double) i;
    }

    bool playing = false;
    bool silent = false;
    double bpm = 120.0;
    int numerator = 4;
    double ppq = 0.0;
};

TEST (RealTime, ProcessBlockAllocatesNothing)
{
    ProcessorHarness harness (48000.0, 512);
    harness.processor.publishContent();
    MovingHost host;
    harness.processor.setPlayHead (&host);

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

    // MIDI control: a controller learned for a knob and one for a button,
    // then the default map's controllers and a program change beside them.
    const size_t learnKnobAt = blocks.size();
    blocks.emplace_back().addEvent (juce::MidiMessage::controllerEvent (4, 30, 10), 7);
    blocks.emplace_back().addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 90), 300);
    auto& mapped = blocks.emplace_back();
    for (const auto& [sample, message] : { std::pair { 20, juce::MidiMessage::controllerEvent (1, 102, 127) },
                                           { 40, juce::MidiMessage::programChange (1, 9) },
                                           { 60, juce::MidiMessage::controllerEvent (1, 114, 3) },
                                           { 80, juce::MidiMessage::controllerEvent (4, 30, 90) },
                                           { 100, juce::MidiMessage::noteOn (10, 38, (juce::uint8) 90) },
                                           { 120, juce::MidiMessage::controllerEvent (1, 110, 127) },
                                           { 140, juce::MidiMessage::programChange (1, 40) } })
        mapped.addEvent (message, sample);

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (i == learnKnobAt)
            harness.processor.learnMidi ("reverb");
        if (i == learnKnobAt + 1)
            harness.processor.learnMidi ("fill");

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
        // A transposition and a tuning moving under held and sustained notes.
        harness.setParameter ("transpose", (float) ((int) (i % 5) * 6 - 12));
        harness.setParameter ("masterTune", 415.0f + 17.0f * (float) (i % 4));
        if (i == 3)
            harness.processor.publishContent();
        host.setBlock (i);

        {
            QVT::Testing::ScopedAllocationCounter allocations;
            harness.processor.processBlock (harness.buffer, blocks[i]);
            EXPECT_EQ (allocations.count(), 0u) << "block " << i;
        }
        harness.processor.handOverMidiControl();
    }
    EXPECT_TRUE (harness.processor.getMidiBinding ("reverb").has_value() && harness.processor.getMidiBinding ("fill").has_value())
        << "the blocks learned what they were meant to";

    harness.processor.setPlayHead (nullptr);

    // A chart playing from START: its keys and buttons inside the blocks, a
    // change of pace under it, another chart opened while it plays, STOP.
    const char* chart = "rhythm: 8 Beat\ntempo: 200\nharmony: 3 notes\n[intro] | C | G7 |\n| C Am | [var2] F . G7 . | [fill] Dm7 G/B | C |\n"
                        "[break] | C5 | C/E F | [ending] Am . G7 . | C |\nmelody: | r | C5 | E5 G5 | A5 F5 | D5 | G5 | E5 . . r |\n";
    ASSERT_EQ (harness.processor.openChart (chart), std::nullopt);
    harness.processor.postCommand (QVT::Command::StartStop, 0);
    int barsShown = 0;
    for (int i = 0; i < 600; ++i)
    {
        if (i == 150)
            harness.setParameter ("tempo", 240.0f);
        if (i == 400)
        {
            ASSERT_EQ (harness.processor.openChart (chart), std::nullopt);
        }
        if (i == 401 || i == 590)
            harness.processor.postCommand (QVT::Command::StartStop, 0);

        {
            QVT::Testing::ScopedAllocationCounter allocations;
            harness.process();
            EXPECT_EQ (allocations.count(), 0u) << "chart block " << i;
        }
        barsShown = std::max (barsShown, (int) harness.processor.getDisplayState().chartBar.load());
    }
    EXPECT_GE (barsShown, 3) << "the chart played";
}

/** Set-ups recalled while the band plays (by program change and from the
    panel, each waiting for its bar line, where the engine takes it) and
    while it is stopped. */
TEST (RealTime, RecallingASetupAllocatesNothing)
{
    ProcessorHarness harness (48000.0, 512);
    harness.setParameter ("rhythm", 14.0f);
    harness.setParameter ("tempo", 200.0f);
    harness.processor.storeSetup (0);
    harness.setParameter ("rhythm", 3.0f);
    harness.setParameter ("tempo", 90.0f);
    harness.processor.storeSetup (1);
    harness.processor.postCommand (QVT::Command::StartStop, 0);
    harness.process();

    // A bar at 90 bpm is about 250 blocks.
    for (int i = 0; i < 600; ++i)
    {
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        if (i == 10 || i == 590)
            midi.addEvent (juce::MidiMessage::programChange (1, 16), 100);
        if (i == 300)
            harness.processor.recallSetup (1);
        if (i == 580)
            harness.processor.postCommand (QVT::Command::StartStop, 0);

        QVT::Testing::ScopedAllocationCounter allocations;
        harness.process (midi);
        EXPECT_EQ (allocations.count(), 0u) << "block " << i;
    }
    EXPECT_EQ (harness.processor.getSetupInForce(), 0) << "the blocks recalled what they were meant to";
}

/** The band sent as MIDI, into one buffer that the host passes every block
    and that has no room of its own at first: the band playing with a
    harmonised solo, a block crowded with more notes than a block's room,
    a bypassed block, a loaded state and all notes off, which end every
    note. */
TEST (RealTime, SendingTheBandAsMidiAllocatesNothing)
{
    ProcessorHarness harness (48000.0, 256);
    harness.setParameter ("harmony", 2.0f);
    const auto state = QVT::Testing::save (harness.processor);

    juce::MidiBuffer midi;
    size_t sent = 0;
    std::map<std::pair<int, int>, int> sounding;
    for (int i = 0; i < 400; ++i)
    {
        midi.clear();
        if (i == 0)
        {
            for (const auto note : { 48, 52, 55 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 3);
            harness.processor.postCommand (QVT::Command::StartStop, 0);
        }
        if (i % 7 == 3 && i < 370)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 24, (juce::uint8) 100), i % 256);
        if (i == 200)
            for (int k = 0; k < 900; ++k)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + k % 60, (juce::uint8) 100), k % 256);
        if (i == 300)
            QVT::Testing::load (harness.processor, state);
        if (i == 370)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        {
            QVT::Testing::ScopedAllocationCounter allocations;
            if (i == 250)
                harness.processor.processBlockBypassed (harness.buffer, midi);
            else
                harness.processor.processBlock (harness.buffer, midi);
            EXPECT_EQ (allocations.count(), 0u) << "block " << i;
        }
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            if (m.isNoteOn())
                ++sounding[{ m.getChannel(), m.getNoteNumber() }], ++sent;
            else if (m.isNoteOff())
                --sounding[{ m.getChannel(), m.getNoteNumber() }];
        }
    }
    EXPECT_GT (sent, 100u);

    // The crowd lost notes, and no note it sent was left without its end.
    EXPECT_GT (harness.processor.getMidiOutDroppedCount(), 0u);
    for (const auto& [key, count] : sounding)
        EXPECT_EQ (count, 0) << "channel " << key.first << " note " << key.second;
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
    // A processor that allocates in its block, where a fault would.
    struct Allocating : QVT::QuorviToneProcessor
    {
        void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
        {
            QVT::QuorviToneProcessor::processBlock (audio, midi);
            taken = std::malloc (32);
        }
        using QVT::QuorviToneProcessor::processBlock;
        void* taken = nullptr;
    } processor;

    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    {
        QVT::Testing::ScopedAllocationCounter allocations;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 1u);
    }
    std::free (processor.taken);
}

} // namespace
