#pragma once

#include "engine/PerformanceEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace QVT::Render
{

/** A standard MIDI file of what the band played, from the performance log:
    a conductor track (tempo, time signature, the chords as markers, the
    sections as cue points) and one track per part, the drums on channel 10.

    Times come from the log's samples less the lead-in that the render does
    not write, so they line up with the audio file (which follows them by
    the processor's latency). The tempo map is the one the engine played:
    each tempo is written as the whole microseconds per quarter note a MIDI
    file holds, and every event is placed from the time a reader gives that
    tempo's tick, so ticks map back to samples within half a tick. */
struct PerformanceMidi
{
    static constexpr int ticksPerQuarter = 960;
    static constexpr int drumChannel = 10;
    static constexpr double drumNoteSeconds = 0.1;

    /** The General MIDI drum note of each kit instrument, in kit order:
        kick 36, snare 38, rim 37, clap 39, closed hat 42, pedal hat 44,
        open hat 46, low tom 45, mid tom 47, high tom 50, crash 49, ride 51,
        cowbell 56, clave 75, shaker 82 and conga 63. */
    static constexpr std::array<int, 16> drumNotes { 36, 38, 37, 39, 42, 44, 46, 45, 47, 50, 49, 51, 56, 75, 82, 63 };

    /** Channels 1 to 3 for bass, chords and solo, with General MIDI
        programs close in colour: a finger bass, an electric piano, a lead. */
    static constexpr std::array<int, 3> partChannels { 1, 2, 3 };
    static constexpr std::array<int, 3> partPrograms { 33, 4, 80 };

    /** Events from firstSample on; notes still sounding end at endSample. */
    static juce::MidiFile fromEvents (const std::vector<PerformanceEvent>& events, double sampleRate, int64_t firstSample, int64_t endSample);

    /** The cue text of a section event: "Intro", "Var 2", "Fill to Var 3", "Stop"... */
    static std::string sectionName (int section, int variation);
};

} // namespace QVT::Render
