#pragma once

#include <cstdint>

namespace QVT
{

/** One block's copy of every parameter, with the choice parameters already
    turned into the numbers the engine works with. */
struct ParamSnapshot
{
    int32_t rhythm = 0;
    int32_t bassPattern = 0;
    int32_t chordPattern = 0;
    int32_t soloTone = 0;
    int32_t chordMode = 2;      // 0 Off, 1 Easy, 2 Fingered, 3 Fingered on bass
    int32_t split = 60;         // lowest note of the solo zone
    bool memory = true;
    int32_t autoFillBars = 0;   // 0 means no automatic fill
    int32_t loopLengthBars = 16;
    bool loopArr = true;
    double tempo = 112.0;       // beats per minute
    float drums = 0.75f;
    float bass = 0.75f;
    float chords = 0.75f;
    float solo = 0.75f;
    float volume = 0.8f;
    float reverb = 0.3f;
    bool speaker = true;
    bool echo = false;
    bool echoSync = true;
    float echoTimeMs = 375.0f;
    float echoDivBeats = 0.75f; // quarter-note beats
    float echoRepeats = 0.35f;
    float echoLevel = 0.35f;
    int32_t harmony = 0;        // 0 off, 1 two notes, 2 three notes
    bool levelMatch = false;    // every rhythm's accompaniment at one loudness
    bool followHost = true;     // a playing host's transport runs the band
    bool internalSound = true;  // off: the audio output is silent, MIDI out goes on
    int32_t transpose = 0;      // semitones, -12..12: the chord read and the solo keys sound moved
    float masterTuneHz = 440.0f; // A4 of every pitched part, 415..466

    bool operator== (const ParamSnapshot&) const = default;
};

enum ChordMode : int32_t
{
    chordModeOff = 0,
    chordModeEasy = 1,
    chordModeFingered = 2,
    chordModeFingeredOnBass = 3
};

} // namespace QVT
