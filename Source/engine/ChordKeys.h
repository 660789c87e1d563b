#pragma once

#include "records/Chord.h"

#include <vector>

namespace QVT
{

/** The lower-zone keys a player would hold for a chord in the "Fingered on
    bass" mode: the bass note lowest, the chord stacked from its root above
    it, all of it as high as fits below the split. Ascending MIDI notes. */
std::vector<int> chordKeysFor (const Chord& chord, int splitNote);

/** The chord the instrument's recogniser hears in those keys, in the
    "Fingered on bass" mode. */
Chord chordHeardIn (const std::vector<int>& keys);

/** A chord written without a slash has its root as the bass. */
Chord withBass (const Chord& chord) noexcept;

} // namespace QVT
