/*
 * Ends the notes left sounding on a MIDI output when the device manager moves to another. The
 * change callback passes the new identifier to outputIs(), which compares it with current and
 * sends All Notes Off to the previous output.
 */
#include "processor/MidiOutputHandover.h"

#include "engine/PerformanceMidiMap.h"

#include <utility>

namespace QVT
{

namespace
{
    /** All Notes Off on every channel the band sends on. */
    juce::MidiBuffer notesOff()
    {
        juce::MidiBuffer messages;
        for (const auto channel : { PerformanceMidiMap::bassChannel, PerformanceMidiMap::chordChannel,
                                    PerformanceMidiMap::soloChannel, PerformanceMidiMap::drumChannel })
            messages.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
        return messages;
    }
}

MidiOutputHandover::MidiOutputHandover (juce::AudioDeviceManager& manager)
    : MidiOutputHandover (manager, &MidiOutputHandover::sendToDevice)
{
}

// current starts as the output in use, so the first change already knows which one to silence.
MidiOutputHandover::MidiOutputHandover (juce::AudioDeviceManager& manager, Send sendMessages)
    : deviceManager (manager), send (std::move (sendMessages)), current (manager.getDefaultMidiOutputIdentifier())
{
    deviceManager.addChangeListener (this);
}

MidiOutputHandover::~MidiOutputHandover()
{
    deviceManager.removeChangeListener (this);
}

void MidiOutputHandover::outputIs (const juce::String& identifier)
{
    // The manager reports other changes too, such as audio settings, so an unchanged output is
    // passed over.
    if (identifier == current)
        return;

    // current is updated before sending, so it already names the new output while send runs.
    const auto previous = std::exchange (current, identifier);
    if (previous.isNotEmpty())
        send (previous, notesOff());
}

void MidiOutputHandover::changeListenerCallback (juce::ChangeBroadcaster*)
{
    outputIs (deviceManager.getDefaultMidiOutputIdentifier());
}

void MidiOutputHandover::sendToDevice (const juce::String& identifier, const juce::MidiBuffer& messages)
{
    // Opened again beside the framework's own handle, which it drops right after.
    if (auto output = juce::MidiOutput::openDevice (identifier))
        output->sendBlockOfMessagesNow (messages);
}

} // namespace QVT
