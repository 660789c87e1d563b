#pragma once

#include "records/Part.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace QVT
{

/** How the band's notes become MIDI, wherever they are sent: the exported
    file and the MIDI output share it, so a recorded take and a file render
    of the same song name every note alike. Channels count from 1. */
struct PerformanceMidiMap
{
    static constexpr int bassChannel = 1;
    static constexpr int chordChannel = 2;
    static constexpr int soloChannel = 3;
    static constexpr int drumChannel = 10;

    /** A drum hit has no end of its own: its note lasts this long. */
    static constexpr double drumNoteSeconds = 0.1;

    /** The General MIDI drum note of each kit instrument, in kit order:
        kick 36, snare 38, rim 37, clap 39, closed hat 42, pedal hat 44,
        open hat 46, low tom 45, mid tom 47, high tom 50, crash 49, ride 51,
        cowbell 56, clave 75, shaker 82 and conga 63. */
    static constexpr std::array<int, 16> drumNotes { 36, 38, 37, 39, 42, 44, 46, 45, 47, 50, 49, 51, 56, 75, 82, 63 };

    static constexpr int channelOf (Part part) noexcept
    {
        switch (part)
        {
            case Part::Bass:   return bassChannel;
            case Part::Chords: return chordChannel;
            case Part::Solo:   return soloChannel;
            case Part::Drums:  break;
        }
        return drumChannel;
    }

    static constexpr int drumNoteOf (int instrument) noexcept
    {
        return drumNotes[(size_t) std::clamp (instrument, 0, (int) drumNotes.size() - 1)];
    }

    /** 0..1 to 1..127: a note that sounds is never sent as a note-off. */
    static int velocityOf (float velocity) noexcept
    {
        return std::clamp ((int) std::lround (velocity * 127.0f), 1, 127);
    }
};

} // namespace QVT
