/*
 * Checks the chord looper at three depths. Alone, the looper is driven by hand through its buttons
 * and the transport's start, step, bar and stop calls, with a fake host that supplies the chord
 * and logs what comes back. Inside the real accompaniment engine, changes are timed to the sample
 * over several passes of the loop. Last, a whole processor is given a finished loop and a key
 * press. Both fixtures share helpers that bring the looper to a known state, and these count on a
 * fresh fixture and on a fixed order: take settings, REC, start, then bar lines.
 */
#include "engine/AccompanimentEngine.h"
#include "engine/ChordLooper.h"
#include "records/EngineCommand.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
using QVT::Chord;
using QVT::ChordLooper;
using QVT::Command;
using QVT::EngineCommand;
using QVT::LooperState;

/** Stands in for the engine: a chord, a step, a section, and a log of what the looper replays. */
struct FakeHost : ChordLooper::Host
{
    Chord currentChord() const override { return chord; }
    int32_t currentStep() const override { return step; }
    int32_t currentVariation() const override { return variation; }
    bool isInMainSection() const override { return inMain; }
    // A replayed chord also becomes the current one, as it would in the engine, so a test can
    // check either the log or the chord now in force.
    void replayChord (const Chord& c) override { chord = c; replayedChords.push_back (c); }
    void replayCommand (Command code, int32_t arg) override { replayedCommands.push_back ({ code, arg }); }
    void restoreVariation (int32_t v) override { variation = v; restored.push_back (v); }

    // Every take recorded without changing this opens with root 0, type 0 and no bass, which is
    // why the replay tests expect exactly { 0, 0, -1 }.
    Chord chord { 0, 0, -1 };
    int32_t step = 0;
    int32_t variation = 0;
    bool inMain = true;
    std::vector<Chord> replayedChords;
    std::vector<std::pair<Command, int32_t>> replayedCommands;
    std::vector<int32_t> restored;
};

struct Looper : public ::testing::Test
{
    void press (Command code) { looper.handleCommand (code); }

    /** Records a finished one-bar loop and leaves it playing. */
    void makeLoop()
    {
        // One bar is the shortest route to a finished loop: the start begins the take and the
        // first bar line completes it. The host must be in a main section, or that bar line may
        // not count.
        looper.setTakeSettings (1, true);
        press (Command::LooperRec);
        looper.onStart (false);
        looper.onBar();
        ASSERT_EQ (looper.getState(), LooperState::Looping);
    }

    // Walks a fresh looper to the state by real button presses, so it must be called once, from
    // Empty. A failed ASSERT here only leaves this helper; the test goes on in the wrong state and
    // reports further failures.
    void reach (LooperState s)
    {
        switch (s)
        {
            case LooperState::Empty: break;
            case LooperState::Armed: press (Command::LooperRec); break;
            case LooperState::Recording:
                // Four bars, to match the four bar lines that takeCompleted sends. A single later
                // bar line therefore does not end this take.
                looper.setTakeSettings (4, true);
                press (Command::LooperRec);
                looper.onStart (false);
                break;
            case LooperState::Looping: makeLoop(); break;
            case LooperState::Ready: makeLoop(); press (Command::LooperPlay); break;
        }
        ASSERT_EQ (looper.getState(), s);
    }

    FakeHost host;
    // Keeps a reference to the host, so the host must stay declared above it: built first,
    // destroyed last.
    ChordLooper looper { host };
};

//==============================================================================
enum class Cause { rec, play, clear, startPlain, startWithIntro, barIntoMain, barIntoFill, stop, takeCompleted, recTwiceOverLoop };

struct TransitionCase
{
    const char* name;
    LooperState from;
    Cause cause;
    LooperState to;
};

