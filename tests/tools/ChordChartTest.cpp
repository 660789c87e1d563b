/*
 * Chart text goes through three stages here, each with its own kind of failure. parseChordName and
 * parseChordChart turn text into chords, bars and marks, or into an error with a position.
 * ChartScheduler::schedule then refuses charts that read well but cannot be played, so those tests
 * first require a clean parse. Between the two stand chordKeysFor and chordHeardIn, which must
 * undo each other: a chord turned into keys has to be recognised again as the same chord. The last
 * test takes its charts from the README and plays them whole.
 */
#include "ChartScheduler.h"
#include "ChordChart.h"
#include "ChordKeys.h"
#include "style/ChordType.h"

#include "golden/BandRecording.h"

#include <gtest/gtest.h>

namespace
{
using namespace QVT::Render;
using QVT::Chord;

struct NameCase
{
    const char* name;
    // Root, type and bass, with root and bass in semitones above C, so "Bb9/D" is { 10, 16, 2 }.
    // Without a slash the bass repeats the root. Spellings that cross the octave wrap round: "Cb"
    // has root 11 and "E#m" root 5.
    Chord chord;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. A failure then shows the chord's name and not the raw bytes of the case.
void PrintTo (const NameCase& c, std::ostream* os) { *os << c.name; }

class ChordNames : public ::testing::TestWithParam<NameCase> {};

TEST_P (ChordNames, ReadAsTheChordTheDisplayWouldShow)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);
    const auto parsed = parseChordName (c.name);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE (parsed.chord.has_value()) << parsed.expected;
    EXPECT_EQ (*parsed.chord, c.chord);
}

// Every suffix of the vocabulary, roots with sharps and flats, and slash chords.
INSTANTIATE_TEST_SUITE_P (Vocabulary, ChordNames, ::testing::Values (
    NameCase { "C", { 0, 0, 0 } }, NameCase { "Am", { 9, 1, 9 } }, NameCase { "G7", { 7, 2, 7 } },
    NameCase { "Bbmaj7", { 10, 3, 10 } }, NameCase { "F#m7", { 6, 4, 6 } }, NameCase { "Bm7b5", { 11, 5, 11 } },
    NameCase { "C#dim", { 1, 6, 1 } }, NameCase { "Ebdim7", { 3, 7, 3 } }, NameCase { "Abaug", { 8, 8, 8 } },
    NameCase { "Dsus2", { 2, 9, 2 } }, NameCase { "Esus4", { 4, 10, 4 } }, NameCase { "A7sus4", { 9, 11, 9 } },
    NameCase { "F6", { 5, 12, 5 } }, NameCase { "Gm6", { 7, 13, 7 } }, NameCase { "Dbadd9", { 1, 14, 1 } },
    NameCase { "Am(maj7)", { 9, 15, 9 } }, NameCase { "B9", { 11, 16, 11 } }, NameCase { "Gbm9", { 6, 17, 6 } },
    NameCase { "G5", { 7, 18, 7 } }, NameCase { "C/E", { 0, 0, 4 } }, NameCase { "Dm7/C", { 2, 4, 0 } },
    NameCase { "Bb9/D", { 10, 16, 2 } }, NameCase { "F#m/C#", { 6, 1, 1 } }, NameCase { "Cb", { 11, 0, 11 } },
    NameCase { "E#m", { 5, 1, 5 } }, NameCase { "G/G", { 7, 0, 7 } }));

struct ErrorCase
{
    const char* label;
    // A std::string and not a pointer, since one chart holds a NUL byte, at which a C string would
    // end.
    std::string chart;
    int line;
    int column;
    // Only a fragment of the message, so the rest of its wording may change without touching the
    // case.
    std::string says;
};

void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.label; }

class MalformedCharts : public ::testing::TestWithParam<ErrorCase> {};

TEST_P (MalformedCharts, AreRejectedAtTheOffendingCharacter)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.label);
    const auto parsed = parseChordChart (c.chart);
    ASSERT_TRUE (parsed.error.has_value());
    EXPECT_EQ (parsed.error->position.line, c.line);
    EXPECT_EQ (parsed.error->position.column, c.column);
    EXPECT_NE (parsed.error->message.find (c.says), std::string::npos) << parsed.error->message;
}

