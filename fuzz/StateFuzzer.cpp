// Feeds arbitrary bytes to the saved-state loader of a prepared processor and
// plays a few blocks of the result with the rhythm running and notes held, so
// that whatever a hostile or damaged file puts into the song also has to
// survive the engine and the synths. A crash, a sanitizer report, a hang or a
// sample that is not finite is a finding.
//
// The first byte picks how the rest is used: as the whole block of state
// bytes, or as XML text that is wrapped the way a saved state is, so that
// mutations of a valid document reach the reader instead of the wrapper.

#include "records/EngineCommand.h"
#include "processor/QuorviToneProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
using QVT::Command;
using QVT::EngineCommand;

// A low rate buys more musical time per run: chord recognition (30 ms) and the
// first step of every part fit into four blocks.
static constexpr double sampleRate = 16000.0;
static constexpr int blockSamples = 512;
static constexpr int blocksPerInput = 4;

struct Fuzzing
{
    Fuzzing()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSamples);
        processor.prepareToPlay (sampleRate, blockSamples);
        processor.getStateInformation (defaultState);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    QVT::QuorviToneProcessor processor;
    juce::MemoryBlock defaultState;
    juce::AudioBuffer<float> buffer { 2, blockSamples };
};

Fuzzing& fuzzing()
{
    static Fuzzing instance;
    return instance;
}

juce::MemoryBlock wrapped (const uint8_t* text, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356); // the framework's "VC2!" magic number
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    return block;
}

void play (Fuzzing& f)
{
    // A chord below the split and a solo note above it in the first block, so
    // that the chord is recognised before the rhythm starts in the second and
    // every loaded part, line, tone and loop event sounds from its first step.
    for (int block = 0; block < blocksPerInput; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
        {
            for (const auto note : { 48, 52, 55 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 90), 17);
        }
        if (block == 1)
            f.processor.postCommand (Command::StartStop, 0);
        if (block == blocksPerInput - 1)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), blockSamples - 1); // also stops the rhythm

        f.buffer.clear();
        f.processor.processBlock (f.buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSamples; ++i)
                if (! std::isfinite (f.buffer.getSample (channel, i)))
                    std::abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fuzzing();

    // Each input starts from the same song, so a finding replays on its own.
    f.processor.setStateInformation (f.defaultState.getData(), (int) f.defaultState.getSize());

    if (size > 0)
    {
        const auto* rest = data + 1;
        const auto restSize = size - 1;
        if ((data[0] & 1) == 0)
            f.processor.setStateInformation (rest, (int) restSize);
        else
        {
            const auto block = wrapped (rest, restSize);
            f.processor.setStateInformation (block.getData(), (int) block.getSize());
        }
    }

    play (f);
    return 0;
}
