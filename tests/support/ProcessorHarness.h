#pragma once

#include "processor/QuorviToneProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace QVT::Testing
{

/** The processor with its engine in reach, for tests that look inside. */
struct InspectableProcessor : QuorviToneProcessor
{
    using QuorviToneProcessor::getEngine;
};

/** A prepared processor and a block-sized buffer, for driving processBlock
    the way a host would. */
struct ProcessorHarness
{
    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSamples = 512, int numChannels = 2)
        : buffer (numChannels, blockSamples)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSamples);
        processor.prepareToPlay (sampleRate, blockSamples);
    }

    void process (juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    /** A block without MIDI in, in the one buffer a host passes every
        block: the MIDI out lands there, and it keeps the room it is given. */
    void process()
    {
        hostMidi.clear();
        process (hostMidi);
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    AccompanimentEngine& engine() { return processor.getEngine(); }

    InspectableProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer hostMidi;
};

} // namespace QVT::Testing
