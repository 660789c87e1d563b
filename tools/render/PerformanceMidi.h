#pragma once

#include "engine/PerformanceEvent.h"
#include "engine/PerformanceMidiMap.h"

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
    static constexpr int drumChannel = PerformanceMidiMap::drumChannel;
    static constexpr double drumNoteSeconds = PerformanceMidiMap::drumNoteSeconds;
    static constexpr auto drumNotes = PerformanceMidiMap::drumNotes;

    /** The channels of bass, chords and solo, with General MIDI programs
        close in colour: a finger bass, an electric piano, a lead. */
    static constexpr std::array<int, 3> partChannels { PerformanceMidiMap::bassChannel, PerformanceMidiMap::chordChannel,
                                                       PerformanceMidiMap::soloChannel };
    static constexpr std::array<int, 3> partPrograms { 33, 4, 80 };

    /** Events from firstSample on; notes still sounding end at endSample.
        With a count-in (its bar's steps, 0 for none) the file's first tick
        carries the time signature and a "Count-in" cue, so the count-in's
        bars are bars of the song's metre to a reader. */
    static juce::MidiFile fromEvents (const std::vector<PerformanceEvent>& events, double sampleRate, int64_t firstSample, int64_t endSample,
                                      int countInStepsPerBar = 0);

    /** The cue text of a section event: "Intro", "Var 2", "Fill to Var 3", "Stop"... */
    static std::string sectionName (int section, int variation);
};

} // namespace QVT::Render
