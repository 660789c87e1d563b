#pragma once

#include "records/Chord.h"

#include <span>

namespace QVT
{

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
