#pragma once

#include "engine/ChartPlanner.h"
#include "style/ChordChart.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <string_view>

namespace QVT
{

/** Sets a parameter from text, as a user types it: the plain value
    ("tempo=132", "harmony=2", "echo=1"), a choice's label ("harmony=3 notes"),
    on or off for a switch, or a rhythm, pattern or solo tone by its name.
    Gives what went wrong, or nothing when the value was set. */
std::optional<std::string> setParameterFromText (juce::AudioProcessorValueTreeState& parameters,
                                                 std::string_view identifier, std::string_view value);

/** The plain value of a parameter, as the snapshot would read it. */
float plainParameterValue (juce::AudioProcessorValueTreeState& parameters, std::string_view identifier);

/** Applies a chart's header the way a player would set the panel: choosing
    a rhythm also chooses its tempo, and a tempo line wins over that; the
    chord mode becomes "Fingered on bass", the only one that keeps a slash
    chord's bass. Gives the first line that cannot be applied. */
std::optional<ChartError> applyChartHeader (juce::AudioProcessorValueTreeState& parameters, const ChordChart& chart);

/** What the scheduler needs to know of the parameters as they now stand. */
ChartPlanner::Setting chartSettingFor (juce::AudioProcessorValueTreeState& parameters, double sampleRate, int tailBars);

} // namespace QVT