// An unclosed or empty bar is reported at the bar line that opens it, column 5 in "| C | G". In
// the NUL case, sizeof minus 1 drops the literal's own terminator but keeps the embedded NUL,
// which follows nine characters and so is column 10. The million-character chord must be quoted as
// its first 40 characters and three dots.
INSTANTIATE_TEST_SUITE_P (Errors, MalformedCharts, ::testing::Values (
    ErrorCase { "unknown suffix", "rhythm: 0\n| C | Cmaj9 |\n", 2, 8, "m7b5" },
    ErrorCase { "lower-case root", "| C |\n| h7 |\n", 2, 3, "root note A to G" },
    ErrorCase { "bad bass note", "| C/X |", 1, 5, "bass note" },
    ErrorCase { "junk after the bass", "| C/Eb7 |", 1, 7, "end of the chord" },
    ErrorCase { "hold before any chord", "| . C |", 1, 3, "holds the chord before it" },
    ErrorCase { "unclosed bar", "| C | G", 1, 5, "not closed" },
    ErrorCase { "empty bar", "| C || G |", 1, 5, "empty bar" },
    ErrorCase { "unknown mark", "[chorus] | C |", 1, 1, "[var1]" },
    ErrorCase { "mark after a chord", "| C [fill] |", 1, 5, "before the first chord" },
    ErrorCase { "setting after bars", "| C |\ntempo: 100\n", 2, 1, "at the top" },
    ErrorCase { "bad melody note", "| C |\nmelody: | E5 Q |", 2, 14, "melody note" },
    ErrorCase { "melody longer than chords", "| C |\nmelody: | E5 | G5 |", 2, 14, "no chord bar" },
    ErrorCase { "a NUL byte in a bar line", std::string ("| C | G |\0\n| Am |", sizeof ("| C | G |\0\n| Am |") - 1), 1, 10, "NUL byte" },
    ErrorCase { "a comment does not end a bar", "| C | G # | Am |\n", 1, 5, "not closed" },
    ErrorCase { "a mark between bars", "| C | [fill] | G |", 1, 7, "before the first chord of the bar it shapes" },
    ErrorCase { "an empty chart", "", 1, 1, "no bars" },
    ErrorCase { "a very long bad chord is quoted cut", "| C | X" + std::string (1000000, 'x') + " |", 1, 7,
                "cannot read the chord \"X" + std::string (39, 'x') + "...\": expected" }));

/** A comment may follow anything on its line; a '#' inside a word is a sharp. */
TEST (ChartComments, EndAnyLineWithoutTakingASharp)
{
    const auto parsed = parseChordChart ("# a song\nrhythm: 8 Beat   # the header\ntempo: 112\t# its tempo\n"
                                         "| C F#m7 | G | # two bars\nmelody: | C#5 . | r | # and a tune\n");
    // The streamed text is evaluated only when the assertion fails, and then the error is there to
    // describe.
    ASSERT_FALSE (parsed.error.has_value()) << parsed.error->describe();
    ASSERT_EQ (parsed.chart.settings.size(), 2u);
    // The spaces between the value and its comment must not become part of the value.
    EXPECT_EQ (parsed.chart.settings[0].value, "8 Beat");
    EXPECT_EQ (parsed.chart.settings[1].value, "112");
    ASSERT_EQ (parsed.chart.bars.size(), 2u);
    EXPECT_EQ (parsed.chart.bars[0].chords.size(), 2u);
    EXPECT_EQ (parsed.chart.bars[0].chords[1].chord, (QVT::Chord { 6, 4, 6 }));
    // C5 is note 72, so the sharp gives 73. A '#' wrongly taken as a comment here would lose the
    // sharp and the rest of the line.
    EXPECT_EQ (parsed.chart.bars[0].melody.front().note, 73);
}

TEST (ChartMarks, LandOnTheBarTheyPrecede)
{
    const auto parsed = parseChordChart ("[intro] | C | G |\n| F | [var2] C | [fill] G |\n[ending]\n| C | C |\n");
    ASSERT_FALSE (parsed.error.has_value()) << parsed.error->describe();
    const auto& bars = parsed.chart.bars;
    // Fatal, because the loop below indexes expected by bar.
    ASSERT_EQ (bars.size(), 7u);

    // Bars are numbered across line breaks: two on the first line, three on the second, two on the
    // last. [var2] stands inside the fourth bar and [ending] on a line of its own, so it belongs
    // to the sixth bar, the next one to open.
    const std::vector<std::vector<SectionMark>> expected {
        { SectionMark::intro }, {}, {}, { SectionMark::variation2 }, { SectionMark::fill }, { SectionMark::ending }, {}
    };
    for (size_t i = 0; i < bars.size(); ++i)
    {
        SCOPED_TRACE ("bar " + std::to_string (i + 1));
        EXPECT_EQ (bars[i].marks, expected[i]);
    }
}

TEST (ChartMarks, PlacedWhereTheInstrumentCannotPlayThemAreRejected)
{
    struct Case { const char* chart; const char* says; };
    for (const auto& c : { Case { "| C | G | [intro] C |", "opens the chart" },
                           Case { "[fill] | C | G |", "bar before it" },
                           Case { "| C | [fill] G | [break] C | G |", "bar before it" },
                           Case { "| C | [ending] G | C | G |", "second-to-last" },
                           Case { "| C | G | C C C |", "splits evenly" } })
    {
        SCOPED_TRACE (c.chart);
        const auto parsed = parseChordChart (c.chart);
        // The chart has to parse, which shows that the placement rules belong to the scheduler,
        // where the metre is known, and not to the parser.
        ASSERT_FALSE (parsed.error.has_value());
        const auto scheduled = ChartScheduler::schedule (parsed.chart, {});
        ASSERT_TRUE (scheduled.error.has_value());
        EXPECT_NE (scheduled.error->message.find (c.says), std::string::npos) << scheduled.error->message;
    }
}

