/*
 * Plays text charts through the processor and checks what the band does, what the state keeps and
 * what the display shows. AppPlayer runs a processor block by block and captures its performance
 * events, which expectSamePerformance compares one by one with the renderer's recording or with
 * another processor's run. Charts that are refused must leave the open song, or the looper's take,
 * as it was. Takes are also written as chart text and read back, without a processor. In the
 * playing tests a chart or state is loaded first, and startAndPlay then returns events timed from
 * START.
 */
#include "PerformanceCapture.h"
#include "golden/BandRecording.h"
#include "engine/LoopChart.h"
#include "processor/QuorviToneProcessor.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    using QVT::PerformanceEvent;
    using QVT::Testing::BandRecording;

    // Both sides run at the recording's rate, so their sample positions can be compared directly.
    static constexpr double rate = BandRecording::sampleRate;

    // JUCE returns an empty string for a file it cannot open, so a missing example is not reported
    // here.
    std::string readExample (const char* name)
    {
        return juce::File (QVT_EXAMPLES_DIR).getChildFile (name).loadFileAsString().toStdString();
    }

    // Writes an event's sample relative to origin. The comparison below passes 0, because its
    // events are already timed from the start.
    std::string describe (const PerformanceEvent& e, int64_t origin)
    {
        std::ostringstream out;
        out << "sample " << (e.sample - origin) << " type " << (int) e.type << " part " << (int) e.part << " pitch " << e.pitch
            << " drum " << e.instrument << " velocity " << e.velocity << " chord " << e.chord.root << "/" << (int) e.chord.type << "/"
            << e.chord.bass << " section " << e.section << "/" << e.variation << " bar " << e.bar << " step " << e.step << "/"
            << e.stepsPerBar << " tempo " << e.tempo;
        return out.str();
    }

    /** The processor as an application runs it: prepared, a few blocks of
        silence, the chart opened and START pressed. */
    struct AppPlayer
    {
        explicit AppPlayer (int blockSamples) : buffer (2, blockSamples)
        {
            processor.setRateAndBufferSizeDetails (rate, blockSamples);
            processor.prepareToPlay (rate, blockSamples);
        }

        // Rounds up to whole blocks, so position stays a multiple of the block size and may end
        // past the requested length.
        void play (int64_t samples)
        {
            for (const auto end = position + samples; position < end; position += buffer.getNumSamples())
            {
                // The buffer is input and output at once, so the sound of the block before has to
                // be cleared or it would be fed back in.
                buffer.clear();
                midi.clear();
                processor.processBlock (buffer, midi);
                // The capture gets the position at which this block began; the loop advances it
                // only afterwards.
                capture.blockFinished (position, buffer.getNumSamples());
            }
        }

        /** What the band played from START on, timed from the block START
            was pressed before, up to the given length. */
        std::vector<PerformanceEvent> startAndPlay (int64_t samples)
        {
            const auto origin = position;
            // Events from this index on were logged after START; those below it belong to the
            // blocks run before.
            const auto first = capture.getEvents().size();
            processor.postCommand (QVT::Command::StartStop, 0);
            play (samples);

            // The pace the band was given before START, as a render logs
            // it in its first block.
            std::vector<PerformanceEvent> played;
            // Searches backwards for the newest tempo event before START and stops at the first
            // hit. The test runs before the decrement, so the unsigned index ends after 0 without
            // wrapping into the loop body, and an empty log skips the loop.
            for (auto i = first; i-- > 0;)
                if (capture.getEvents()[i].type == PerformanceEvent::Type::tempo)
                {
                    played.push_back (capture.getEvents()[i]);
                    played.back().sample = 0;
                    break;
                }
            // Whole blocks may overshoot the length, so later events are cut: for 1000 samples in
            // blocks of 512, 1024 are run and an event at sample 1000 or after is left out. The
            // comma expression first shifts the copy e to count from START, then hands it to
            // push_back.
            for (auto i = first; i < capture.getEvents().size(); ++i)
                if (auto e = capture.getEvents()[i]; e.sample - origin < samples)
                    played.push_back ((e.sample -= origin, e));
            return played;
        }

        QVT::QuorviToneProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        // Members are built in this order, so the capture can take the processor's log here and
        // exists before the constructor's body prepares the processor.
        QVT::Render::PerformanceCapture capture { processor.getPerformanceLog() };
        int64_t position = 0;
    };

    /** A processor logs its pace as it is set up, as often as that happens;
        what counts is the pace in force when the song begins. */
    std::vector<PerformanceEvent> withOnePaceAtTheStart (std::vector<PerformanceEvent> events)
    {
        const auto isStartPace = [] (const PerformanceEvent& e) { return e.sample == 0 && e.type == PerformanceEvent::Type::tempo; };
        std::optional<PerformanceEvent> pace;
        // Overwriting keeps the last one: tempo 112, a bar line and tempo 90, all at sample 0, end
        // up as tempo 90 followed by the bar line.
        for (const auto& e : events)
            if (isStartPace (e))
                pace = e;
        // Tempo events at later samples stay, since they are part of the performance.
        std::erase_if (events, isStartPace);
        if (pace)
            events.insert (events.begin(), *pace);
        return events;
    }

    // The assertions return from this helper only, not from the test that called it, so code after
    // a call still runs when they fail.
    void expectSamePerformance (const std::vector<PerformanceEvent>& appEvents, const BandRecording& recording)
    {
        auto rendered = recording;
        // Both sides go through the same reduction, as either may hold more than one pace at
        // sample 0. The recording is copied because the caller's must stay unchanged.
        rendered.events = withOnePaceAtTheStart (recording.events);
        const auto app = withOnePaceAtTheStart (appEvents);

        ASSERT_TRUE (rendered.problem.empty()) << rendered.problem;
        ASSERT_EQ (rendered.droppedEvents, 0u);
        // Two empty or nearly empty lists would otherwise compare as equal.
        ASSERT_GT (rendered.events.size(), 100u) << "the chart plays a band";

        // The common part is compared before the sizes, so a missing or extra event in the middle
        // is reported where the lists first part and not just as a different count.
        const auto count = std::min (app.size(), rendered.events.size());
        for (size_t i = 0; i < count; ++i)
        {
            const auto& a = app[i];
            const auto& r = rendered.events[i];
            // Every field has to be equal without tolerance, tempo and velocity included.
            const auto same = a.sample == r.sample && a.type == r.type && a.part == r.part && a.pitch == r.pitch
                              && a.instrument == r.instrument && a.velocity == r.velocity && a.chord == r.chord && a.section == r.section
                              && a.variation == r.variation && a.bar == r.bar && a.step == r.step && a.stepsPerBar == r.stepsPerBar
                              && a.tempo == r.tempo;
            ASSERT_TRUE (same) << "event " << i << "\n  app:      " << describe (a, 0) << "\n  renderer: " << describe (r, 0);
        }
        EXPECT_EQ (app.size(), rendered.events.size());
    }

    struct ChartCase
    {
        const char* name;
        std::string chart;
        int appBlockSamples;
    };

    // GoogleTest prints a case through this. Two cases share the name \"every section\", so the
    // block size is needed to tell them apart.
    std::ostream& operator<< (std::ostream& out, const ChartCase& c) { return out << c.name << " in blocks of " << c.appBlockSamples; }

    const std::string harmonisedMelody = "rhythm: Bossa\nharmony: 3 notes\necho: on\n"
                                         "| Dm7 G7 | Cmaj7 . . A7 | Dm7 | G7 |\n"
                                         "melody: | A5 . C6 . | B5 . . G5 | F5 E5 D5 C5 | D5 . . r |\n";
}