class LooperTransitions : public Looper, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P (LooperTransitions, MoveAsTheButtonsAndTheTransportSay)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);
    reach (c.from);

    switch (c.cause)
    {
        case Cause::rec: press (Command::LooperRec); break;
        case Cause::play: press (Command::LooperPlay); break;
        case Cause::clear: press (Command::LooperClear); break;
        case Cause::startPlain: looper.onStart (false); break;
        case Cause::startWithIntro: looper.onStart (true); break;
        case Cause::barIntoMain: looper.onBar(); break;
        // The section has to change before the bar line, because the looper asks the host about it
        // while handling the call.
        case Cause::barIntoFill: host.inMain = false; looper.onBar(); break;
        case Cause::stop: looper.onStop(); break;
        case Cause::takeCompleted: for (int bar = 0; bar < 4; ++bar) looper.onBar(); break;
        // The first REC arms a new take and the second cancels it. With a loop already recorded
        // that ends in Ready, not in Empty as it does for an armed looper that has none.
        case Cause::recTwiceOverLoop: press (Command::LooperRec); press (Command::LooperRec); break;
    }

    EXPECT_EQ (looper.getState(), c.to);
}

using S = LooperState;
// Each row is one move from a freshly reached state. Test names may hold only letters, digits and
// underscores, so the rows run as case0, case1 and so on, and the readable name appears only in
// the trace of a failure.
INSTANTIATE_TEST_SUITE_P (Table, LooperTransitions, ::testing::Values (
    TransitionCase { "Empty REC", S::Empty, Cause::rec, S::Armed },
    TransitionCase { "Empty PLAY", S::Empty, Cause::play, S::Empty },
    TransitionCase { "Empty start", S::Empty, Cause::startPlain, S::Empty },
    TransitionCase { "Armed REC without a loop", S::Armed, Cause::rec, S::Empty },
    TransitionCase { "Armed start", S::Armed, Cause::startPlain, S::Recording },
    TransitionCase { "Armed start with intro waits", S::Armed, Cause::startWithIntro, S::Armed },
    TransitionCase { "Armed bar into Main", S::Armed, Cause::barIntoMain, S::Recording },
    TransitionCase { "Armed bar into a fill waits", S::Armed, Cause::barIntoFill, S::Armed },
    TransitionCase { "Armed CLEAR", S::Armed, Cause::clear, S::Empty },
    TransitionCase { "Recording completes", S::Recording, Cause::takeCompleted, S::Looping },
    TransitionCase { "Recording REC", S::Recording, Cause::rec, S::Empty },
    TransitionCase { "Recording CLEAR", S::Recording, Cause::clear, S::Empty },
    TransitionCase { "Recording stop", S::Recording, Cause::stop, S::Empty },
    TransitionCase { "Recording PLAY", S::Recording, Cause::play, S::Recording },
    TransitionCase { "Looping PLAY", S::Looping, Cause::play, S::Ready },
    TransitionCase { "Looping REC", S::Looping, Cause::rec, S::Armed },
    TransitionCase { "Looping REC REC keeps the old loop", S::Looping, Cause::recTwiceOverLoop, S::Ready },
    TransitionCase { "Looping stop", S::Looping, Cause::stop, S::Looping },
    TransitionCase { "Looping CLEAR", S::Looping, Cause::clear, S::Empty },
    TransitionCase { "Ready PLAY", S::Ready, Cause::play, S::Looping },
    TransitionCase { "Ready REC", S::Ready, Cause::rec, S::Armed },
    TransitionCase { "Ready CLEAR", S::Ready, Cause::clear, S::Empty },
    TransitionCase { "Ready start", S::Ready, Cause::startPlain, S::Ready }),
    [] (const auto& row) { return "case" + std::to_string (row.index); });

