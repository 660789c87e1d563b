#pragma once

#include "processor/QuorviToneProcessor.h"
#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace QVT::Testing
{

/** One MIDI message of a performance, at a time in seconds so that the same
    performance can be played at any sample rate. */
struct TimedMidi
{
    double seconds;
    juce::MidiMessage message;
};

/** A short, busy performance with the default split (60) and chord mode:
    chord changes below the split, a melody with overlapping notes and the
    sustain pedal above it, an all-notes-off in the middle of the rhythm and a
    chord afterwards. Played after SyncStart, the first chord starts the
    rhythm. It lasts half a second, so that the tables over every sample rate
    and block size stay quick even in the sanitizer builds. */
inline std::vector<TimedMidi> chordsAndMelody()
{
    using M = juce::MidiMessage;
    const auto on = [] (int note, int velocity = 100) { return M::noteOn (1, note, (juce::uint8) velocity); };
    const auto off = [] (int note) { return M::noteOff (1, note); };

    return {
        { 0.015, on (48) }, { 0.016, on (52) }, { 0.017, on (55) },            // C
        { 0.030, on (72) }, { 0.090, off (72) }, { 0.090, on (74, 60) },
        { 0.135, M::controllerEvent (1, 64, 127) }, { 0.150, off (74) }, { 0.150, on (76, 127) },
        { 0.180, off (48) }, { 0.180, off (52) }, { 0.180, off (55) },
        { 0.181, on (41) }, { 0.181, on (45) }, { 0.182, on (48) },             // F
        { 0.210, M::controllerEvent (1, 64, 0) },
        { 0.240, off (41) }, { 0.240, on (52) },                                // A minor
        { 0.285, on (79, 30) }, { 0.297, on (81) },
        { 0.330, off (45) }, { 0.330, off (48) }, { 0.330, off (52) },
        { 0.331, on (43) }, { 0.331, on (47) }, { 0.331, on (50) }, { 0.331, on (53) }, // G7
        { 0.360, off (76) }, { 0.360, off (79) }, { 0.375, off (81) },
        { 0.390, M::controllerEvent (1, 123, 0) },
        { 0.405, on (48) }, { 0.406, on (52) }, { 0.406, on (55) }, { 0.420, on (84) },
        { 0.465, off (84) }, { 0.468, off (48) },
    };
}

inline int samplesAt (double seconds, double sampleRate)
{
    return (int) std::lround (seconds * sampleRate);
}

/** Plays a performance through a prepared processor the way a host does: in
    blocks whose sizes nextBlockSize chooses, each with the MIDI that falls in
    it, calling betweenBlocks (with the first sample of the coming block)
    where a host's message thread would change parameters or post commands.
    Counts the heap allocations made inside processBlock. */
struct HostSession
{
    std::function<int()> nextBlockSize;
    std::function<void (int startSample)> betweenBlocks = [] (int) {};

    juce::AudioBuffer<float> play (QuorviToneProcessor& processor, const std::vector<TimedMidi>& performance, int numSamples)
    {
        const auto sampleRate = processor.getSampleRate();
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int start = 0; start < numSamples;)
        {
            const auto n = std::min (std::max (1, nextBlockSize()), numSamples - start);
            betweenBlocks (start);

            midi.clear();
            for (; next < performance.size() && samplesAt (performance[next].seconds, sampleRate) < start + n; ++next)
                midi.addEvent (performance[next].message, samplesAt (performance[next].seconds, sampleRate) - start);

            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
            {
                const ScopedAllocationCounter counter;
                processor.processBlock (block, midi);
                allocations += counter.count();
            }
            start += n;
        }

        return out;
    }

    size_t allocations = 0;
};

/** Sets a parameter to a value in its own units, as a host's automation does. */
inline void setParameter (QuorviToneProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** A processor prepared as a host prepares it. */
inline void prepareLikeAHost (QuorviToneProcessor& processor, double sampleRate, int blockSamples)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSamples);
    processor.prepareToPlay (sampleRate, blockSamples);
}

} // namespace QVT::Testing
