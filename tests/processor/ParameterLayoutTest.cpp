/*
 * Pins down what a host and a saved session see of the parameters: ids, order, ranges, defaults
 * and readings. A table is compared with a processor's list position by position, which also ties
 * each position to its ParamIndex. Further tests follow raw values into the snapshot in engine
 * units, first by calling the mapping directly and then by setting parameters as a host does. The
 * last group sets one raw value everywhere, saves the state and expects a new processor to read
 * back the same.
 */
#include "processor/QuorviToneProcessor.h"

#include <gtest/gtest.h>

namespace
{
using QVT::ParamIndex;

enum class Kind { integer, choice, toggle, real };

struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    // An interval of 0 leaves the range continuous and a skew of 1 makes it linear. A skew of 0.5
    // gives the low end more of the travel: half way on echoTime is 40 + 960 * 0.25 = 280.
    float start, end, interval, skew;
    float defaultValue; // in the parameter's own units; a choice's index
    // In index order, and empty for the other kinds, which skip the check on labels.
    std::vector<const char*> choices;
};

// The order is part of what is checked: row i must describe both the processor's parameter i and
// ParamIndex i. A parameter inserted in the middle needs its row, and its index, at the same
// place.
const std::vector<ParameterRow> expectedParameters {
    { "rhythm", "Rhythm", Kind::integer, 0, 15, 1, 1, 0, {} },
    { "bassPattern", "Bass pattern", Kind::integer, 0, 7, 1, 1, 0, {} },
    { "chordPattern", "Chord pattern", Kind::integer, 0, 7, 1, 1, 0, {} },
    { "soloTone", "Solo tone", Kind::integer, 0, 15, 1, 1, 0, {} },
    { "chordMode", "Chord mode", Kind::choice, 0, 3, 1, 1, 2, { "Off", "Easy", "Fingered", "Fingered on bass" } },
    { "split", "Split", Kind::integer, 36, 84, 1, 1, 60, {} },
    { "memory", "Memory", Kind::toggle, 0, 1, 1, 1, 1, {} },
    { "autoFill", "Auto fill", Kind::choice, 0, 3, 1, 1, 0, { "Off", "4 bars", "8 bars", "16 bars" } },
    { "loopLength", "Looper length", Kind::choice, 0, 3, 1, 1, 1, { "8 bars", "16 bars", "32 bars", "64 bars" } },
    { "loopArr", "Looper records variations", Kind::toggle, 0, 1, 1, 1, 1, {} },
    { "tempo", "Tempo", Kind::real, 40, 240, 1, 1, 112, {} },
    { "drums", "Drums", Kind::real, 0, 1, 0, 1, 0.75f, {} },
    { "bass", "Bass", Kind::real, 0, 1, 0, 1, 0.75f, {} },
    { "chords", "Chords", Kind::real, 0, 1, 0, 1, 0.75f, {} },
    { "solo", "Solo", Kind::real, 0, 1, 0, 1, 0.75f, {} },
    { "volume", "Volume", Kind::real, 0, 1, 0, 1, 0.8f, {} },
    { "reverb", "Reverb", Kind::real, 0, 1, 0, 1, 0.3f, {} },
    { "speaker", "Speaker", Kind::toggle, 0, 1, 1, 1, 1, {} },
    { "echo", "Solo echo", Kind::toggle, 0, 1, 1, 1, 0, {} },
    { "echoSync", "Echo sync", Kind::toggle, 0, 1, 1, 1, 1, {} },
    { "echoTime", "Echo time", Kind::real, 40, 1000, 1, 0.5f, 375, {} },
    { "echoDiv", "Echo division", Kind::choice, 0, 6, 1, 1, 3, { "1/16", "1/8T", "1/8", "1/8.", "1/4", "1/4.", "1/2" } },
    { "echoRepeats", "Echo repeats", Kind::real, 0, 0.9f, 0, 1, 0.35f, {} },
    { "echoLevel", "Echo level", Kind::real, 0, 1, 0, 1, 0.35f, {} },
    { "harmony", "Solo harmony", Kind::choice, 0, 2, 1, 1, 0, { "Off", "2 notes", "3 notes" } },
    { "levelMatch", "Level match", Kind::toggle, 0, 1, 1, 1, 0, {} },
    { "controlChannel", "Control channel", Kind::integer, 0, 16, 1, 1, 0, {} },
    { "followHost", "Follow host", Kind::toggle, 0, 1, 1, 1, 1, {} },
    { "internalSound", "Internal sound", Kind::toggle, 0, 1, 1, 1, 1, {} },
    { "transpose", "Transpose", Kind::integer, -12, 12, 1, 1, 0, {} },
    { "masterTune", "Master tune", Kind::real, 415, 466, 0.1f, 1, 440, {} },
};