//==============================================================================
TEST_F (Looper, ATakeBeginsWithItsChordAndKeepsEveryChangeAtTheStepThatSoundsNext)
{
    looper.setTakeSettings (2, false);
    press (Command::LooperRec);
    looper.onStart (false);

    // Step and chord are set before the event is recorded, since the call carries only the kind
    // and an argument; the looper reads the rest from the host.
    host.step = 7;
    host.chord = { 5, 4, -1 };
    looper.recordEvent (QVT::LoopEvent::chordChange, 0);
    looper.recordEvent (QVT::LoopEvent::fill, 0); // arrangement off: not kept

    // Two events: the opening chord at step 0 and the change at step 7. This is an ASSERT because
    // the lines below read both entries.
    ASSERT_EQ (looper.getEventCount(), 2);
    EXPECT_EQ (looper.getEvent (0).root, 0);
    EXPECT_EQ (looper.getEvent (0).step, 0);
    EXPECT_EQ (looper.getEvent (1).bar, 0);
    EXPECT_EQ (looper.getEvent (1).step, 7);
    EXPECT_EQ (looper.getEvent (1).root, 5);
    EXPECT_EQ (looper.getEvent (1).chordType, 4);
}

TEST_F (Looper, AFullTakeDropsTheRestAndStillEndsOnTime)
{
    looper.setTakeSettings (3, true);
    press (Command::LooperRec);
    looper.onStart (false);

    // Offers ten more events than the limit, so at least ten are dropped whatever the take already
    // holds from its start.
    for (int i = 0; i < ChordLooper::maxEvents + 10; ++i)
        looper.recordEvent (QVT::LoopEvent::variation, i % 4);
    EXPECT_EQ (looper.getEventCount(), ChordLooper::maxEvents);

    looper.onBar();
    looper.onBar();
    EXPECT_EQ (looper.getState(), LooperState::Recording);
    looper.onBar();
    EXPECT_EQ (looper.getState(), LooperState::Looping);
    // The bar line that ends the take is also the first of the loop, so playback is already in bar
    // 0 with no gap.
    EXPECT_EQ (looper.getLoopBar(), 0);
}

TEST_F (Looper, PlayFromReadyWaitsForTheNextMainBarLine)
{
    reach (LooperState::Ready);
    // Differs from the loop's own chord, so the last check can only pass if the chord came from
    // the recording.
    host.chord = { 9, 1, -1 };
    press (Command::LooperPlay);

    looper.onStep (5);
    EXPECT_TRUE (host.replayedChords.empty()) << "not in the middle of a bar";

    host.inMain = false;
    looper.onBar();
    looper.onStep (0);
    EXPECT_TRUE (host.replayedChords.empty()) << "nor in a fill";

    host.inMain = true;
    looper.onBar();
    looper.onStep (0);
    ASSERT_EQ (host.replayedChords.size(), 1u);
    EXPECT_EQ (host.replayedChords[0], (Chord { 0, 0, -1 }));
}

TEST_F (Looper, StopKeepsAFinishedLoopAndTheNextStartPlaysItsFirstChordAtOnce)
{
    reach (LooperState::Looping);
    looper.onStop();
    host.chord = { 7, 0, -1 };

    looper.onStart (true);
    ASSERT_EQ (host.replayedChords.size(), 1u) << "the intro already plays the loop's chord";
    EXPECT_EQ (host.chord, (Chord { 0, 0, -1 }));
    // During the intro the loop has a chord but no position yet; -1 lasts until the first main bar
    // line makes it bar 0.
    EXPECT_EQ (looper.getLoopBar(), -1);

    looper.onBar();
    EXPECT_EQ (looper.getLoopBar(), 0);
}

