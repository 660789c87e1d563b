#pragma once

#include <cstdint>

namespace QVT
{

/** A chord as the accompaniment plays it: root and bass as pitch classes,
    the type as an index into the chord vocabulary. */
struct Chord
{
    int32_t root = -1;  // 0..11, -1 for no chord
    int32_t type = 0;   // 0..18
    int32_t bass = -1;  // differs from the root only for slash chords; -1 for none

    bool isNone() const noexcept { return root < 0; }

    /** The same chord moved by some semitones; no chord stays none. */
    Chord transposedBy (int semitones) const noexcept
    {
        const auto move = [semitones] (int32_t pitchClass) { return pitchClass < 0 ? pitchClass : ((pitchClass + semitones) % 12 + 12) % 12; };
        return isNone() ? *this : Chord { move (root), type, move (bass) };
    }
    bool operator== (const Chord&) const = default;
};

} // namespace QVT
