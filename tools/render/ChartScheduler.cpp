/*
 * Turns a chord chart into a render plan in two steps: the planner works out the chart's events,
 * then each event gets a sample position and becomes either an engine command or a MIDI message on
 * channel 1. When the planner reports an error, it is passed on with an empty plan, so callers
 * look at the error first.
 */
#include "ChartScheduler.h"

#include <algorithm>

namespace QVT::Render
{

RenderPlan ChartScheduler::toRenderPlan (const ChartPlan& plan, const Setting& setting)
{
    const auto samplesPerBeat = setting.sampleRate * 60.0 / setting.tempo;
    const auto lead = chordLeadSamples (setting.sampleRate);

    RenderPlan result;
    result.leadInSamples = lead;
    // At 120 beats per minute and 48000 Hz a beat is 24000 samples, so 8 bars of 4 beats with 2
    // tail bars give 10 * 4 * 24000 = 960000. A negative tail counts as none.
    result.outputSamples = std::llround ((plan.numBars + std::max (0, setting.tailBars)) * plan.beatsPerBar * samplesPerBeat);

    for (const auto& event : plan.events)
    {
        const auto sample = event.sampleAt (samplesPerBeat, lead);
        switch (event.kind)
        {
            case ChartEvent::Kind::command:
                result.addCommand (sample, event.code, event.arg);
                break;
            case ChartEvent::Kind::keyDown:
                result.addMidi (sample, juce::MidiMessage::noteOn (1, event.note, (juce::uint8) event.velocity));
                break;
            case ChartEvent::Kind::keyUp:
                result.addMidi (sample, juce::MidiMessage::noteOff (1, event.note));
                break;
        }
    }

    result.sortByTime();
    return result;
}

ChartScheduler::Result ChartScheduler::schedule (const ChordChart& chart, const Setting& setting)
{
    auto planned = ChartPlanner::plan (chart, setting);
    if (planned.error)
        return { {}, std::move (planned.error) };
    return { toRenderPlan (planned.plan, setting), std::nullopt };
}

} // namespace QVT::Render