TEST_F (Looper, ABusyLockSkipsAStepAndTheNextCatchesUp)
{
    reach (LooperState::Looping);
    host.chord = { 7, 0, -1 };

    // The message thread holds the lock while it copies the loop.
    {
        ChordLooper::Content copy;
        std::atomic<bool> copying { true };
        std::thread saver ([&] {
            while (copying)
                looper.copyFinishedLoop (copy);
        });
        // Competes with the copying thread until one step gets through or 1000 have been tried.
        // Either outcome is fine, as the number of skipped steps depends on thread timing.
        for (int i = 0; i < 1000 && host.replayedChords.empty(); ++i)
            looper.onStep (0);
        // Must come before the join, or the copying thread would never end.
        copying = false;
        saver.join();
    }

    // Nobody holds the lock now, so if every attempt at step 0 was skipped, this step must still
    // bring the chord of step 0.
    looper.onStep (1);
    EXPECT_EQ (host.chord, (Chord { 0, 0, -1 }));
}

//==============================================================================
/** The engine itself at 300 bpm: a step is 2400 samples, a bar 38400. */
struct LooperInTheEngine : public ::testing::Test
{
    // At 48 kHz and 300 bpm a beat is 0.2 s, or 9600 samples, and a quarter of that is 2400.
    // Changing the rate or the tempo below means changing this too.
    static constexpr int step = 2400;
    static constexpr int bar = 16 * step;

    LooperInTheEngine()
    {
        engine.prepare (48000.0, 512);
        params = engine.getParams();
        params.tempo = 300.0;
        params.loopLengthBars = 16;
        engine.setParams (params);
    }

    void keys (std::initializer_list<int> down, std::initializer_list<int> up = {})
    {
        // Releases come first and no audio is rendered in between, so the old and new chords never
        // sound as one mixed set of keys.
        for (const auto k : up)
            engine.chordKeyUp (k);
        for (const auto k : down)
            engine.chordKeyDown (k);
    }

    /** Renders in blocks until exactly `until` samples since the start. */
    void runTo (int until)
    {
        while (now < until)
        {
            // The last block is cut short to stop exactly at the target: reaching 2000 takes three
            // blocks of 512 and one of 464. A target already passed renders nothing.
            const auto n = std::min ((int) left.size(), until - now);
            engine.render (left.data(), right.data(), n);
            now += n;
        }
    }

    /** The chord is still the old one before sample t and the new one once t has sounded. */
    void expectChangeAt (int t, const Chord& expected)
    {
        // Having rendered t samples, the engine has sounded 0 to t - 1; one more sounds sample t
        // itself. Calls must go forward in time, as the engine cannot be wound back.
        runTo (t);
        EXPECT_NE (engine.getChord(), expected) << "early, before sample " << t;
        runTo (t + 1);
        EXPECT_EQ (engine.getChord(), expected) << "at sample " << t;
    }

    void startRecordingOnC()
    {
        keys ({ 48, 52, 55 });
        // 2000 samples are about 42 ms, longer than the 1440 that recognition takes, so C is
        // already the chord when the take opens.
        runTo (2000);
        engine.handleCommand (Command::LooperRec, 0);
        engine.handleCommand (Command::StartStop, 0);
        // Counting restarts with the rhythm, so bar n begins at sample n * bar.
        now = 0;
    }

    QVT::AccompanimentEngine engine;
    QVT::ParamSnapshot params;
    std::array<float, 512> left {}, right {};
    int now = 0;
};

TEST_F (LooperInTheEngine, AChordChangeIsReplayedOnItsStepInEveryPass)
{
    startRecordingOnC();
    EXPECT_EQ (engine.getStatus().looperState, LooperState::Recording);

    // F pressed early in step 5 of bar 3 is recognised before step 6 sounds.
    const auto pressed = 3 * bar + 5 * step + 100;
    // Sample 127300. Recognition is done at 128740 and step 6 begins at 129600, so the change
    // belongs to step 6 although the keys went down in step 5.
    runTo (pressed);
    keys ({ 53, 57, 60 }, { 48, 52, 55 });

    const Chord c { 0, 0, 0 }, f { 5, 0, 5 }; // recognition names the bass even when it is the root
    expectChangeAt (pressed + 1440, f);
    // The F keys stay down throughout, so the return to C at each loop start can only come from
    // the loop. In the first replay C is due at sample 614400 and F at 744000.
    for (const int pass : { 1, 2 })
    {
        SCOPED_TRACE ("pass " + std::to_string (pass + 1));
        // The change is made at the step's first sample, before anything of that step sounds.
        expectChangeAt (pass * 16 * bar, c);
        EXPECT_EQ (engine.getStatus().looperState, LooperState::Looping);
        expectChangeAt ((pass * 16 + 3) * bar + 6 * step, f);
    }
}

