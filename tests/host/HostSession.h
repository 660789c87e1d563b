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

/** A short performance with the default split (60) and chord mode: chord
    changes below the split, a melody with overlapping notes and the sustain
    pedal above it, an all-notes-off in the middle of the rhythm and a chord
    afterwards. Played after SyncStart, the first chord starts the rhythm. */
inline std::vector<TimedMidi> chordsAndMelody()
{
    using M = juce::MidiMessage;
    const auto on = [] (int note, int velocity = 100) { return M::noteOn (1, note, (juce::uint8) velocity); };
    const auto off = [] (int note) { return M::noteOff (1, note); };

    return {
        { 0.025, on (48) }, { 0.026, on (52) }, { 0.028, on (55) },            // C
        { 0.050, on (72) }, { 0.150, off (72) }, { 0.150, on (74, 60) },
        { 0.225, M::controllerEvent (1, 64, 127) }, { 0.250, off (74) }, { 0.250, on (76, 127) },
        { 0.300, off (48) }, { 0.300, off (52) }, { 0.300, off (55) },
        { 0.301, on (41) }, { 0.302, on (45) }, { 0.303, on (48) },             // F
        { 0.350, M::controllerEvent (1, 64, 0) },
        { 0.400, off (41) }, { 0.400, on (52) },                                // A minor
        { 0.475, on (79, 30) }, { 0.495, on (81) },
        { 0.550, off (45) }, { 0.550, off (48) }, { 0.550, off (52) },
        { 0.551, on (43) }, { 0.551, on (47) }, { 0.552, on (50) }, { 0.552, on (53) }, // G7
        { 0.600, off (76) }, { 0.600, off (79) }, { 0.625, off (81) },
        { 0.650, M::controllerEvent (1, 123, 0) },
        { 0.675, on (48) }, { 0.676, on (52) }, { 0.676, on (55) }, { 0.700, on (84) },
        { 0.775, off (84) }, { 0.780, off (48) },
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

/** A processor prepared as a host prepares it. */
inline void prepareLikeAHost (QuorviToneProcessor& processor, double sampleRate, int blockSamples)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSamples);
    processor.prepareToPlay (sampleRate, blockSamples);
}

} // namespace QVT::Testing