// Integers and choices are told by their JUCE class, but a toggle by what it reports, so it may be
// a class of its own. What is left counts as real, which means that a new class would pass as real
// too.
Kind kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr) return Kind::integer;
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr) return Kind::choice;
    if (p->isBoolean()) return Kind::toggle;
    return Kind::real;
}

TEST (ParameterLayout, MatchesTheTableInOrder)
{
    QVT::QuorviToneProcessor processor;
    const auto& params = processor.getParameters();
    // Checked before the loop because the loop runs over the table alone, and would not notice a
    // parameter added after the last row.
    ASSERT_EQ (params.size(), (int) expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& row = expectedParameters[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        // JUCE uses the version hint to keep Audio Unit parameters in a stable order when new ones
        // are added.
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (kindOf (p), row.kind);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        // The default comes back on the host's scale from 0 to 1, so it is converted first: a
        // tempo of 112 is (112 - 40) / 200 = 0.36. The tolerance covers the rounding on the way
        // there and back.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1.0e-4f);
        EXPECT_NEAR (processor.getFloatParam ((ParamIndex) i), row.defaultValue, 1.0e-4f);

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            // Comparing whole arrays covers the number of labels, their wording and their order;
            // the order matters because a choice's value is its index.
            juce::StringArray expectedChoices;
            for (auto* c : row.choices)
                expectedChoices.add (c);
            EXPECT_EQ (choice->choices, expectedChoices);
        }
    }
}

TEST (ParameterLayout, FreshSnapshotHoldsTheDefaults)
{
    QVT::QuorviToneProcessor processor;
    // The defaults are stated twice, in the parameters and in the snapshot's own initial values,
    // and this keeps the two in step.
    EXPECT_EQ (processor.getParamSnapshot(), QVT::ParamSnapshot {});

    // These are engine units and not indices: loop length 1 in the table is 16 bars here, and echo
    // division 3, the dotted eighth, is 0.75 beats.
    const QVT::ParamSnapshot defaults;
    EXPECT_EQ (defaults.chordMode, 2);
    EXPECT_EQ (defaults.split, 60);
    EXPECT_EQ (defaults.loopLengthBars, 16);
    EXPECT_DOUBLE_EQ (defaults.tempo, 112.0);
    EXPECT_FLOAT_EQ (defaults.echoDivBeats, 0.75f);
    EXPECT_FLOAT_EQ (defaults.volume, 0.8f);
}

struct ChoiceRow
{
    ParamIndex parameter;
    // In the parameter's own units, so an index for a choice and not a host value from 0 to 1. It
    // may lie outside the range.
    float rawValue;
    // Returns a double so that int, bool and float fields fit in one table; memory reads as 0 or
    // 1.
    std::function<double (const QVT::ParamSnapshot&)> field;
    double expected;
};

class SnapshotMapping : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P (SnapshotMapping, MapsRawValuesToEngineUnits)
{
    const auto& row = GetParam();
    // The other values stay 0, which is below the range of some (tempo starts at 40), so a row
    // looks only at the field of its own parameter.
    std::array<float, QVT::numParameters> raw {};
    raw[(size_t) row.parameter] = row.rawValue;
    EXPECT_NEAR (row.field (QVT::makeParamSnapshot (raw)), row.expected, 1.0e-6);
}