class LooperArrangement : public LooperInTheEngine, public ::testing::WithParamInterface<bool> {};

TEST_P (LooperArrangement, FillsAndTheStartingVariationRepeatOnlyWhenRecorded)
{
    const auto arrangement = GetParam();
    params.loopArr = arrangement;
    params.loopLengthBars = 4;
    engine.setParams (params);
    startRecordingOnC();

    // A move to variation 3 in bar 1: a fill now, variation 3 from bar 2.
    runTo (bar + 2 * step);
    // Variations count from 0, so 2 is the third.
    engine.handleCommand (Command::Variation, 2);

    for (const int pass : { 1, 2 })
    {
        SCOPED_TRACE ("pass " + std::to_string (pass + 1));
        runTo (pass * 4 * bar + 1);
        // With the arrangement recorded, the loop start goes back to the variation the take began
        // with; without it, the player's last choice stays.
        EXPECT_EQ (engine.getTransport().getVariation(), arrangement ? 0 : 2);
        runTo ((pass * 4 + 1) * bar + 8 * step);
        // Halfway through bar 1, well after the press at step 2, a recorded fill must be running.
        // Comparing with the flag also proves that no fill plays when it is off.
        EXPECT_EQ (engine.getTransport().getSection() == QVT::Section::Fill, arrangement);
    }
}

INSTANTIATE_TEST_SUITE_P (OnAndOff, LooperArrangement, ::testing::Bool());

TEST_F (LooperInTheEngine, RecordingAndPlaybackAllocateNothing)
{
    params.loopLengthBars = 4;
    engine.setParams (params);

    // Counts from here to the end of the test, so recognition, recording and playback are all
    // covered. Code added below must not build strings or grow containers, or it would be counted
    // as well.
    QVT::Testing::ScopedAllocationCounter allocations;
    startRecordingOnC();
    // Sixteen beats fill the four-bar take, with the chord changing between F and C on each one.
    for (int beat = 0; beat < 16; ++beat)
    {
        runTo (beat * 4 * step + 100);
        if (beat % 2 == 0)
            keys ({ 53, 57, 60 }, { 48, 52, 55 });
        else
            keys ({ 48, 52, 55 }, { 53, 57, 60 });
        if (beat == 5)
            engine.handleCommand (Command::Fill, 0);
    }
    // Bars 4 to 7 are one whole pass of playback; the state check below makes sure that it really
    // took place.
    runTo (8 * bar);
    EXPECT_EQ (engine.getStatus().looperState, LooperState::Looping);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (LooperKeyboard, WhileLoopingTheLowerKeysPlayTheSoloVoice)
{
    QVT::Testing::ProcessorHarness harness;
    auto& engine = harness.engine();
    auto& looper = engine.getLooper();

    ChordLooper::Content loop;
    loop.isLooping = true;
    // A single G chord at bar 0, step 0, installed directly so that no take has to be played
    // first.
    loop.events.push_back ({ 0, 0, QVT::LoopEvent::chordChange, 0, 7, 0, -1 });
    looper.installLoop (loop);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
    harness.process (midi);
    harness.process();
    harness.process();

    EXPECT_TRUE (engine.isSoloNoteHeld (48));
    EXPECT_FALSE (engine.isChordKeyHeld (48));
    // No start is sent, so the loop has not replayed its G, and the low key must not have been
    // recognised as a chord either.
    EXPECT_TRUE (engine.getChord().isNone());
}

} // namespace
