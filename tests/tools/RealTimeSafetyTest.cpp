#include "ChartScheduler.h"
#include "OfflineRenderer.h"
#include "ParameterText.h"
#include "PerformanceCapture.h"
#include "records/EngineCommand.h"
#include "processor/QuorviToneProcessor.h"
#include "style/StyleLibrary.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace QVT::Render;
using QVT::Command;
using QVT::EngineCommand;

static constexpr double tempo = 200.0; // fast, to keep the whole-instrument run short
static constexpr double rate = 48000.0;

/** Thirteen bars with a chord on every beat and a melody note on every
    beat, and every arrangement button: intro, variations, a fill, a break
    and the ending. */
std::string everySectionChart (int beatsPerBar)
{
    static constexpr std::array<const char*, 8> chords { "C", "Am7", "Dm7", "G7", "Fmaj7", "Bb/D", "E7sus4", "Am(maj7)" };
    static constexpr std::array<const char*, 5> notes { "E5", "G5", "C6", "A5", "F#5" };
    static constexpr std::array<const char*, 13> marks { "[intro]", "", "[var2]", "", "[fill]", "", "[break]", "[var3]", "", "[var4]", "", "[ending]", "" };

    std::string chordLine, melodyLine = "melody:";
    int slot = 0;
    for (const auto* mark : marks)
    {
        chordLine += std::string (mark) + " |";
        melodyLine += " |";
        for (int beat = 0; beat < beatsPerBar; ++beat, ++slot)
        {
            chordLine += std::string (" ") + chords[(size_t) slot % chords.size()];
            melodyLine += std::string (" ") + notes[(size_t) slot % notes.size()];
        }
        chordLine += " |\n";
    }
    return chordLine + melodyLine + " |\n";
}

/** Counts what each processBlock allocates, and between two blocks
    publishes an edit from the message side, as the drum editor would. */
struct AudioThreadWatch : BlockObserver
{
    AudioThreadWatch (QVT::QuorviToneProcessor& p, int64_t publishAt) : processor (p), publishSample (publishAt) {}

    void blockStarting (int64_t, int) override { counter.emplace(); }

    void blockFinished (int64_t firstSample, int numSamples) override
    {
        allocations += counter->count();
        counter.reset();

        if (! published && firstSample + numSamples >= publishSample)
        {
            QVT::SectionText edit;
            edit.bars = 1;
            edit.rows[0] = "x...x...x...x...";
            edit.rows[4] = "x.x.x.x.x.x.x.x.";
            processor.getOverrideStore().setSection (0, edit);
            processor.publishContent();
            published = true;
        }
    }

    QVT::QuorviToneProcessor& processor;
    int64_t publishSample;
    std::optional<QVT::Testing::ScopedAllocationCounter> counter;
    size_t allocations = 0;
    bool published = false;
};

class WholeInstrument : public ::testing::TestWithParam<int> {};

TEST_P (WholeInstrument, AllocatesNothingOnTheAudioThreadThroughAWholeArrangement)
{
    const auto rhythm = GetParam();
    const auto& style = QVT::StyleLibrary::rhythmAt (rhythm);
    SCOPED_TRACE (style.name);

    QVT::QuorviToneProcessor processor;
    for (const auto& [id, value] : std::vector<std::pair<const char*, std::string>> {
             { "rhythm", std::to_string (rhythm) }, { "tempo", "200" }, { "chordMode", "Fingered on bass" },
             { "harmony", "3 notes" }, { "echo", "on" }, { "loopLength", "8 bars" }, { "autoFill", "4 bars" } })
        ASSERT_FALSE (setParameterFromText (processor.parameters, id, value).has_value()) << id;

    const auto parsed = parseChordChart (everySectionChart (style.stepsPerBar / 4));
    ASSERT_FALSE (parsed.error.has_value()) << parsed.error->describe();
    ChartScheduler::Setting setting;
    setting.tempo = tempo;
    setting.stepsPerBar = style.stepsPerBar;
    auto scheduled = ChartScheduler::schedule (parsed.chart, setting);
    ASSERT_FALSE (scheduled.error.has_value()) << scheduled.error->describe();

    // The looper records from the first bar after the intro for eight bars,
    // then plays the take back (arrangement included), is paused and resumed.
    auto& plan = scheduled.plan;
    const auto barSamples = style.stepsPerBar / 4 * rate * 60.0 / tempo;
    const auto atBar = [&] (double bar) { return plan.leadInSamples + (int64_t) (bar * barSamples); };
    plan.addCommand (0, Command::LooperRec);
    plan.addCommand (atBar (10.5), Command::LooperPlay);
    plan.addCommand (atBar (10.75), Command::LooperPlay);
    plan.sortByTime();

    OfflineRenderer renderer (processor, rate, 512);
    // Every other rhythm renders its stems too, so that the mixer's tap is
    // counted as well as the plain mix.
    QVT::StemTap tap;
    if (rhythm % 2 == 1)
        renderer.setStems ({ &tap, {} });
    AudioThreadWatch watch (processor, atBar (5.3));
    renderer.addObserver (watch);

    int looperStatesSeen = 0;
    struct LooperWatch : BlockObserver
    {
        explicit LooperWatch (QVT::QuorviToneProcessor& p, int& seen) : processor (p), states (seen) {}
        void blockFinished (int64_t, int) override { states |= 1 << static_cast<int> (processor.getDisplayState().looperState.load()); }
        QVT::QuorviToneProcessor& processor;
        int& states;
    } looperWatch (processor, looperStatesSeen);
    renderer.addObserver (looperWatch);

    // The performance log is read between blocks, as the renderer reads it.
    PerformanceCapture capture (processor.getPerformanceLog());
    renderer.addObserver (capture);

    const auto summary = renderer.render (plan, nullptr);

    EXPECT_TRUE (watch.published);
    EXPECT_EQ (watch.allocations, 0u);
    EXPECT_GT (summary.peak, 0.01f);
    for (const auto state : { QVT::LooperState::Armed, QVT::LooperState::Recording, QVT::LooperState::Looping })
        EXPECT_TRUE (looperStatesSeen & (1 << (int) state)) << "looper state " << (int) state << " never reached";

    // The log ran all along: every section was written down, nothing lost.
    EXPECT_EQ (capture.getDroppedCount(), 0u);
    int sectionsSeen = 0;
    for (const auto& event : capture.getEvents())
        if (event.type == QVT::PerformanceEvent::Type::section && event.section >= 0)
            sectionsSeen |= 1 << event.section;
    EXPECT_EQ (sectionsSeen, 0b11111) << "intro, main, fill, break and ending should all appear";
}

INSTANTIATE_TEST_SUITE_P (EveryRhythm, WholeInstrument, ::testing::Range (0, QVT::StyleLibrary::numRhythms));

} // namespace
