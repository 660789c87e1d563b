#include "CountIn.h"

#include <cmath>

namespace QVT::Render
{

int64_t CountIn::lengthSamples (int bars, int stepsPerBar, double tempo, double sampleRate) noexcept
{
    return std::llround (bars * stepsPerBar / 4.0 * 60.0 / tempo * sampleRate);
}

void CountIn::addTo (RenderPlan& plan, int bars, int stepsPerBar, double tempo, double sampleRate)
{
    if (bars < 1)
        return;

    const auto length = lengthSamples (bars, stepsPerBar, tempo, sampleRate);
    for (auto& event : plan.events)
        event.sample += length;
    plan.outputSamples += length;

    // Each beat is placed from the start, not from the beat before, so the
    // rounding never adds up over the bars.
    const auto beatsPerBar = stepsPerBar / 4;
    const auto samplesPerBeat = 60.0 / tempo * sampleRate;
    for (int beat = 0; beat < bars * beatsPerBar; ++beat)
        plan.addCommand (plan.leadInSamples + std::llround (beat * samplesPerBeat), Command::DrumPad,
                         drumPadArgument (instrument, beat % beatsPerBar == 0 ? accentVelocity : beatVelocity));
    plan.sortByTime();
}

} // namespace QVT::Render