using S = QVT::ParamSnapshot;
// Indices clamp at both ends: autoFill 9 gives the last entry, 16 bars, and echoDiv -4 the first,
// a quarter of a beat. A split of 71.6 rounds to 72 instead of being cut to 71, and a toggle
// switches somewhere between 0.4 and 0.6.
INSTANTIATE_TEST_SUITE_P (Choices, SnapshotMapping, ::testing::Values (
    ChoiceRow { ParamIndex::autoFill, 0, [] (const S& s) { return s.autoFillBars; }, 0 },
    ChoiceRow { ParamIndex::autoFill, 3, [] (const S& s) { return s.autoFillBars; }, 16 },
    ChoiceRow { ParamIndex::autoFill, 9, [] (const S& s) { return s.autoFillBars; }, 16 },
    ChoiceRow { ParamIndex::loopLength, 0, [] (const S& s) { return s.loopLengthBars; }, 8 },
    ChoiceRow { ParamIndex::loopLength, 3, [] (const S& s) { return s.loopLengthBars; }, 64 },
    ChoiceRow { ParamIndex::echoDiv, 1, [] (const S& s) { return s.echoDivBeats; }, 1.0 / 3.0 },
    ChoiceRow { ParamIndex::echoDiv, 6, [] (const S& s) { return s.echoDivBeats; }, 2.0 },
    ChoiceRow { ParamIndex::echoDiv, -4, [] (const S& s) { return s.echoDivBeats; }, 0.25 },
    ChoiceRow { ParamIndex::harmony, 2, [] (const S& s) { return s.harmony; }, 2 },
    ChoiceRow { ParamIndex::harmony, 7, [] (const S& s) { return s.harmony; }, 2 },
    ChoiceRow { ParamIndex::harmony, -1, [] (const S& s) { return s.harmony; }, 0 },
    ChoiceRow { ParamIndex::split, 71.6f, [] (const S& s) { return s.split; }, 72 },
    ChoiceRow { ParamIndex::memory, 0.4f, [] (const S& s) { return s.memory; }, 0 },
    ChoiceRow { ParamIndex::memory, 0.6f, [] (const S& s) { return s.memory; }, 1 }));

TEST (ParameterLayout, ChoiceSetThroughTheHostReachesTheSnapshot)
{
    QVT::QuorviToneProcessor processor;
    auto* echoDiv = processor.parameters.getParameter ("echoDiv");
    // A host sets values from 0 to 1, so index 1 of 0 to 6 goes in as 1/6. The loop length needs
    // no conversion, as 1 is the top of its range: index 3, or 64 bars.
    echoDiv->setValueNotifyingHost (echoDiv->convertTo0to1 (1.0f));
    auto* loopLength = processor.parameters.getParameter ("loopLength");
    loopLength->setValueNotifyingHost (1.0f);

    const auto s = processor.getParamSnapshot();
    EXPECT_FLOAT_EQ (s.echoDivBeats, 1.0f / 3.0f);
    EXPECT_EQ (s.loopLengthBars, 64);
}

/** A host may set any raw value on any parameter, an on/off one included.
    What it reads back live must be what a saved state restores into a
    fresh instance, or a session reloads to other values than it saved. */
class RawHostValues : public ::testing::TestWithParam<float> {};

TEST_P (RawHostValues, ReadBackTheSameLiveAndAfterASavedStateIsRestored)
{
    const auto raw = GetParam();
    QVT::QuorviToneProcessor live;
    // One value lands differently on each range. On the split, 0.26 means 36 + 0.26 * 48 = 48.48,
    // which an integer parameter can keep only as 48, so reading it back gives 0.25.
    for (auto* p : live.getParameters())
        p->setValueNotifyingHost (raw);

    juce::MemoryBlock saved;
    live.getStateInformation (saved);
    // A second processor still holds the defaults, so a value that the state lost shows up
    // wherever the raw value is not the default.
    QVT::QuorviToneProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& liveParams = live.getParameters();
    const auto& restoredParams = restored.getParameters();
    ASSERT_EQ (liveParams.size(), restoredParams.size());
    for (int i = 0; i < liveParams.size(); ++i)
    {
        SCOPED_TRACE (liveParams[i]->getName (64));
        // The number is compared as well as the text, because two values that differ slightly can
        // be shown as the same text.
        EXPECT_FLOAT_EQ (liveParams[i]->getValue(), restoredParams[i]->getValue());
        EXPECT_EQ (liveParams[i]->getCurrentValueAsText(), restoredParams[i]->getCurrentValueAsText());
    }
}

// The telling values lie between the steps, where a live value and a saved one could round apart:
// 0.49 and 0.5 are close to the middle of a toggle, and 0.26 on four choices is 0.78, nearest to
// index 1.
INSTANTIATE_TEST_SUITE_P (EveryParameter, RawHostValues, ::testing::Values (0.0f, 0.26f, 0.49f, 0.5f, 0.74f, 0.999f, 1.0f));

} // namespace
