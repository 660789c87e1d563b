#pragma once

#include "RenderPlan.h"

namespace QVT::Render
{

/** Bars of clicks before a song, so that a player recording along with the
    render knows where the first downbeat falls: the kit's side stick on every
    beat at the song's tempo and metre, the first beat of each bar accented.
    The clicks are the instrument's own drum pad, so the mix, the drums stem
    and the exported MIDI all carry them. */
struct CountIn
{
    static constexpr int instrument = 2;       // the side stick (rim) of every kit
    static constexpr int accentVelocity = 127; // the bar's first beat
    static constexpr int beatVelocity = 80;

    /** The count-in's length in samples: whole bars at the tempo, rounded once. */
    static int64_t lengthSamples (int bars, int stepsPerBar, double tempo, double sampleRate) noexcept;

    /** Moves everything the plan holds later by the count-in and puts its
        clicks in front, the first on the first sample written. */
    static void addTo (RenderPlan& plan, int bars, int stepsPerBar, double tempo, double sampleRate);
};

} // namespace QVT::Render
