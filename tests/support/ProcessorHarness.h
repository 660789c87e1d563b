#pragma once

#include "processor/QuorviToneProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <utility>
#include <vector>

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

    /** One block with these messages at their samples; what the band
        logged in it is added to events. */
    void processLogged (std::initializer_list<std::pair<int, juce::MidiMessage>> messages,
                        std::vector<PerformanceEvent>& events)
    {
        juce::MidiBuffer midi;
        for (const auto& [sample, message] : messages)
            midi.addEvent (message, sample);
        process (midi);

        PerformanceEvent e[256];
        for (int n; (n = processor.getPerformanceLog().read (e, 256)) > 0;)
            events.insert (events.end(), e, e + n);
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