class ChartInTheApp : public ::testing::TestWithParam<ChartCase> {};

// The renderer presses the chart's keys and buttons from outside, between
// blocks; the application's engine plays the same plan inside its blocks.
// The band must not hear the difference.
TEST_P (ChartInTheApp, PlaysWhatTheRendererPlays)
{
    const auto& c = GetParam();
    const auto rendered = QVT::Testing::recordChart (c.chart);

    AppPlayer app (c.appBlockSamples);
    // The odd 17 samples cost a whole further block: with 512, 1553 samples take four blocks and
    // end at 2048. One more block follows the opening, so START falls at 2560 and startAndPlay has
    // to shift the events back by that much.
    app.play (3 * c.appBlockSamples + 17);
    ASSERT_EQ (app.processor.openChart (c.chart), std::nullopt);
    app.play (c.appBlockSamples);
    // The renderer's length decides how long the application plays, so both lists cover the same
    // span.
    const auto played = app.startAndPlay (rendered.totalSamples);

    expectSamePerformance (played, rendered);
}

// The same chart at 512 and at 97 samples puts the block borders at different places in the bar,
// which must not move an event.
INSTANTIATE_TEST_SUITE_P (Charts, ChartInTheApp, ::testing::Values (
    ChartCase { "four-four", readExample ("four-four.chart"), 512 },
    ChartCase { "every section", readExample ("every-section.chart"), 512 },
    ChartCase { "every section", readExample ("every-section.chart"), 97 },
    ChartCase { "waltz", readExample ("waltz.chart"), 1024 },
    ChartCase { "harmonised melody", harmonisedMelody, 64 }));

