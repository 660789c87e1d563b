#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace QVT
{

/** The standalone's MIDI output changing hands. When the player picks
    another output device (or none), the framework closes the old one before
    the band can end what it left sounding there, so a receiver on the old
    output would hold its notes for ever. This opens the old output once
    more and sends All Notes Off on each of the band's channels.

    Message thread only: the device manager tells its listeners of the
    change synchronously, from where the setting was made. */
class MidiOutputHandover : private juce::ChangeListener
{
public:
    /** Sends a buffer of messages at once to the output with that identifier. */
    using Send = std::function<void (const juce::String& identifier, const juce::MidiBuffer& messages)>;

    explicit MidiOutputHandover (juce::AudioDeviceManager& manager);
    /** As above, with the sending done elsewhere (the tests'). */
    MidiOutputHandover (juce::AudioDeviceManager& manager, Send send);
    ~MidiOutputHandover() override;

    /** The output is now the one with this identifier (empty for none):
        the one before it, if it was another, is told to end its notes. */
    void outputIs (const juce::String& identifier);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    static void sendToDevice (const juce::String& identifier, const juce::MidiBuffer& messages);

    juce::AudioDeviceManager& deviceManager;
    Send send;
    juce::String current;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputHandover)
};

} // namespace QVT