TEST (ChordKeys, EveryTypeOnEveryRootIsReadBackAsWritten)
{
    // The keys must work for a low, a middle and a high split point, as the room below the split
    // differs.
    for (const int split : { 36, 60, 84 })
        for (int type = 0; type < QVT::chordTypeCount; ++type)
            for (int root = 0; root < 12; ++root)
            {
                const Chord chord { root, type, root };
                SCOPED_TRACE (QVT::chordText (chord) + " below split " + std::to_string (split));
                const auto keys = chordKeysFor (chord, split);
                // Checking the last key covers the whole chord as long as chordKeysFor returns its
                // keys in ascending order.
                EXPECT_LT (keys.back(), split);
                EXPECT_EQ (chordHeardIn (keys), chord);
            }
}

TEST (ChordKeys, SlashChordsKeepTheirBass)
{
    for (const auto* name : { "C/E", "C/G", "Dm7/C", "Bb9/D", "F#m/C#", "Am(maj7)/E", "G7/F", "Ebmaj7/G" })
    {
        SCOPED_TRACE (name);
        // Dereferenced without a check, so a name added to this list has to be one that parses.
        const auto chord = *parseChordName (name).chord;
        EXPECT_EQ (chordHeardIn (chordKeysFor (chord, 60)), chord);
    }
}

/** A symmetric chord over one of its own notes is that note's chord to
    the recogniser; it sounds the same, so the chart plays it. */
TEST (ChordKeys, ASlashChordOverItsOwnNoteSpelledAnotherWayPlays)
{
    // Cdim7 is C, Eb, Gb and A, evenly three semitones apart, so over A it has the very notes of
    // Adim7. Caug is C, E and G#, four apart, and over G# equals G#aug.
    for (const auto* chart : { "| Cdim7/A |", "| Caug/G# |", "| Cdim7/Eb |", "| Eaug/C |" })
    {
        SCOPED_TRACE (chart);
        const auto parsed = parseChordChart (chart);
        ASSERT_FALSE (parsed.error.has_value()) << parsed.error->describe();
        const auto scheduled = ChartScheduler::schedule (parsed.chart, {});
        EXPECT_FALSE (scheduled.error.has_value()) << scheduled.error->describe();
    }
}

TEST (ChordKeys, ASlashChordTheKeysCannotShowIsReportedWhereItIsWritten)
{
    // C/D sounds D under C, E and G, which are also the notes of Cadd9 over D. The keys therefore
    // cannot tell the two apart, and the message names the chord they would give.
    const auto parsed = parseChordChart ("| C | C/D |");
    ASSERT_FALSE (parsed.error.has_value());
    const auto scheduled = ChartScheduler::schedule (parsed.chart, {});
    ASSERT_TRUE (scheduled.error.has_value());
    EXPECT_EQ (scheduled.error->position.line, 1);
    EXPECT_EQ (scheduled.error->position.column, 7);
    EXPECT_NE (scheduled.error->message.find ("Cadd9/D"), std::string::npos) << scheduled.error->message;
}

/** Every chart the README shows (a fenced block marked "chart") reads and
    plays as it stands, so the README and the reader cannot drift apart. */
TEST (ReadmeCharts, EveryChartTheReadmeShowsPlays)
{
    const auto readme = juce::File (QVT_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    // A file that is missing or cannot be read loads as an empty string, which would otherwise
    // look like a README without charts.
    ASSERT_TRUE (readme.isNotEmpty());

    juce::StringArray lines;
    lines.addLines (readme);
    int charts = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].trim() != "```chart")
            continue;

        std::string chart;
        // Shares the outer loop's counter, so the search goes on after the closing fence. An
        // unclosed block ends with the file.
        for (++i; i < lines.size() && ! lines[i].startsWith ("```"); ++i)
            chart += lines[i].toStdString() + "\n";

        // The index i now stands on the closing fence and counts from 0, hence the 1 added.
        SCOPED_TRACE ("the README's chart ending at line " + std::to_string (i + 1));
        ++charts;
        const auto recording = QVT::Testing::recordChart (chart);
        EXPECT_TRUE (recording.problem.empty()) << recording.problem;
        EXPECT_FALSE (recording.events.empty());
    }
    // Without this the test would pass having played nothing, for instance after the fences were
    // renamed.
    EXPECT_GE (charts, 1) << "no chart block found: they are marked ```chart";
}

} // namespace