namespace
{
    // Values are normalised and in the processor's own parameter order, so two lists from one
    // processor can be compared directly.
    std::vector<float> valuesOf (QVT::QuorviToneProcessor& processor)
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    struct BadChart
    {
        const char* name;
        const char* chart;
        const char* saying; // part of the message
    };

    std::ostream& operator<< (std::ostream& out, const BadChart& c) { return out << c.name; }

    const std::string songBefore = "rhythm: Waltz\n| C | G7 | C | C |\n";
}

class RefusedChart : public ::testing::TestWithParam<BadChart> {};

// A chart that cannot be played leaves the song as it was: the values the
// header would have set, and the chart that was open, which still plays.
TEST_P (RefusedChart, SaysWhyAndLeavesTheSongAlone)
{
    const auto& c = GetParam();
    AppPlayer app (512);
    ASSERT_EQ (app.processor.openChart (songBefore), std::nullopt);
    // Changed after the opening, so a refusal has to keep this too and not merely return to what
    // songBefore set. The value is normalised: 1.0 is the top of the range.
    app.processor.parameters.getParameter ("harmony")->setValueNotifyingHost (1.0f);
    const auto before = valuesOf (app.processor);

    const auto problem = app.processor.openChart (c.chart);
    ASSERT_TRUE (problem.has_value());
    EXPECT_NE (problem->find (c.saying), std::string::npos) << *problem;
    EXPECT_EQ (valuesOf (app.processor), before);
    EXPECT_EQ (app.processor.getChartText(), songBefore);

    const auto played = app.startAndPlay ((int64_t) (rate * 2.0));
    const auto bars = std::count_if (played.begin(), played.end(), [] (const auto& e) { return e.type == PerformanceEvent::Type::barLine; });
    EXPECT_GE (bars, 1) << "the song open before plays from START";
    // Twelve steps to the bar mark the waltz of songBefore. all_of also holds when there is no bar
    // line, which is why the bars are counted first.
    EXPECT_TRUE (std::all_of (played.begin(), played.end(), [] (const auto& e) { return e.type != PerformanceEvent::Type::barLine || e.stepsPerBar == 12; }))
        << "in its own rhythm";
}

