#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <string_view>

namespace QVT::Render
{

/** Sets a parameter from text, as a user types it: the plain value
    ("tempo=132", "harmony=2", "echo=1"), a choice's label ("harmony=3 notes"),
    on or off for a switch, or a rhythm, pattern or solo tone by its name.
    Gives what went wrong, or nothing when the value was set. */
std::optional<std::string> setParameterFromText (juce::AudioProcessorValueTreeState& parameters,
                                                 std::string_view identifier, std::string_view value);

/** The plain value of a parameter, as the snapshot would read it. */
float plainParameterValue (juce::AudioProcessorValueTreeState& parameters, std::string_view identifier);

} // namespace QVT::Render
