#pragma once

#include "records/Chord.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace QVT
{

/** One entry of the chord vocabulary: how the type is written after the
    root, which tones it stacks and which scale it implies for passing notes.
    Everything is relative to the root, in semitones. */
struct ChordType
{
    static constexpr int maxIntervals = 5;
    static constexpr int scaleLength = 7;

    std::string_view suffix;
    int32_t numIntervals = 0;
    std::array<int32_t, maxIntervals> intervals {};  // starts at 0; the ninth stays 14, not 2
    std::array<int32_t, scaleLength> scale {};       // pitch classes 0..11, ascending
};

static constexpr int chordTypeCount = 19;

// All of these but chordText are read on the audio thread: they hand out views
// of static data and never allocate. A type outside 0..18 is read as the
// nearest end of the table.

/** The chord tones in semitones above the root, lowest first. */
std::span<const int32_t> chordIntervals (int type) noexcept;

/** What follows the root name on the display: empty for a major triad. */
std::string_view chordSuffix (int type) noexcept;

/** The seven scale pitch classes relative to the root. */
std::span<const int32_t, ChordType::scaleLength> chordScale (int type) noexcept;

/** "C", "C#", ... "B"; any integer is reduced into an octave first. */
std::string_view noteName (int pitchClass) noexcept;

/** Semitones above the root that a line symbol ('3', '5', '6', '7', '9', 'o')
    stands for on this chord type; 0 for any other character. */
int toneInterval (int type, char symbol) noexcept;

/** The chord as the display writes it: "F#m7", "Dm7/C", or "---" for none. */
std::string chordText (const Chord& chord);

} // namespace QVT
