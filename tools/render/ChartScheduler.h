#pragma once

#include "ChordChart.h"
#include "RenderPlan.h"

#include <optional>

namespace QVT::Render
{

/** Turns a chord chart into the key presses and panel commands a player
    would make, timed so that each change lands on its beat.

    The recogniser reads a chord a fixed time after its last key goes down,
    so chord keys go down that long, plus a small margin, before their slot.
    The rhythm starts with the first slot, one such lead after the first keys;
    that lead-in is rendered but not written. */
class ChartScheduler
{
public:
    /** What the processor will play the chart with. */
    struct Setting
    {
        double sampleRate = 48000.0;
        double tempo = 112.0;   // beats per minute
        int stepsPerBar = 16;   // 16 or 12
        int splitNote = 60;
        int tailBars = 1;
    };

    /** How long before its slot a chord's keys go down: the recogniser's
        30 ms wait plus a margin that keeps the change ahead of the step even
        after the clock's rounding. */
    static int64_t chordLeadSamples (double sampleRate) noexcept;

    struct Result
    {
        RenderPlan plan;
        std::optional<ChartError> error;
    };

    static Result schedule (const ChordChart& chart, const Setting& setting);
};

} // namespace QVT::Render
