/*
 * Holds the table of chord types and answers questions about it: a type's intervals, suffix and
 * scale, the interval a tone symbol stands for, and the text of a chord. Lookups clamp the type
 * index first, so an index outside the table gives its first or last row instead of reading past
 * it. Intervals are semitones above the root. The table is checked while compiling, so a badly
 * formed row stops the build.
 */
#include "style/ChordType.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

namespace QVT
{

namespace
{
    // Index order matters: recognition, saved content and the patterns all
    // store the type as this index.
    // clang-format off
    constexpr std::array<ChordType, chordTypeCount> chordTypes {{
        //  suffix     n  intervals            scale
        { "",          3, { 0, 4, 7 },         { 0, 2, 4, 5, 7, 9, 11 } },  //  0 major
        { "m",         3, { 0, 3, 7 },         { 0, 2, 3, 5, 7, 8, 10 } },  //  1
        { "7",         4, { 0, 4, 7, 10 },     { 0, 2, 4, 5, 7, 9, 10 } },  //  2
        { "maj7",      4, { 0, 4, 7, 11 },     { 0, 2, 4, 5, 7, 9, 11 } },  //  3
        { "m7",        4, { 0, 3, 7, 10 },     { 0, 2, 3, 5, 7, 9, 10 } },  //  4
        { "m7b5",      4, { 0, 3, 6, 10 },     { 0, 1, 3, 5, 6, 8, 10 } },  //  5
        { "dim",       3, { 0, 3, 6 },         { 0, 2, 3, 5, 6, 8, 9 } },   //  6
        { "dim7",      4, { 0, 3, 6, 9 },      { 0, 2, 3, 5, 6, 8, 9 } },   //  7
        { "aug",       3, { 0, 4, 8 },         { 0, 2, 4, 6, 8, 9, 11 } },  //  8
        { "sus2",      3, { 0, 2, 7 },         { 0, 2, 4, 5, 7, 9, 11 } },  //  9
        { "sus4",      3, { 0, 5, 7 },         { 0, 2, 4, 5, 7, 9, 11 } },  // 10
        { "7sus4",     4, { 0, 5, 7, 10 },     { 0, 2, 4, 5, 7, 9, 10 } },  // 11
        { "6",         4, { 0, 4, 7, 9 },      { 0, 2, 4, 5, 7, 9, 11 } },  // 12
        { "m6",        4, { 0, 3, 7, 9 },      { 0, 2, 3, 5, 7, 9, 10 } },  // 13
        { "add9",      4, { 0, 4, 7, 14 },     { 0, 2, 4, 5, 7, 9, 11 } },  // 14
        { "m(maj7)",   4, { 0, 3, 7, 11 },     { 0, 2, 3, 5, 7, 9, 11 } },  // 15
        { "9",         5, { 0, 4, 7, 10, 14 }, { 0, 2, 4, 5, 7, 9, 10 } },  // 16
        { "m9",        5, { 0, 3, 7, 10, 14 }, { 0, 2, 3, 5, 7, 9, 10 } },  // 17
        { "5",         2, { 0, 7 },            { 0, 2, 4, 5, 7, 9, 11 } },  // 18 power chord
    }};
    // clang-format on

    constexpr std::array<std::string_view, 12> noteNames {
        "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"
    };

    // Indices the tone symbols single out.
    enum : int
    {
        // Same order as the rows of chordTypes, as each name serves as a row index. A new type
        // needs a row and a name at the same place.
        majorTriad = 0, minorTriad, dominant7, major7, minor7, halfDiminished, diminished, diminished7,
        augmented, sus2, sus4, dominant7sus4, sixth, minor6, add9, minorMajor7, ninth, minor9, power
    };

    // Ties the number of names to the table's size; it does not notice two names in the wrong
    // order.
    static_assert (power == chordTypeCount - 1);

    constexpr int clampType (int type) noexcept
    {
        // A type of -1 becomes 0, major, and one past the end becomes the last row, the power
        // chord.
        return std::clamp (type, 0, chordTypeCount - 1);
    }

    constexpr const ChordType& typeAt (int type) noexcept
    {
        return chordTypes[static_cast<size_t> (clampType (type))];
    }

    constexpr bool isOneOf (int type, std::initializer_list<int> types) noexcept
    {
        return std::find (types.begin(), types.end(), type) != types.end();
    }