// Columns count from 1: in the first chart the H is the seventh character. In the second, a good
// rhythm line precedes the bad tempo, so applying the header line by line would leave Bossa set.
// In the waltz, eight chords do not divide 12 steps.
INSTANTIATE_TEST_SUITE_P (Charts, RefusedChart, ::testing::Values (
    BadChart { "unreadable chord", "| C | Hm7 |\n", "line 1, column 7" },
    BadChart { "header value after a good one", "rhythm: Bossa\ntempo: fast\n| C |\n", "line 2, column 1" },
    BadChart { "slots that do not split the bar", "rhythm: 8 Beat\ntempo: 90\n| C D E |\n", "splits evenly" },
    BadChart { "a waltz bar in eighths", "rhythm: Waltz\n| C D E F G A B C |\n", "a bar of 12 steps" },
    BadChart { "ending in the wrong place", "| C |\n[ending] | F | G | C |\n", "second-to-last" },
    BadChart { "melody under the split", "| C |\nmelody: | C3 |\n", "below the split" }));

TEST (ChartSong, TheSavedStateKeepsTheChartAndAnOlderStateHasNone)
{
    AppPlayer first (512);
    ASSERT_EQ (first.processor.openChart (harmonisedMelody), std::nullopt);
    // Saved before START, so the second player begins from the same point as the first.
    const auto state = QVT::Testing::save (first.processor);
    const auto expected = first.startAndPlay ((int64_t) (rate * 6.0));

    AppPlayer second (512);
    QVT::Testing::load (second.processor, state);
    EXPECT_EQ (second.processor.getChartText(), harmonisedMelody);
    // The first player's run takes the recording's place. The zeros and the empty last field let
    // it pass the checks for dropped events and problems.
    expectSamePerformance (second.startAndPlay ((int64_t) (rate * 6.0)), BandRecording { expected, 0, 0, 0, {} });

    // A state saved without a chart, as every state before: the chart
    // closes, and START is the rhythm's own again.
    QVT::QuorviToneProcessor plain;
    const auto older = QVT::Testing::save (plain);
    // Makes sure that the state truly lacks a chart, or the load below would not show what happens
    // when there is none.
    ASSERT_FALSE (juce::String::createStringFromData (older.getData(), (int) older.getSize()).contains ("<Chart"));
    QVT::Testing::load (second.processor, older);
    EXPECT_EQ (second.processor.getChartText(), "");
    // The check below relies on the Solo part not playing this held key.
    second.processor.keyboardState.noteOn (1, 40, 1.0f);
    const auto played = second.startAndPlay ((int64_t) (rate * 1.0));
    EXPECT_TRUE (std::none_of (played.begin(), played.end(), [] (const auto& e) { return e.type == PerformanceEvent::Type::noteStart && e.part == QVT::Part::Solo; }))
        << "no melody of the closed chart";
}

namespace
{
    // Bars and steps count from 0 and roots in semitones from C, so 9 is A. A bass of -1 means
    // that no slash bass was given.
    QVT::LoopEvent chordAt (int32_t bar, int32_t step, int root, int type, int bass = -1)
    {
        return { bar, step, QVT::LoopEvent::chordChange, 0, root, type, bass };
    }

    // A press has no chord, so the last three fields are fillers, which sameTake ignores.
    QVT::LoopEvent pressAt (int32_t bar, int32_t step, int32_t type, int32_t arg = 0)
    {
        return { bar, step, type, arg, -1, 0, -1 };
    }

    struct TakeCase
    {
        const char* name;
        int stepsPerBar;
        QVT::ChordLooper::Content take;
    };

    std::ostream& operator<< (std::ostream& out, const TakeCase& c) { return out << c.name; }

    // The start variation counts from 0: variation 3 is passed as 2.
    QVT::ChordLooper::Content takeOf (int32_t bars, int32_t startVariation, std::vector<QVT::LoopEvent> events)
    {
        QVT::ChordLooper::Content take;
        take.isLooping = true;
        take.lengthBars = bars;
        take.startVariation = startVariation;
        take.events = std::move (events);
        return take;
    }

