#include "style/ChordType.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace QVT
{
namespace
{
    std::vector<int32_t> toVector (std::span<const int32_t> values)
    {
        return { values.begin(), values.end() };
    }

    //==========================================================================
    // What the display shows for a chord.

    struct TextCase
    {
        Chord chord;
        const char* expected;
    };

    class ChordTextTest : public ::testing::TestWithParam<TextCase> {};

    TEST_P (ChordTextTest, ShowsRootSuffixAndSlashBass)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (std::string ("expecting ") + c.expected);
        EXPECT_EQ (chordText (c.chord), c.expected);
    }

    INSTANTIATE_TEST_SUITE_P (DisplayExamples, ChordTextTest, ::testing::Values (
        TextCase { { 0, 0, 0 }, "C" },           // the major suffix is empty
        TextCase { { 0, 0, -1 }, "C" },          // no bass known: no slash either
        TextCase { { 10, 16, 10 }, "Bb9" },
        TextCase { { 10, 16, 2 }, "Bb9/D" },
        TextCase { { 2, 4, 5 }, "Dm7/F" },
        TextCase { { 2, 4, 0 }, "Dm7/C" },
        TextCase { { 0, 0, 4 }, "C/E" },
        TextCase { { 6, 4, 6 }, "F#m7" },
        TextCase { { 10, 3, 10 }, "Bbmaj7" },
        TextCase { { 9, 15, 9 }, "Am(maj7)" },
        TextCase { { 7, 18, 7 }, "G5" },
        TextCase { { 8, 5, 8 }, "Abm7b5" },
        TextCase { { -1, 0, -1 }, "---" },
        TextCase { { -1, 7, 3 }, "---" },        // no root means no chord, whatever else is set
        TextCase { { 0, 42, 0 }, "C5" }));       // a type past the end reads as the last one

    //==========================================================================
    // What the line symbols play: one row per chord type, columns "3", "5",
    // "7", "9". A wrong entry is a wrong bass note under that chord.

    struct SymbolRow
    {
        int type;
        std::string_view suffix;
        int third, fifth, seventh, ninth;
    };

    const std::vector<SymbolRow> symbolRows {
        //   type suffix      "3" "5" "7" "9"
        {  0, "",           4,  7, 12, 14 },  // a triad's "7" is the octave
        {  1, "m",          3,  7, 12, 14 },
        {  2, "7",          4,  7, 10, 14 },
        {  3, "maj7",       4,  7, 11, 14 },
        {  4, "m7",         3,  7, 10, 14 },
        {  5, "m7b5",       3,  6, 10, 12 },
        {  6, "dim",        3,  6, 12, 12 },  // diminished: "9" is the octave
        {  7, "dim7",       3,  6,  9, 12 },
        {  8, "aug",        4,  8, 12, 14 },
        {  9, "sus2",       2,  7, 12, 14 },
        { 10, "sus4",       5,  7, 12, 14 },  // "3" is the suspended fourth
        { 11, "7sus4",      5,  7, 10, 14 },
        { 12, "6",          4,  7,  9, 14 },  // "7" on a sixth chord is the sixth
        { 13, "m6",         3,  7,  9, 14 },
        { 14, "add9",       4,  7, 12, 14 },
        { 15, "m(maj7)",    3,  7, 11, 14 },
        { 16, "9",          4,  7, 10, 14 },
        { 17, "m9",         3,  7, 10, 14 },
        { 18, "5",          7,  7, 12, 14 },  // a power chord's "3" is its fifth
    };

    TEST (ChordTypeToneSymbols, EachSymbolNamesTheRightIntervalForEveryType)
    {
        for (const auto& row : symbolRows)
        {
            SCOPED_TRACE ("type " + std::to_string (row.type) + " \"" + std::string (row.suffix) + "\"");
            EXPECT_EQ (chordSuffix (row.type), row.suffix);
            EXPECT_EQ (toneInterval (row.type, '3'), row.third);
            EXPECT_EQ (toneInterval (row.type, '5'), row.fifth);
            EXPECT_EQ (toneInterval (row.type, '7'), row.seventh);
            EXPECT_EQ (toneInterval (row.type, '9'), row.ninth);
            EXPECT_EQ (toneInterval (row.type, '6'), 9);
            EXPECT_EQ (toneInterval (row.type, 'o'), 12);

            for (const char other : { '0', '1', '2', '4', '8', 'O', 'x', ' ', '\0' })
                EXPECT_EQ (toneInterval (row.type, other), 0) << "symbol '" << other << "'";
        }
    }

    // The symbol table and the chord/scale tables are written separately; a
    // symbol that strays off them plays a note that clashes with the chords.
    TEST (ChordTypeToneSymbols, ChordSymbolsLandOnChordTonesAndTheNinthOnTheScale)
    {
        auto contains = [] (std::span<const int32_t> pitches, int interval)
        {
            return std::any_of (pitches.begin(), pitches.end(),
                                [interval] (int32_t p) { return p % 12 == interval % 12; });
        };

        for (int type = 0; type < chordTypeCount; ++type)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " \"" + std::string (chordSuffix (type)) + "\"");

            for (const char symbol : { '3', '5', '7' })
                EXPECT_TRUE (contains (chordIntervals (type), toneInterval (type, symbol)))
                    << "symbol '" << symbol << "' gives " << toneInterval (type, symbol);

            EXPECT_TRUE (contains (chordScale (type), toneInterval (type, '9')));
        }
    }

    //==========================================================================
    // Chord tones and scales where a slip would be heard.

    TEST (ChordTypeTables, ChordTonesAndScalesOfTheTypesThatNeedCare)
    {
        struct Row
        {
            int type;
            std::vector<int32_t> intervals;
            std::vector<int32_t> scale;
        };

        const std::vector<Row> rows {
            {  0, { 0, 4, 7 },         { 0, 2, 4, 5, 7, 9, 11 } },  // major
            {  1, { 0, 3, 7 },         { 0, 2, 3, 5, 7, 8, 10 } },  // natural minor
            {  4, { 0, 3, 7, 10 },     { 0, 2, 3, 5, 7, 9, 10 } },  // dorian, not natural minor
            {  5, { 0, 3, 6, 10 },     { 0, 1, 3, 5, 6, 8, 10 } },  // locrian
            {  7, { 0, 3, 6, 9 },      { 0, 2, 3, 5, 6, 8, 9 } },   // seven-tone diminished
            {  8, { 0, 4, 8 },         { 0, 2, 4, 6, 8, 9, 11 } },  // lydian augmented
            { 14, { 0, 4, 7, 14 },     { 0, 2, 4, 5, 7, 9, 11 } },  // the ninth stays above the octave
            { 15, { 0, 3, 7, 11 },     { 0, 2, 3, 5, 7, 9, 11 } },  // melodic minor
            { 16, { 0, 4, 7, 10, 14 }, { 0, 2, 4, 5, 7, 9, 10 } },  // mixolydian
            { 18, { 0, 7 },            { 0, 2, 4, 5, 7, 9, 11 } },  // two notes only
        };

        for (const auto& row : rows)
        {
            SCOPED_TRACE ("type " + std::to_string (row.type));
            EXPECT_EQ (toVector (chordIntervals (row.type)), row.intervals);
            EXPECT_EQ (toVector (chordScale (row.type)), row.scale);
        }
    }

    // Recognition or a damaged saved chord may hand over any index; it must
    // read as a real chord, never past the table.
    TEST (ChordTypeTables, TypesOutsideTheTableReadAsTheNearestEnd)
    {
        struct Row
        {
            int type;
            int readsAs;
        };

        for (const auto& row : std::vector<Row> { { -1, 0 }, { -100, 0 }, { INT_MIN, 0 },
                                                  { 19, 18 }, { 1000, 18 }, { INT_MAX, 18 } })
        {
            SCOPED_TRACE ("type " + std::to_string (row.type));
            EXPECT_EQ (toVector (chordIntervals (row.type)), toVector (chordIntervals (row.readsAs)));
            EXPECT_EQ (chordSuffix (row.type), chordSuffix (row.readsAs));
            EXPECT_EQ (toVector (chordScale (row.type)), toVector (chordScale (row.readsAs)));

            for (const char symbol : { '3', '5', '6', '7', '9', 'o' })
                EXPECT_EQ (toneInterval (row.type, symbol), toneInterval (row.readsAs, symbol));
        }
    }

    TEST (ChordTypeNoteNames, AnyIntegerIsFoldedIntoTheOctave)
    {
        struct Row
        {
            int pitchClass;
            std::string_view name;
        };

        const std::vector<Row> rows {
            { 0, "C" }, { 1, "C#" }, { 3, "Eb" }, { 6, "F#" }, { 8, "Ab" }, { 10, "Bb" }, { 11, "B" },
            { 12, "C" }, { 25, "C#" }, { 130, "Bb" },
            { -1, "B" }, { -12, "C" }, { -13, "B" }, { -26, "Bb" },
            { INT_MAX, "G" }, { INT_MIN, "E" },
        };

        for (const auto& row : rows)
        {
            SCOPED_TRACE ("pitch class " + std::to_string (row.pitchClass));
            EXPECT_EQ (noteName (row.pitchClass), row.name);
        }
    }

    // Everything the bass and chord generators read while the audio runs.
    TEST (ChordTypeRealtime, LookupsDoNotAllocate)
    {
        int sink = 0;
        Testing::ScopedAllocationCounter allocations;

        for (int type = -2; type < chordTypeCount + 2; ++type)
        {
            sink += static_cast<int> (chordIntervals (type).size());
            sink += static_cast<int> (chordSuffix (type).size());
            sink += chordScale (type)[6];
            sink += static_cast<int> (noteName (type).size());

            for (const char symbol : { '3', '5', '6', '7', '9', 'o', '?' })
                sink += toneInterval (type, symbol);
        }

        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_GT (sink, 0);
    }
}
} // namespace QVT