    // Catches a miscounted row: the counted intervals rise from 0 and the
    // unused slots after them stay empty.
    constexpr bool rowsAreWellFormed()
    {
        for (const auto& t : chordTypes)
        {
            if (t.numIntervals < 1 || t.numIntervals > ChordType::maxIntervals || t.intervals[0] != 0)
                return false;

            // Runs over all slots, not just the counted ones: a count too low leaves a value other
            // than 0 behind it, and a count too high meets a 0 that does not rise. Either way the
            // row is refused.
            for (int i = 1; i < ChordType::maxIntervals; ++i)
            {
                const auto here = t.intervals[static_cast<size_t> (i)];
                const auto before = t.intervals[static_cast<size_t> (i - 1)];

                if (i < t.numIntervals ? here <= before : here != 0)
                    return false;
            }

            if (t.scale[0] != 0)
                return false;

            // Scale degrees must rise strictly and stay within one octave, 0 to 11, unlike the
            // chord intervals, where a ninth is 14.
            for (size_t i = 1; i < t.scale.size(); ++i)
                if (t.scale[i] <= t.scale[i - 1] || t.scale[i] > 11)
                    return false;
        }

        return true;
    }

    static_assert (rowsAreWellFormed());
}

std::span<const int32_t> chordIntervals (int type) noexcept
{
    const auto& t = typeAt (type);
    // Covers the counted intervals alone, so callers do not take the zeros that fill the row for
    // extra roots. The span points into the static table and does not expire.
    return { t.intervals.data(), static_cast<size_t> (t.numIntervals) };
}

std::string_view chordSuffix (int type) noexcept
{
    return typeAt (type).suffix;
}

std::span<const int32_t, ChordType::scaleLength> chordScale (int type) noexcept
{
    return typeAt (type).scale;
}

std::string_view noteName (int pitchClass) noexcept
{
    // The remainder keeps the sign of a negative argument; one more step folds it up.
    const auto pc = ((pitchClass % 12) + 12) % 12;
    return noteNames[static_cast<size_t> (pc)];
}

// Gives semitones above the root for a pattern's symbol, adapted to the chord: '7' is 10 on "m7",
// 11 on "maj7" and 12 on a plain triad.
int toneInterval (int type, char symbol) noexcept
{
    // Clamped as in typeAt, so that an index outside the table is treated as the same type here as
    // in the other lookups.
    const auto t = clampType (type);

    switch (symbol)
    {
        case '3':
            if (isOneOf (t, { minorTriad, minor7, halfDiminished, diminished, diminished7, minor6, minorMajor7, minor9 }))
                return 3;
            // The suspended chords have no third, so the tone that replaces it is played: the
            // second here, the fourth below.
            if (t == sus2)
                return 2;
            if (isOneOf (t, { sus4, dominant7sus4 }))
                return 5;
            if (t == power)
                return 7;  // no third to play: the fifth stands in
            return 4;

        case '5':
            if (isOneOf (t, { halfDiminished, diminished, diminished7 }))
                return 6;
            if (t == augmented)
                return 8;
            return 7;

        // The same for every type, whether or not the chord itself contains a sixth.
        case '6':
            return 9;

        case '7':
            if (isOneOf (t, { dominant7, minor7, halfDiminished, dominant7sus4, ninth, minor9 }))
                return 10;
            if (isOneOf (t, { major7, minorMajor7 }))
                return 11;
            // These chords have 9 as their fourth tone, so it is played where a seventh is asked
            // for.
            if (isOneOf (t, { diminished7, sixth, minor6 }))
                return 9;
            return 12;  // triads without a seventh play the octave instead

        case '9':
            // The diminished family takes the octave in place of the ninth.
            if (isOneOf (t, { halfDiminished, diminished, diminished7 }))
                return 12;
            return 14;

        case 'o':
            return 12;

        default:
            // An unknown symbol gives the root, the same as a symbol meant for it.
            return 0;
    }
}

// Root 0, type 4 and bass 7 give "Cm7/G". Sharps and flats follow noteNames, so a chord read from
// "Db" is written as "C#".
std::string chordText (const Chord& chord)
{
    if (chord.isNone())
        return "---";

    std::string text { noteName (chord.root) };
    text += chordSuffix (chord.type);

    // A negative bass means none is set, and one equal to the root adds nothing to the name. The
    // test must come before noteName, which would fold -1 to "B".
    if (chord.bass >= 0 && chord.bass != chord.root)
    {
        text += '/';
        text += noteName (chord.bass);
    }

    return text;
}

} // namespace QVT
