#pragma once

#include "processor/ControlAction.h"

#include <juce_core/juce_core.h>

namespace QVT
{

/** The panel controls that MIDI can reach, each named by its component ID on
    the panel ("startStop", "rhythmTab5", "echoLevel"), so that a saved
    binding names its control in words that outlive any reordering. A
    target is a number from 0 to numTargets - 1. */
namespace MidiControlTargets
{
    static constexpr int numTargets = 95;

    /** What the control does. Any thread: it reads constant tables only. */
    ControlAction actionOf (int target) noexcept;

    /** The control's component ID. */
    juce::String idOf (int target);

    /** The target with this component ID; -1 for a control MIDI cannot reach. */
    int find (const juce::String& controlId);
}

} // namespace QVT
