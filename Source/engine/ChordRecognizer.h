#pragma once

#include "records/Chord.h"

#include <span>

namespace QVT
{

/** How long the engine waits after a chord key changes before it reads the
    keys, so that the keys of one chord, never struck at quite one instant,
    are read together; whoever plays keys on a plan (a chord chart) leads by it. */
static constexpr double chordReadingDelaySeconds = 0.03;

/** Reads the keys held in the lower zone as one chord of the vocabulary, in
    the chosen chord mode (the ChordMode values of the parameter snapshot).

    A pure function, called on the audio thread: it neither allocates nor
    keeps state between calls. */
struct ChordRecognizer
{
    /** The held MIDI notes in any order; duplicates and numbers outside
        0..127 are ignored. Gives no chord (root -1) for an empty set, for
        mode Off, or when no chord type explains the keys. */
    static Chord recognize (std::span<const int> heldNotes, int chordMode) noexcept;
};

} // namespace QVT
