#pragma once

#include "processor/QuorviToneProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace QVT::Testing
{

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

    void process()
    {
        juce::MidiBuffer none;
        process (none);
    }

    void setParameter (const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    AccompanimentEngine& engine() { return processor.engineForTesting(); }

    QuorviToneProcessor processor;
    juce::AudioBuffer<float> buffer;
};

} // namespace QVT::Testing
