#pragma once

#include "records/EngineCommand.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace QVT::Render
{

/** Something to hand the processor at one sample of the render: a MIDI
    message, or a panel command that is posted just before the block that
    starts at this sample. */
struct PlannedEvent
{
    int64_t sample = 0;
    bool isCommand = false;
    Command code = Command::StartStop;
    int32_t arg = 0;
    juce::MidiMessage message;
};

/** A whole render: what happens when, and which part of it is kept. */
struct RenderPlan
{
    std::vector<PlannedEvent> events;  // in time order
    int64_t leadInSamples = 0;         // rendered but not written: the first chord's recognition
    int64_t outputSamples = 0;         // written after the lead-in

    int64_t totalSamples() const noexcept { return leadInSamples + outputSamples; }

    void addCommand (int64_t sample, Command code, int32_t arg = 0)
    {
        events.push_back ({ sample, true, code, arg, {} });
    }

    void addMidi (int64_t sample, const juce::MidiMessage& message)
    {
        events.push_back ({ sample, false, Command::StartStop, 0, message });
    }

    /** Keeps the order of events written for the same sample. */
    void sortByTime()
    {
        std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    }
};

} // namespace QVT::Render
