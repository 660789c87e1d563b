#include "PerformanceCapture.h"
#include "golden/BandRecording.h"
#include "processor/QuorviToneProcessor.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    using QVT::PerformanceEvent;
    using QVT::Testing::BandRecording;

    static constexpr double rate = BandRecording::sampleRate;

    std::string readExample (const char* name)
    {
        return juce::File (QVT_EXAMPLES_DIR).getChildFile (name).loadFileAsString().toStdString();
    }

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

        void play (int64_t samples)
        {
            for (const auto end = position + samples; position < end; position += buffer.getNumSamples())
            {
                buffer.clear();
                midi.clear();
                processor.processBlock (buffer, midi);
                capture.blockFinished (position, buffer.getNumSamples());
            }
        }

        /** What the band played from START on, timed from the block START
            was pressed before, up to the given length. */
        std::vector<PerformanceEvent> startAndPlay (int64_t samples)
        {
            const auto origin = position;
            const auto first = capture.getEvents().size();
            processor.postCommand (QVT::Command::StartStop, 0);
            play (samples);

            // The pace the band was given before START, as a render logs
            // it in its first block.
            std::vector<PerformanceEvent> played;
            for (auto i = first; i-- > 0;)
                if (capture.getEvents()[i].type == PerformanceEvent::Type::tempo)
                {
                    played.push_back (capture.getEvents()[i]);
                    played.back().sample = 0;
                    break;
                }
            for (auto i = first; i < capture.getEvents().size(); ++i)
                if (auto e = capture.getEvents()[i]; e.sample - origin < samples)
                    played.push_back ((e.sample -= origin, e));
            return played;
        }

        QVT::QuorviToneProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        QVT::Render::PerformanceCapture capture { processor.getPerformanceLog() };
        int64_t position = 0;
    };

    /** A processor logs its pace as it is set up, as often as that happens;
        what counts is the pace in force when the song begins. */
    std::vector<PerformanceEvent> withOnePaceAtTheStart (std::vector<PerformanceEvent> events)
    {
        const auto isStartPace = [] (const PerformanceEvent& e) { return e.sample == 0 && e.type == PerformanceEvent::Type::tempo; };
        std::optional<PerformanceEvent> pace;
        for (const auto& e : events)
            if (isStartPace (e))
                pace = e;
        std::erase_if (events, isStartPace);
        if (pace)
            events.insert (events.begin(), *pace);
        return events;
    }

    void expectSamePerformance (const std::vector<PerformanceEvent>& appEvents, const BandRecording& recording)
    {
        auto rendered = recording;
        rendered.events = withOnePaceAtTheStart (recording.events);
        const auto app = withOnePaceAtTheStart (appEvents);

        ASSERT_TRUE (rendered.problem.empty()) << rendered.problem;
        ASSERT_EQ (rendered.droppedEvents, 0u);
        ASSERT_GT (rendered.events.size(), 100u) << "the chart plays a band";

        const auto count = std::min (app.size(), rendered.events.size());
        for (size_t i = 0; i < count; ++i)
        {
            const auto& a = app[i];
            const auto& r = rendered.events[i];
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
    app.play (3 * c.appBlockSamples + 17);
    ASSERT_EQ (app.processor.openChart (c.chart), std::nullopt);
    app.play (c.appBlockSamples);
    const auto played = app.startAndPlay (rendered.totalSamples);

    expectSamePerformance (played, rendered);
}

INSTANTIATE_TEST_SUITE_P (Charts, ChartInTheApp, ::testing::Values (
    ChartCase { "four-four", readExample ("four-four.chart"), 512 },
    ChartCase { "every section", readExample ("every-section.chart"), 512 },
    ChartCase { "every section", readExample ("every-section.chart"), 97 },
    ChartCase { "waltz", readExample ("waltz.chart"), 1024 },
    ChartCase { "harmonised melody", harmonisedMelody, 64 }));

namespace
{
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
    EXPECT_TRUE (std::all_of (played.begin(), played.end(), [] (const auto& e) { return e.type != PerformanceEvent::Type::barLine || e.stepsPerBar == 12; }))
        << "in its own rhythm";
}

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
    const auto state = QVT::Testing::save (first.processor);
    const auto expected = first.startAndPlay ((int64_t) (rate * 6.0));

    AppPlayer second (512);
    QVT::Testing::load (second.processor, state);
    EXPECT_EQ (second.processor.getChartText(), harmonisedMelody);
    expectSamePerformance (second.startAndPlay ((int64_t) (rate * 6.0)), BandRecording { expected, 0, 0, 0, {} });

    // A state saved without a chart, as every state before: the chart
    // closes, and START is the rhythm's own again.
    QVT::QuorviToneProcessor plain;
    const auto older = QVT::Testing::save (plain);
    ASSERT_FALSE (juce::String::createStringFromData (older.getData(), (int) older.getSize()).contains ("<Chart"));
    QVT::Testing::load (second.processor, older);
    EXPECT_EQ (second.processor.getChartText(), "");
    second.processor.keyboardState.noteOn (1, 40, 1.0f);
    const auto played = second.startAndPlay ((int64_t) (rate * 1.0));
    EXPECT_TRUE (std::none_of (played.begin(), played.end(), [] (const auto& e) { return e.type == PerformanceEvent::Type::noteStart && e.part == QVT::Part::Solo; }))
        << "no melody of the closed chart";
}
