#pragma once

#include "RenderPlan.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace QVT::Render
{

/** A Standard MIDI File played into the instrument as from a keyboard: every
    note and controller of every track and channel, at its time. */
class MidiFileInput
{
public:
    /** Reads the file; gives what went wrong, or nothing. */
    std::optional<std::string> load (const juce::File& file);

    /** The file's first tempo, in beats per minute, if it states one. */
    std::optional<double> firstTempo() const noexcept { return tempo; }

    /** The rhythm is armed to start with the first chord the keys make, as
        a player presses SYNC before playing; it stops when the file ends,
        and the tail follows. */
    RenderPlan plan (double sampleRate, double tailSeconds) const;

private:
    juce::MidiMessageSequence events; // timestamps in seconds
    double endSeconds = 0.0;
    std::optional<double> tempo;
};

} // namespace QVT::Render
