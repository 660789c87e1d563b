#include "engine/PerformanceLog.h"
#include "processor/SetupStore.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace
{
using QVT::ParamIndex;
using QVT::PerformanceEvent;
using namespace QVT::Testing;

juce::MidiMessage program (int channel, int number) { return juce::MidiMessage::programChange (channel, number); }
juce::MidiMessage cc (int channel, int controller, int value) { return juce::MidiMessage::controllerEvent (channel, controller, value); }

static constexpr int waltz = 14; // the one 12-step rhythm
static constexpr int slot = 2;   // the set-up stored, "SET-UP 3"
static constexpr int stepsOfWaltz = 12;

/** Two states of the panel: the one kept in the set-up, and the one it is
    recalled over. Level match says how the instrument sits in its host and
    is never part of a set-up. */
struct PanelState
{
    int rhythm;
    float tempo, drums;
    int bassPattern;
    bool echo;
    int split;
    bool levelMatch;
};
constexpr PanelState stored { waltz, 150.0f, 0.4f, 2, true, 55, true };
constexpr PanelState other { 0, 100.0f, 0.75f, 0, false, 60, false };

/** A prepared processor played block by block, with what the band logged. */
struct Player
{
    Player() { h.setParameter ("chordMode", 0.0f); }

    void set (const PanelState& s)
    {
        h.setParameter ("rhythm", (float) s.rhythm);
        h.setParameter ("tempo", s.tempo);
        h.setParameter ("drums", s.drums);
        h.setParameter ("bassPattern", (float) s.bassPattern);
        h.setParameter ("echo", s.echo ? 1.0f : 0.0f);
        h.setParameter ("split", (float) s.split);
        h.setParameter ("levelMatch", s.levelMatch ? 1.0f : 0.0f);
    }

    void expectParameters (const PanelState& s, bool levelMatch)
    {
        EXPECT_EQ (param (ParamIndex::rhythm), (float) s.rhythm);
        EXPECT_EQ (param (ParamIndex::tempo), s.tempo);
        EXPECT_FLOAT_EQ (param (ParamIndex::drums), s.drums);
        EXPECT_EQ (param (ParamIndex::bassPattern), (float) s.bassPattern);
        EXPECT_EQ (param (ParamIndex::echo) > 0.5f, s.echo);
        EXPECT_EQ (param (ParamIndex::split), (float) s.split);
        EXPECT_EQ (param (ParamIndex::levelMatch) > 0.5f, levelMatch);
    }

    void play (std::initializer_list<std::pair<int, juce::MidiMessage>> messages = {})
    {
        h.processLogged (messages, events);
        blockStart += h.buffer.getNumSamples();
    }

    std::optional<PerformanceEvent> firstAtOrAfter (int64_t sample, std::function<bool (const PerformanceEvent&)> matches) const
    {
        for (const auto& e : events)
            if (e.sample >= sample && matches (e))
                return e;
        return std::nullopt;
    }

    float param (ParamIndex index) { return h.processor.getFloatParam (index); }

    ProcessorHarness h;
    int64_t blockStart = 0;
    std::vector<PerformanceEvent> events;
};

bool isStoredTempo (const PerformanceEvent& e) { return e.type == PerformanceEvent::Type::tempo && e.tempo == stored.tempo; }
bool isBarLine (const PerformanceEvent& e) { return e.type == PerformanceEvent::Type::barLine; }

//==============================================================================
/** One way of recalling the set-up (or of failing to), and whether the
    band plays when it comes. */
struct RecallCase
{
    const char* name;
    bool playing;
    /** Runs before the band starts, after the set-up was stored over the other state. */
    std::function<void (Player&)> prepare;
    /** Asks for the recall; returns the sample it was asked at. */
    std::function<int64_t (Player&)> recall;
    bool recalls;
    /** Taken at the next bar line after the sample recall returns, rather than on it. */
    bool atBarLine = playing;
};

void PrintTo (const RecallCase& c, std::ostream* os) { *os << c.name; }

int64_t fromTheFace (Player& p, int chosen)
{
    const auto asked = p.blockStart;
    p.h.processor.recallSetup (chosen);
    p.play();
    return asked;
}

int64_t byProgram (Player& p, int number)
{
    static constexpr int offset = 100;
    const auto asked = p.blockStart + offset;
    p.play ({ { offset, program (1, number) } });
    return asked;
}

void learnController20 (Player& p)
{
    p.h.processor.learnMidi ("setup" + juce::String (slot));
    p.play ({ { 0, cc (1, 20, 127) } });
    p.h.processor.handOverMidiControl();
    ASSERT_TRUE (p.h.processor.getMidiBinding ("setup" + juce::String (slot)).has_value());
}

/** Recalled while playing, and the band stopped before the bar line: the set-up comes with the stop. */
int64_t thenStopped (Player& p)
{
    byProgram (p, 16 + slot);
    p.h.processor.postCommand (QVT::Command::StartStop, 0);
    const auto stoppedAt = p.blockStart;
    p.play();
    return stoppedAt;
}

int64_t byController20 (Player& p)
{
    static constexpr int offset = 300;
    const auto asked = p.blockStart + offset;
    p.play ({ { offset, cc (1, 20, 127) } });
    return asked;
}

/** The whole song through its bytes and back, after a song without set-ups in between. */
void saveAndLoad (Player& p)
{
    const auto song = save (p.h.processor);
    load (p.h.processor, save (*std::make_unique<QVT::QuorviToneProcessor>()));
    ASSERT_FALSE (p.h.processor.hasSetup (slot));
    load (p.h.processor, song);
    ASSERT_TRUE (p.h.processor.hasSetup (slot));
    p.set (other);
}

/** A song written before set-ups, in the other state: it loads as it always did. */
void loadAnOlderSong (Player& p)
{
    QVT::QuorviToneProcessor older;
    auto* tempo = older.parameters.getParameter ("tempo");
    tempo->setValueNotifyingHost (tempo->convertTo0to1 (other.tempo));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (save (older).getData(), (int) save (older).getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getChildByName ("Setups"), nullptr);

    p.h.setParameter ("tempo", 123.0f);
    loadDocument (p.h.processor, xml->toString());
    EXPECT_EQ (p.param (ParamIndex::tempo), other.tempo);
    for (int s = 0; s < QVT::SetupStore::numSlots; ++s)
        EXPECT_FALSE (p.h.processor.hasSetup (s)) << s;
}

class Setups : public ::testing::TestWithParam<RecallCase> {};

TEST_P (Setups, RecallAtOnceWhileStoppedAndOnTheNextBarLineWhilePlaying)
{
    const auto& c = GetParam();
    Player p;
    p.set (stored);
    p.h.processor.storeSetup (slot);
    p.set (other);
    p.play();
    if (c.prepare)
        c.prepare (p);

    if (c.playing)
    {
        p.h.processor.postCommand (QVT::Command::StartStop, 0);
        // Into the middle of a bar, so that the bar line is some way off.
        for (int i = 0; i < 30; ++i)
            p.play();
    }

    const auto asked = c.recall (p);
    // On past the next bar line (at 100 bpm a bar is 115200 samples).
    for (int i = 0; i < 240; ++i)
        p.play();
    p.h.processor.handOverMidiControl();
    p.play();

    const auto recalledAt = p.firstAtOrAfter (0, isStoredTempo);
    if (! c.recalls)
    {
        EXPECT_FALSE (recalledAt.has_value()) << "at " << recalledAt->sample;
        p.expectParameters (other, other.levelMatch);
        EXPECT_EQ (p.h.engine().getTransport().getRhythmIndex(), other.rhythm);
        return;
    }

    ASSERT_TRUE (recalledAt.has_value());
    if (c.atBarLine)
    {
        // The bar plays out; the new tempo and the waltz begin together on the bar line.
        const auto bar = p.firstAtOrAfter (asked, isBarLine);
        ASSERT_TRUE (bar.has_value());
        EXPECT_EQ (recalledAt->sample, bar->sample);
        EXPECT_EQ (bar->stepsPerBar, stepsOfWaltz);
        const auto barBefore = std::find_if (p.events.rbegin(), p.events.rend(),
                                             [&] (const PerformanceEvent& e) { return isBarLine (e) && e.sample < bar->sample; });
        ASSERT_NE (barBefore, p.events.rend());
        EXPECT_EQ (barBefore->stepsPerBar, 16);
        EXPECT_LT (barBefore->sample, asked);
    }
    else
    {
        EXPECT_EQ (recalledAt->sample, asked);
    }

    p.expectParameters (stored, other.levelMatch);
    EXPECT_EQ (p.h.engine().getTransport().getRhythmIndex(), waltz);
    EXPECT_EQ (p.h.engine().getParams().tempo, (double) stored.tempo);
    EXPECT_EQ (p.h.processor.getSetupInForce(), slot);
    EXPECT_EQ (p.h.processor.getSetupWaiting(), -1);
}

INSTANTIATE_TEST_SUITE_P (Recall, Setups, ::testing::Values (
    RecallCase { "from the panel's face, stopped", false, {}, [] (Player& p) { return fromTheFace (p, slot); }, true },
    RecallCase { "from the panel's face, playing", true, {}, [] (Player& p) { return fromTheFace (p, slot); }, true },
    RecallCase { "program change 18, stopped", false, {}, [] (Player& p) { return byProgram (p, 16 + slot); }, true },
    RecallCase { "program change 18, playing", true, {}, [] (Player& p) { return byProgram (p, 16 + slot); }, true },
    RecallCase { "learned controller, stopped", false, learnController20, byController20, true },
    RecallCase { "learned controller, playing", true, learnController20, byController20, true },
    RecallCase { "an empty slot from the face", true, {}, [] (Player& p) { return fromTheFace (p, 5); }, false },
    RecallCase { "an empty slot by program change 20", false, {}, [] (Player& p) { return byProgram (p, 16 + 4); }, false },
    RecallCase { "program change 24, past the set-ups", false, {}, [] (Player& p) { return byProgram (p, 24); }, false },
    RecallCase { "waiting for the bar line when the band stops", true, {}, thenStopped, true, false },
    RecallCase { "waiting for the bar line when a song is loaded", true, {},
                 [] (Player& p) { const auto asked = byProgram (p, 16 + slot); load (p.h.processor, save (p.h.processor)); return asked; }, false },
    RecallCase { "after a save and a load", true, saveAndLoad, [] (Player& p) { return byProgram (p, 16 + slot); }, true },
    RecallCase { "after a song from before set-ups", false, loadAnOlderSong, [] (Player& p) { return byProgram (p, 16 + slot); }, false }),
    [] (const auto& row) { return juce::String (row.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString(); });

} // namespace
