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

std::vector<std::pair<Command, int>> EditorFixture::drainCommands()
{
    std::vector<std::pair<Command, int>> commands;
    for (const auto& command : processor.drainCommandsForTesting())
        commands.emplace_back (command.code, command.arg);
    return commands;
}

} // namespace QVT::Testing
