#pragma once

#include "records/Chord.h"
#include "records/Part.h"

#include <cstdint>

namespace QVT
{

/** One thing the band did, at the sample it happened. Times count samples
    of the engine's clock from the last prepare; what comes out of the
    processor follows them by its reported latency. */
struct PerformanceEvent
{
    enum class Type : uint8_t
    {
        noteStart,  // part, pitch, velocity
        noteEnd,    // part, pitch: the note's release begins (or its voice is taken or falls silent)
        drumHit,    // instrument, velocity
        chord,      // chord: the recognised chord changed (root -1: none)
        section,    // section and variation now in force; section -1: stopped
        barLine,    // bar (from 0 since the start), stepsPerBar: the first step of a bar sounds
        step,       // bar, step, stepsPerBar: any other step sounds
        tempo       // tempo: the engine's tempo from here on
    };

    static constexpr int16_t stopped = -1;

    int64_t sample = 0;
    Type type = Type::noteStart;
    Part part = Part::Drums;
    int16_t pitch = -1;       // MIDI note number
    int16_t instrument = -1;  // 0..15 in kit order
    float velocity = 0.0f;    // 0..1
    Chord chord;
    int16_t section = stopped; // intro 0, main 1, fill 2, break 3, ending 4
    int16_t variation = 0;     // 0..3: the one that plays, or the one a fill leads into
    int32_t bar = 0;
    int16_t step = 0;
    int16_t stepsPerBar = 0;
    float tempo = 0.0f;        // beats per minute
};

} // namespace QVT