    bool sameTake (const QVT::ChordLooper::Content& a, const QVT::ChordLooper::Content& b)
    {
        // A chord without a slash is over its root, however it was written.
        const auto bassOf = [] (const QVT::LoopEvent& e) { return e.bass < 0 ? e.root : e.bass; };
        // Root, type and bass count only for chord changes; for presses, the position, type and
        // argument decide.
        const auto sameEvent = [bassOf] (const QVT::LoopEvent& x, const QVT::LoopEvent& y) {
            return x.bar == y.bar && x.step == y.step && x.type == y.type && x.arg == y.arg
                && (x.type != QVT::LoopEvent::chordChange || (x.root == y.root && x.chordType == y.chordType && bassOf (x) == bassOf (y)));
        };
        // The sizes must be compared before std::equal, which reads as many events from b as a
        // has.
        return a.lengthBars == b.lengthBars && a.startVariation == b.startVariation && a.events.size() == b.events.size()
            && std::equal (a.events.begin(), a.events.end(), b.events.begin(), sameEvent);
    }
}

class TakeAsChart : public ::testing::TestWithParam<TakeCase> {};

// A take written as a chart and read back is the same take, so a take can
// be saved, edited as text and loaded again without drifting.
TEST_P (TakeAsChart, ReadsBackAsTheSameTake)
{
    const auto& c = GetParam();
    const auto text = QVT::LoopChart::write (c.take, c.stepsPerBar);
    SCOPED_TRACE (text);

    const auto parsed = QVT::parseChordChart (text);
    // GoogleTest builds the message only when the assertion fails, so the error is dereferenced
    // only when there is one.
    ASSERT_FALSE (parsed.error.has_value()) << parsed.error->describe();
    const auto read = QVT::LoopChart::read (parsed.chart, c.stepsPerBar);
    ASSERT_FALSE (read.error.has_value()) << read.error->describe();
    EXPECT_TRUE (sameTake (read.loop, c.take));
    EXPECT_EQ (QVT::LoopChart::write (read.loop, c.stepsPerBar), text);
}

// In the eight-bar take, bar 6 has no event and bar 7 changes only on step 4. The text must let
// the chord sound on there without reading back as an extra change.
INSTANTIATE_TEST_SUITE_P (Takes, TakeAsChart, ::testing::Values (
    TakeCase { "a chord a bar", 16, takeOf (4, 0, { chordAt (0, 0, 0, 0), chordAt (1, 0, 9, 1), chordAt (2, 0, 5, 0), chordAt (3, 0, 7, 2) }) },
    TakeCase { "changes off the beat and slash chords", 16,
               takeOf (3, 0, { chordAt (0, 0, 2, 4), chordAt (0, 6, 7, 2, 11), chordAt (1, 0, 0, 3, 4), chordAt (1, 15, 5, 0),
                               chordAt (2, 8, 10, 0, 2) }) },
    TakeCase { "presses, starting in variation 3", 16,
               takeOf (8, 2, { chordAt (0, 0, 0, 0), pressAt (1, 12, QVT::LoopEvent::variation, 1), chordAt (2, 0, 5, 3),
                               pressAt (3, 14, QVT::LoopEvent::fill), chordAt (4, 0, 7, 2), pressAt (5, 14, QVT::LoopEvent::breakCommand),
                               chordAt (7, 4, 0, 0) }) },
    TakeCase { "a waltz, one change on its second step", 12,
               takeOf (2, 0, { chordAt (0, 0, 7, 0), chordAt (0, 1, 7, 2), chordAt (1, 0, 0, 0), chordAt (1, 4, 0, 4), chordAt (1, 8, 0, 8) }) }));

