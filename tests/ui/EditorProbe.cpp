/*
 * Plays one MIDI message into the fixture's processor by running a single 512-sample block;
 * playMessage then also calls handOverMidiControl, which playNote leaves out.
 */
#include "EditorProbe.h"

namespace QVT::Testing
{

void EditorFixture::playNote (int note)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
}

void EditorFixture::playMessage (const juce::MidiMessage& message)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    processor.processBlock (buffer, midi);
    processor.handOverMidiControl();
}


} // namespace QVT::Testing
