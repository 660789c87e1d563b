/*
 * A fixed eight-bar chart is rendered through a whole processor into memory and its integrated
 * loudness measured, once for each rhythm and setting. With the level match off, the distance from
 * the target must agree with the rhythm's entry in the gain table; with it on, the result must lie
 * near the target itself. Both tests share accompanimentLoudness, so they differ only in that
 * switch.
 */
#include "ChartScheduler.h"
#include "ChordChart.h"
#include "OfflineRenderer.h"
#include "ParameterText.h"
#include "processor/QuorviToneProcessor.h"
#include "style/LevelMatch.h"
#include "style/StyleLibrary.h"
#include "support/Loudness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using namespace QVT;
using namespace QVT::Render;

/** Keeps what the renderer writes, as floats, in memory. */
class MemoryWriter : public juce::AudioFormatWriter
{
public:
    // There is no stream behind this writer. The floating-point flag makes the base class pass
    // float samples through the int pointers of write, which the casts there depend on.
    MemoryWriter() : juce::AudioFormatWriter (nullptr, "memory", 48000.0, 2, 32) { usesFloatingPointData = true; }

    bool write (const int** samples, int numSamples) override
    {
        const auto* l = reinterpret_cast<const float*> (samples[0]);
        const auto* r = reinterpret_cast<const float*> (samples[1]);
        left.insert (left.end(), l, l + numSamples);
        right.insert (right.end(), r, r + numSamples);
        return true;
    }

    std::vector<float> left, right;
};

/** The loudness of a rhythm's own accompaniment as the level match is
    measured: default levels, no solo, eight bars of C Am F G. */
double accompanimentLoudness (int rhythmIndex, bool levelMatch)
{
    const auto chart = "rhythm: " + StyleLibrary::rhythmAt (rhythmIndex).name + "\n"
                     + "levelMatch: " + (levelMatch ? "on" : "off") + "\n"
                     + "| C | Am | F | G | C | Am | F | G |\n";
    const auto parsed = parseChordChart (chart);
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions return without a value and so
    // cannot be used in a function that returns a double.
    EXPECT_FALSE (parsed.error.has_value());

    // A new processor for each measurement, so no sound or setting of the rhythm before reaches
    // this one.
    QuorviToneProcessor processor;
    // The header has to be applied first, because chartSettingFor reads the parameters it sets.
    EXPECT_FALSE (applyChartHeader (processor.parameters, parsed.chart).has_value());
    const auto scheduled = ChartScheduler::schedule (parsed.chart, chartSettingFor (processor.parameters, 48000.0, 0));
    EXPECT_FALSE (scheduled.error.has_value());

    MemoryWriter writer;
    OfflineRenderer renderer (processor, 48000.0, 512);
    renderer.render (scheduled.plan, &writer);
    return Testing::integratedLoudness (writer.left, writer.right);
}

// The table is what the measurement says, to a tenth of a decibel or so:
// when content changes a rhythm's loudness, this prints the table anew.
TEST (LevelMatch, TheTableHoldsWhatEachRhythmMeasures)
{
    std::string table;
    // The result is collected and checked only after the loop, so one rhythm out of line still
    // leaves the complete table to print.
    bool matches = true;
    for (int r = 0; r < StyleLibrary::numRhythms; ++r)
    {
        const auto measured = accompanimentLoudness (r, false);
        // The gain that would bring the rhythm to the target: one that measures 3 dB under it
        // needs 3.0.
        const auto needed = (double) LevelMatch::targetLufs - measured;
        char row[96];
        // The width pads the number so that the rhythm names line up: "-12.3f," takes one space,
        // "-4.2f," and "12.3f," two, "4.2f," three.
        std::snprintf (row, sizeof (row), "        %.1ff,%*s// %s\n", needed, needed <= -10.0 ? 1 : (needed < 0.0 || needed >= 10.0 ? 2 : 3), "",
                       StyleLibrary::rhythmAt (r).name.c_str());
        table += row;
        // Entries have one decimal, so rounding alone can account for 0.05 dB, which leaves 0.1 dB
        // for the measurement to move.
        matches = matches && std::abs (needed - (double) LevelMatch::decibelsFor (r)) <= 0.15;
    }
    EXPECT_TRUE (matches) << "the rhythms measure differently now; the table in Source/style/LevelMatch.cpp should read:\n" << table;
}

class LevelMatched : public ::testing::TestWithParam<int> {};

TEST_P (LevelMatched, EveryRhythmSitsWithinADecibelOfTheTarget)
{
    const auto r = GetParam();
    SCOPED_TRACE (StyleLibrary::rhythmAt (r).name);
    EXPECT_NEAR (accompanimentLoudness (r, true), (double) LevelMatch::targetLufs, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Rhythms, LevelMatched, ::testing::Range (0, StyleLibrary::numRhythms),
                          [] (const auto& row)
                          {
                              std::string name;
                              // GoogleTest allows only letters, digits and underscores in these
                              // names, so "8 Beat" becomes "8Beat". Names must also stay distinct
                              // once the other characters are gone. The cast keeps isalnum defined
                              // for characters with a negative value.
                              for (const auto c : StyleLibrary::rhythmAt (row.param).name)
                                  if (std::isalnum ((unsigned char) c))
                                      name += c;
                              return name;
                          });

} // namespace