TEST (LooperChart, AChartBecomesTheTakeThatPlaysAndABadOneLeavesTheTake)
{
    AppPlayer app (512);
    const std::string chart = "| C | Am | [fill] F | G7 |\n";
    ASSERT_EQ (app.processor.loadChartIntoLooper (chart), std::nullopt);
    app.play (512);
    const auto written = app.processor.getLoopAsChart();
    ASSERT_TRUE (written.has_value());
    // The chart has no header, so the rhythm and tempo written here are the processor's own. The
    // playing time further down relies on this tempo of 112.
    EXPECT_NE (written->find ("rhythm: 8 Beat\ntempo: 112\n"), std::string::npos) << *written;
    EXPECT_NE (written->find ("\n| C | Am | [fill] F | G7 |\n"), std::string::npos) << *written;

    // Refused: an intro is nothing a loop can hold.
    const auto problem = app.processor.loadChartIntoLooper ("[intro] | C | G |\n");
    ASSERT_TRUE (problem.has_value());
    EXPECT_NE (problem->find ("line 1"), std::string::npos) << *problem;
    EXPECT_EQ (app.processor.getLoopAsChart(), written);

    // The rhythm plays the take's chords at their bars, with no keys held.
    const auto played = app.startAndPlay ((int64_t) (rate * 60.0 / 112.0 * 4.0 * 4.5));
    std::vector<std::pair<int, QVT::Chord>> chords;
    // A chord is placed in the bar of the last bar line before it in the log, or in -1 when none
    // has come yet.
    int bar = -1;
    for (const auto& e : played)
    {
        if (e.type == PerformanceEvent::Type::barLine)
            bar = e.bar;
        if (e.type == PerformanceEvent::Type::chord)
            chords.push_back ({ bar, e.chord });
    }
    // The run lasts four and a half bars of four beats, 60 / 112 * 18 or about 9.64 seconds. The
    // loop may therefore come round and add a chord, so the count is a minimum.
    ASSERT_GE (chords.size(), 4u);
    // The first chord's bar is not checked, because a chord logged ahead of the first bar line
    // carries -1.
    EXPECT_EQ (chords[0].second.root, 0);
    EXPECT_EQ (chords[1].first, 1);
    EXPECT_EQ (chords[1].second.root, 9);
    EXPECT_EQ (chords[2].first, 2);
    EXPECT_EQ (chords[2].second.root, 5);
    EXPECT_EQ (chords[3].first, 3);
    EXPECT_EQ (chords[3].second.root, 7);
}

TEST (ChartSong, TheDisplayFollowsTheBarAndTheChordToCome)
{
    AppPlayer app (256);
    ASSERT_EQ (app.processor.openChart ("tempo: 240\n| C | Am | F . G7 . | C |\n"), std::nullopt);
    app.processor.postCommand (QVT::Command::StartStop, 0);

    const auto& d = app.processor.getDisplayState();
    std::vector<std::pair<int, int>> shown; // bar, next chord's root
    // At tempo 240 a bar of four beats lasts one second, so the chart takes about four. The 256000
    // samples run here are about 5.3 seconds at 48 kHz, which leaves time for it to end.
    for (int block = 0; block < 1000; ++block)
    {
        app.play (256);
        const std::pair seen { (int) d.chartBar.load(), (int) d.nextChordRoot.load() };
        // Bar 0 means that no chart is playing and is left out. A pair is kept only when it
        // differs from the last one, so the list holds changes and not blocks.
        if (seen.first > 0 && (shown.empty() || shown.back() != seen))
            shown.push_back (seen);
        if (seen.first > 0)
        {
            EXPECT_EQ (d.chartBars.load(), 4);
        }
    }
    // The display counts bars from 1. Bar 3 appears twice because it holds two chords: during F
    // the next root is 7 for G7, and once G7 sounds it is 0 for the C of bar 4. In the last bar
    // nothing follows, which gives -1.
    const std::vector<std::pair<int, int>> expected { { 1, 9 }, { 2, 5 }, { 3, 7 }, { 3, 0 }, { 4, -1 } };
    EXPECT_EQ (shown, expected);
    EXPECT_EQ (d.chartBar.load(), 0) << "the chart is over";
}
