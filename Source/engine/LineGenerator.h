#pragma once

#include "sound/PartSynth.h"
#include "records/Chord.h"
#include "records/LinePattern.h"

#include <array>
#include <cstdint>

namespace QVT
{

/** Turns the bass and chord lines into notes on the current chord: the bass
    in a fixed low register, the chords voiced close to the previous voicing,
    note lengths from the rests and ties after each note, strums, and tied
    notes that follow a chord change.

    Audio thread only; nothing allocates. */
class LineGenerator
{
public:
    static constexpr int maxVoicingNotes = 6;
    static constexpr int numStrumSlots = 8;
    static constexpr int bassDefaultSteps = 3;
    static constexpr int chordDefaultSteps = 2;
    static constexpr float initialVoicingMean = 62.0f;

    struct NoteLength
    {
        int32_t samples = 0;
        bool tied = false;
    };

    struct StrumSlot
    {
        int32_t delay = -1; // samples until the note starts; -1 when free
        int32_t note = 0;
        int32_t length = 0;
        float velocity = 0.0f;
    };

    LineGenerator (PartSynth& bassSynthToUse, PartSynth& chordSynthToUse) noexcept
        : bassSynth (bassSynthToUse), chordSynth (chordSynthToUse) {}

    void prepare (double newSampleRate) noexcept;
    void setTempo (double bpm) noexcept { tempo = bpm; }

    void bassStep (const LinePattern& line, int barCounter, int step, int stepsPerBar, const Chord& chord);
    void chordStep (const LinePattern& line, int barCounter, int step, int stepsPerBar, const Chord& chord, int voicingKind);

    int bassNote (char symbol, const Chord& chord) const noexcept;
    void buildVoicing (int voicingKind, const Chord& chord) noexcept;
    NoteLength noteLength (const LinePattern& line, int index, int defaultSteps) const noexcept;

    /** Tied notes follow the new chord; no chord silences the band. */
    void chordChanged (const Chord& chord, int voicingKind);

    void serveStrums();
    /** The longest chunk that overshoots no waiting strum. */
    int chunkLimit (int remaining) const noexcept;
    void advance (int samples) noexcept;

    /** Every bass and chord note off, both holds cleared, waiting strums dropped. */
    void releaseAll();
    /** A start: the next "u" or "d" has no previous bass note to move from. */
    void forgetBassNote() noexcept { lastBassNote = -1; }

    // For tests
    int getVoicingCount() const noexcept { return voicingCount; }
    int getVoicingNote (int index) const noexcept { return voicingNotes[(size_t) index]; }
    float getVoicingMean() const noexcept { return voicingMean; }
    int32_t getBassHold() const noexcept { return bassHold; }
    int32_t getChordHold() const noexcept { return chordHold; }
    int32_t getLastBassNote() const noexcept { return lastBassNote; }
    const StrumSlot& getStrumSlot (int index) const noexcept { return strumSlots[(size_t) index]; }

private:
    /** The symbol that sounds at this step and its index in the line; 0 when
        nothing does (no line, past its end, a rest or tie, or no chord). */
    static char symbolAt (const LinePattern& line, int barCounter, int step, int stepsPerBar, const Chord& chord, int& index) noexcept;
    void startVoicing (float velocity, int32_t length);
    double stepSamples() const noexcept;

    PartSynth& bassSynth;
    PartSynth& chordSynth;
    double sampleRate = 48000.0;
    double tempo = 120.0;

    std::array<int32_t, maxVoicingNotes> voicingNotes {};
    int voicingCount = 0;
    float voicingMean = initialVoicingMean;
    int32_t bassHold = 0;
    int32_t chordHold = 0;
    int32_t lastBassNote = -1;
    char lastBassSymbol = 0;
    std::array<StrumSlot, numStrumSlots> strumSlots {};
};

} // namespace QVT
