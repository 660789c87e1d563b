/*
 * Checks the built-in rhythms and patterns as data, then the lookups that choose between them and
 * a user's overrides. The data tests walk whole tables for length, alphabet and tone names, and
 * compare chosen entries with literal copies. The lookup tests fill an Overrides object under
 * numeric keys and ask for a line, tone or voicing by pattern and rhythm: lines and voicings are
 * stored under line keys, which differ by metre, and tones under part keys, which do not. The last
 * test repeats the lookups while counting allocations, after the tables have been built.
 */
#include "style/StyleLibrary.h"

#include "sound/BuiltInTones.h"
#include "style/PatternParser.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using QVT::Overrides;
using QVT::PartPattern;
using QVT::Part;
using QVT::Rhythm;
namespace Library = QVT::StyleLibrary;

// Rhythm indices as the rhythm parameter numbers them.
static constexpr int eightBeat = 0;
static constexpr int sixteenBeat = 1;
static constexpr int swing = 3;
static constexpr int shuffle = 4;
static constexpr int ballad = 8;
static constexpr int funk = 9;
static constexpr int disco = 10;
static constexpr int polka = 12;
static constexpr int waltz = 14;
static constexpr int march = 15;

// What the notations can say; anything else is a typo that plays as a rest or a root.
static constexpr std::string_view drumStepAlphabet = "Xxg?.";
static constexpr std::string_view bassAlphabet = ".-R35679olaudB";
static constexpr std::string_view chordAlphabet = ".-xXsh12345";

// An empty string passes, so this check says nothing about length; callers compare the length
// separately.
bool usesOnly (const std::string& steps, std::string_view alphabet)
{
    return std::all_of (steps.begin(), steps.end(), [alphabet] (char c) { return alphabet.find (c) != std::string_view::npos; });
}

// Gives the four variations and two fills one numbering, 0 to 5, so that tests can loop over them.
// The index is not checked: callers stay within that range.
const QVT::DrumGrid& sectionOf (const Rhythm& rhythm, int index)
{
    return index < 4 ? rhythm.variations[(size_t) index] : (index == 4 ? rhythm.fillA : rhythm.fillB);
}

// Same order as the indices of sectionOf, so a failure names the section that was read.
static const char* const sectionNames[] { "Var 1", "Var 2", "Var 3", "Var 4", "Fill A", "Fill B" };

// Asks for the exact length, so an empty or shortened variation fails as well as one that runs
// over. With two bars of 12 steps each line must have 24 characters.
void expectWholeBarLines (const std::array<QVT::LinePattern, 4>& lines, int stepsPerBar, int bars, std::string_view alphabet)
{
    for (size_t v = 0; v < lines.size(); ++v)
    {
        SCOPED_TRACE (::testing::Message() << "line " << v + 1 << " \"" << lines[v].steps << "\"");
        EXPECT_EQ (lines[v].length(), bars * stepsPerBar);
        EXPECT_TRUE (usesOnly (lines[v].steps, alphabet));
    }
}

void expectNoLines (const std::array<QVT::LinePattern, 4>& lines)
{
    for (const auto& line : lines)
        EXPECT_TRUE (line.isEmpty()) << line.steps;
}

// The number of steps must match the metre exactly because playback reads a missing step as a
// rest: a lane that lost a character would still parse and play, only wrongly.
TEST (StyleLibrary, EveryRhythmPlaysWholeBarsOfItsMetre)
{
    const auto& rhythms = Library::rhythms();
    ASSERT_EQ (rhythms.size(), (size_t) Library::numRhythms);

    for (size_t r = 0; r < rhythms.size(); ++r)
    {
        const auto& rhythm = rhythms[r];
        SCOPED_TRACE (::testing::Message() << r << " " << rhythm.name);

        // Waltz is the one rhythm with 12 steps per bar; the other rhythms have 16.
        const bool isWaltz = r == waltz;
        const int stepsPerBar = isWaltz ? 12 : 16;
        EXPECT_EQ (rhythm.stepsPerBar, stepsPerBar);

        for (int s = 0; s < 6; ++s)
        {
            SCOPED_TRACE (sectionNames[s]);
            const auto& section = sectionOf (rhythm, s);
            // A grid counts whole bars, so 0 here would mean that every lane is shorter than a bar
            // and the section is silent.
            EXPECT_GE (section.bars, 1);

            for (size_t lane = 0; lane < section.lanes.size(); ++lane)
            {
                const auto& steps = section.lanes[lane];

                // An empty lane is an instrument the section does not use, which is allowed; only
                // lanes with steps have to fill the section.
                if (steps.empty())
                    continue;

                SCOPED_TRACE (::testing::Message() << "lane " << lane << " \"" << steps << "\"");
                // The length is compared with the whole section, not with one bar: in a two-bar
                // section a one-bar lane would sound in the first bar only.
                EXPECT_EQ ((int) steps.size(), section.bars * stepsPerBar) << "a lane cut short falls silent before the bar ends";
                EXPECT_TRUE (usesOnly (steps, drumStepAlphabet));
            }
        }

        // Waltz: two-bar bass lines and one-bar chord lines, all in the 12-step set.
        const auto& ownBassLines = isWaltz ? rhythm.bassPart.lines12 : rhythm.bassPart.lines16;
        // A rhythm has a single metre, so its own parts fill just the set of lines for that metre.
        const auto& ownChordLines = isWaltz ? rhythm.chordPart.lines12 : rhythm.chordPart.lines16;
        expectWholeBarLines (ownBassLines, stepsPerBar, isWaltz ? 2 : 1, bassAlphabet);
        expectWholeBarLines (ownChordLines, stepsPerBar, 1, chordAlphabet);
        // The set for the other metre must stay empty. Lines written into it by mistake would not
        // be heard, since the rhythm's step count decides which set is read.
        expectNoLines (isWaltz ? rhythm.bassPart.lines16 : rhythm.bassPart.lines12);
        expectNoLines (isWaltz ? rhythm.chordPart.lines16 : rhythm.chordPart.lines12);
    }
}

// Unlike a rhythm's own part, a pattern can be chosen over any rhythm, so it needs lines in both
// the 16-step and the 12-step set.
TEST (StyleLibrary, EveryPatternHasOneBarLinesForBothMetres)
{
    struct Table
    {
        const char* what;
        const std::vector<PartPattern>& parts;
        std::string_view alphabet;
    };

    for (const auto& table : { Table { "bass", Library::bassPatterns(), bassAlphabet },
                               Table { "chord", Library::chordPatterns(), chordAlphabet } })
    {
        SCOPED_TRACE (table.what);
        ASSERT_EQ (table.parts.size(), (size_t) Library::numPatterns);

        // Entry 0 stands for the rhythm's own part. It has no tone or lines, and lookups have to
        // go to the rhythm instead of reading this entry.
        const auto& autoEntry = table.parts[0];
        EXPECT_EQ (autoEntry.name, "Auto");
        EXPECT_TRUE (autoEntry.tone.empty());
        expectNoLines (autoEntry.lines16);
        expectNoLines (autoEntry.lines12);

        for (size_t p = 1; p < table.parts.size(); ++p)
        {
            const auto& part = table.parts[p];
            SCOPED_TRACE (::testing::Message() << p << " " << part.name);
            EXPECT_FALSE (part.tone.empty());
            // The range is checked for bass patterns too, although only chord parts are asked for
            // a voicing in the lookups below.
            EXPECT_GE (part.voicing, 0);
            EXPECT_LT (part.voicing, QVT::numChordVoicings);
            expectWholeBarLines (part.lines16, 16, 1, table.alphabet);
            expectWholeBarLines (part.lines12, 12, 1, table.alphabet);
        }
    }
}

TEST (StyleLibrary, EveryToneNamedByContentIsATone)
{
    // The names of the tone table, copied here so that a misspelt name in the
    // content fails now, not only once the table is in the build. A name the
    // table lacks silently plays its first tone instead.
    static const std::vector<std::string> toneNames {
        "Toy Piano", "E.Piano", "Reed Organ", "Clarinet", "Brassy", "Harmonica", "Square Lead", "Saw Lead",
        "Vibes", "Music Box", "Accordion", "Sax", "String Machine", "Whistle", "Sync Lead", "Space",
        "Rubber Bass", "Pick Bass", "Synth Bass", "Organ Bass", "Cheap Piano", "Organ Comp", "Strum Guitar",
        "Pad Strings", "Brass Stabs", "Funk Clav", "Disco Strings", "Arp Bell", "Accordion Comp"
    };

    std::vector<std::pair<std::string, std::string>> named; // (who, tone)

    for (const auto& rhythm : Library::rhythms())
    {
        // The owner's name is stored with the tone, so a failure tells which entry holds the
        // misspelt name.
        named.emplace_back (rhythm.name + " bass", rhythm.bassPart.tone);
        named.emplace_back (rhythm.name + " chords", rhythm.chordPart.tone);
    }

    // Starts at 1 because entry 0, Auto, has no tone name to look up. One counter serves both
    // tables, as they have the same number of entries.
    for (size_t p = 1; p < (size_t) Library::numPatterns; ++p)
    {
        named.emplace_back ("bass pattern " + Library::bassPatterns()[p].name, Library::bassPatterns()[p].tone);
        named.emplace_back ("chord pattern " + Library::chordPatterns()[p].name, Library::chordPatterns()[p].tone);
    }

    for (const auto& [who, tone] : named)
    {
        SCOPED_TRACE (who + ": \"" + tone + "\"");
        // Two separate checks: the name is in the list written here, and the tone table itself
        // finds it. A negative index from findToneByName counts as not found.
        EXPECT_NE (std::find (toneNames.begin(), toneNames.end(), tone), toneNames.end());
        EXPECT_GE (QVT::findToneByName (tone), 0);
    }
}

// The letter must be one the kit knows, because its index goes into the lane array without a
// check.
std::string laneOf (int rhythm, int section, char letter)
{
    return sectionOf (Library::rhythmAt (rhythm), section).lanes[(size_t) QVT::kitIndexOfLetter (letter)];
}

// Reads the rhythm's table entry directly instead of going through lineFor, so the spot checks
// test the written content apart from the lookup rules. The variation counts from 0 and is not
// clamped.
std::string ownLine (Part kind, int rhythm, int variation)
{
    const auto& r = Library::rhythmAt (rhythm);
    const auto& part = kind == Part::Bass ? r.bassPart : r.chordPart;
    return (r.stepsPerBar == 12 ? part.lines12 : part.lines16)[(size_t) variation].steps;
}

// A pattern has both sets of lines, so the caller names the metre here, while ownLine takes it
// from the rhythm. Pattern and variation are used as plain indices and must be in range.
std::string patternLine (Part kind, int pattern, int stepsPerBar, int variation)
{
    const auto& part = (kind == Part::Bass ? Library::bassPatterns() : Library::chordPatterns())[(size_t) pattern];
    return (stepsPerBar == 12 ? part.lines12 : part.lines16)[(size_t) variation].steps;
}

// The expected strings are the parsed forms, without grouping spaces. Numbers passed to the
// helpers count from 0 while the labels count from 1, so "Var 4" is index 3.
TEST (StyleLibrary, SpotChecksOfLanesAndLinesMatchTheirWrittenForm)
{
    // Section numbers for sectionOf, which places the fills after the four variations.
    static constexpr int fillA = 4, fillB = 5;

    struct Check
    {
        const char* what;
        std::string actual;
        std::string expected;
    };

    const std::vector<Check> checks {
        { "8 Beat Var 2 open hat", laneOf (eightBeat, 1, 'o'), "..............x." },
        { "16 Beat Var 4 snare", laneOf (sixteenBeat, 3, 'S'), ".g..x..g.g..x.gg" },
        { "Swing Var 1 kick, ghosts only", laneOf (swing, 0, 'K'), "g...g...g...g..." },
        { "Swing Var 4 kick", laneOf (swing, 3, 'K'), "g...g...g..xg..." },
        { "Bossa Var 4 conga", laneOf (5, 3, 'G'), "......x.......xx" },
        { "Samba Var 4 cowbell", laneOf (6, 3, 'B'), "x.x..x.xx.x..x.x" },
        { "Latin Pop Fill B snare", laneOf (7, fillB, 'S'), "........xxxxXXXX" },
        { "Funk Var 4 open hat", laneOf (funk, 3, 'o'), ".......x.......x" },
        { "Disco Var 4 conga", laneOf (disco, 3, 'G'), "..x..x....x..xx." },
        { "Country Var 1 snare", laneOf (11, 0, 'S'), "ggggxgggggggxggg" },
        { "Reggae Fill A low tom", laneOf (13, fillA, 'L'), "..............xx" },
        { "Waltz Fill B snare", laneOf (waltz, fillB, 'S'), "..x.xxxxXXXX" },
        { "March Var 4 crash", laneOf (march, 3, 'Y'), "....x.......x..." },
        { "Funk bass Var 4", ownLine (Part::Bass, funk, 3), "Ro.R.oR.5.R.7oRa" },
        { "Reggae bass Var 1", ownLine (Part::Bass, 13, 0), "R-....R.5.....3." },
        { "Ballad chords Var 4", ownLine (Part::Chords, ballad, 3), "1.2.3.4.3.2.1.2." },
        { "Disco chords Var 4", ownLine (Part::Chords, disco, 3), "x-.x..x.x-.x..x." },
        { "Waltz bass Var 3", ownLine (Part::Bass, waltz, 2), "R.......5...l.......5..." },
        { "Waltz chords Var 4", ownLine (Part::Chords, waltz, 3), "1...2.3.4.3." },
        { "Walking 16-step Var 3", patternLine (Part::Bass, 4, 16, 2), "R...u...u...a..." },
        { "Tumbao 12-step Var 4", patternLine (Part::Bass, 6, 12, 3), "...R..R...a." },
        { "Synth Pulse 16-step Var 4", patternLine (Part::Bass, 7, 16, 3), "RRoRRRoRRRoR5o7o" },
        { "Pad 16-step Var 3", patternLine (Part::Chords, 4, 16, 2), "x-------------x-" },
        { "Arpeggio 12-step Var 2", patternLine (Part::Chords, 5, 12, 1), "123432123432" },
        { "Montuno 16-step Var 4", patternLine (Part::Chords, 6, 16, 3), "x.3..x.3.x.3.x.x" },
    };

    for (const auto& check : checks)
    {
        SCOPED_TRACE (check.what);
        EXPECT_EQ (check.actual, check.expected);
    }
}

// Takes in one 12-step rhythm and several with 16 steps, and compares the settings that the
// pattern checks above do not look at, such as tempo, swing and kit.
TEST (StyleLibrary, RhythmSettingsSpotChecks)
{
    struct Row
    {
        int index;
        std::string name;
        char colour;
        float swing;
        int swingUnit, tempo, kit;
        std::string bassTone, chordTone;
        // Written as a plain number so that the stored value itself is checked: 16 Beat has 1
        // here, which the voicing test below calls voicingTop3, and Swing has 2, called
        // voicingShell.
        int voicing;
    };

    const std::vector<Row> rows {
        { sixteenBeat, "16 Beat", 'i', 0.54f, 16, 98, 1, "Synth Bass", "E.Piano", 1 },
        { 2, "Rock'n' Roll", 'i', 0.64f, 8, 168, 0, "Pick Bass", "Cheap Piano", 0 },
        { swing, "Swing", 'r', 0.67f, 8, 136, 5, "Rubber Bass", "Organ Comp", 2 },
        { 13, "Reggae", 'b', 0.56f, 16, 76, 3, "Rubber Bass", "Organ Comp", 1 },
        { waltz, "Waltz", 'b', 0.5f, 8, 150, 5, "Rubber Bass", "Cheap Piano", 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto& rhythm = Library::rhythmAt (row.index);
        EXPECT_EQ (rhythm.name, row.name);
        EXPECT_EQ (rhythm.colour, row.colour);
        // Compared with a small tolerance, since values such as 0.54 have no exact binary form.
        EXPECT_FLOAT_EQ (rhythm.swing, row.swing);
        EXPECT_EQ (rhythm.swingUnit, row.swingUnit);
        EXPECT_EQ (rhythm.tempo, row.tempo);
        EXPECT_EQ (rhythm.kit, row.kit);
        EXPECT_EQ (rhythm.bassPart.tone, row.bassTone);
        EXPECT_EQ (rhythm.chordPart.tone, row.chordTone);
        EXPECT_EQ (rhythm.chordPart.voicing, row.voicing);
    }
}

TEST (StyleLibrary, SharedFillsAreExactCopiesOfEachOther)
{
    // Rhythms share fill figures; each copy is written out separately, so a
    // slip in one copy would make one rhythm's fill quietly differ.
    struct Use
    {
        int rhythm;
        int section; // 4 Fill A, 5 Fill B
    };

    // Each entry is a rhythm and a section. Shuffle, for example, has "ride and toms" as Fill A
    // and "tom fill" as Fill B. Together the groups hold both fills of every rhythm except Waltz,
    // which shares none.
    const std::vector<std::pair<const char*, std::vector<Use>>> groups {
        { "tom fill", { { 0, 4 }, { 1, 4 }, { 2, 4 }, { 4, 5 }, { 8, 4 }, { 8, 5 }, { 11, 4 }, { 12, 5 } } },
        { "snare roll", { { 0, 5 }, { 1, 5 }, { 2, 5 }, { 9, 4 }, { 9, 5 } } },
        { "ride and toms", { { 3, 4 }, { 3, 5 }, { 4, 4 }, { 11, 5 } } },
        { "cowbell and toms", { { 5, 4 }, { 5, 5 }, { 6, 4 }, { 6, 5 }, { 7, 4 } } },
        { "clap and snare run", { { 7, 5 }, { 10, 4 }, { 10, 5 } } },
        { "snare sixteenths", { { 12, 4 }, { 15, 4 }, { 15, 5 } } },
        { "rim and toms", { { 13, 4 }, { 13, 5 } } },
    };

    for (const auto& [what, uses] : groups)
    {
        SCOPED_TRACE (what);
        // The first use serves as the reference for its group. A slip in that copy therefore shows
        // as a failure of the others, not of the first.
        const auto& first = sectionOf (Library::rhythmAt (uses[0].rhythm), uses[0].section);

        for (const auto& use : uses)
        {
            SCOPED_TRACE (::testing::Message() << Library::rhythmAt (use.rhythm).name << " " << sectionNames[use.section]);
            EXPECT_TRUE (sectionOf (Library::rhythmAt (use.rhythm), use.section) == first);
        }
    }

    // These fill into Var 3 and Var 4 just as they fill into Var 1 and Var 2.
    const std::vector<int> sameFills { swing, 5, 6, ballad, funk, disco, 13, march };

    // Checks both directions: a listed rhythm must have equal fills, and one that is not listed
    // must have two different ones.
    for (int r = 0; r < Library::numRhythms; ++r)
    {
        const auto& rhythm = Library::rhythmAt (r);
        SCOPED_TRACE (rhythm.name);
        const bool shouldMatch = std::find (sameFills.begin(), sameFills.end(), r) != sameFills.end();
        EXPECT_EQ (rhythm.fillA == rhythm.fillB, shouldMatch);
    }
}

TEST (StyleLibrary, KeysKeepCustomPartsApartPerPatternRhythmAndMetre)
{
    // A part key is the pattern number, or 100 plus the rhythm index when the rhythm plays its own
    // part. A line key is twice that, plus 1 for a 12-step rhythm: Funk's own part gives 109 and
    // 218, Waltz's gives 114 and 2 * 114 + 1 = 229. Patterns 1 to 7 thus use line keys 2 to 15,
    // well below those of the rhythms' own parts, which start at 200.
    struct Row
    {
        int pattern, rhythm;
        int partKey, lineKey;
    };

    // Keys are written into saved songs: a changed key loses the user's edits.
    const std::vector<Row> rows {
        { 1, funk, 1, 2 },
        { 7, funk, 7, 14 },
        { 7, waltz, 7, 15 },
        { 0, funk, 109, 218 },
        { 0, waltz, 114, 229 },
        { 8, swing, 103, 206 },   // beyond the table: the rhythm's own part
        { -1, swing, 103, 206 },
        { 0, 99, 115, 230 },      // a rhythm index beyond the table is the last rhythm
        { 0, -3, 100, 200 },
        { 3, -3, 3, 6 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "pattern " << row.pattern << ", rhythm " << row.rhythm);
        EXPECT_EQ (Library::partKey (row.pattern, row.rhythm), row.partKey);
        EXPECT_EQ (Library::lineKey (row.pattern, row.rhythm), row.lineKey);
    }
}

// Builds an override with one written line and leaves the other three variations at their
// defaults. The flag is separate from the text because an edited line may be empty on purpose.
QVT::PartOverride customLine (int variation, std::string steps, bool isEdited)
{
    QVT::PartOverride part;
    part.lines[(size_t) variation].steps = std::move (steps);
    part.edited[(size_t) variation] = isEdited;
    return part;
}

// Three choices are tested together: which part plays, which metre's lines it uses, and whether an
// edited custom line takes the place of the built-in one. The flag is looked at per variation, so
// editing one line leaves its neighbours built in.
TEST (StyleLibrary, LineLookupPrefersEditedCustomLinesAndFallsBackToAuto)
{
    // Keys follow the line key rule: 218 is 2 * (100 + 9) and 206 is 2 * (100 + 3). Root is
    // pattern 1, so its 16-step lines are under 2 and its 12-step lines under 3.
    Overrides custom;
    custom.bassParts[218] = customLine (1, "R.R.R.R.R.R.R.R.", true); // Funk's own bass, 4/4
    custom.bassParts[218].lines[2].steps = "o.o.o.o.o.o.o.o.";         // written, never marked edited
    custom.bassParts[2] = customLine (1, "RRRRRRRRRRRRRRRR", true);   // Root, 4/4
    custom.bassParts[3] = customLine (0, "RRR.RRR.RRR.", true);       // Root, 3/4
    custom.bassParts[206] = customLine (0, "R..RR..RR..RR..R", true); // Swing's own bass
    // Edited and empty: the lookup must return silence here. Testing the text for emptiness
    // instead of the flag would bring the built-in line back.
    custom.bassParts[230] = customLine (3, "", true);                 // March's own bass, cleared

    struct Row
    {
        const char* what;
        Part kind;
        // These go to the lookup unchecked on purpose, as some rows hold values outside the
        // tables. An unknown pattern becomes Auto, while rhythm and variation are clamped:
        // variation 7 reads index 3, -3 reads index 0.
        int pattern, rhythm, variation;
        // Null means that no custom parts exist, so the built-in line is expected.
        const Overrides* overrides;
        std::string expected;
    };

    const std::vector<Row> rows {
        { "Auto on Funk plays Funk's bass", Part::Bass, 0, funk, 0, nullptr, "R..R..o...R..7R." },
        { "Root on Funk plays Root", Part::Bass, 1, funk, 1, nullptr, "R.......R.....R." },
        { "pattern 8 is Auto", Part::Bass, 8, funk, 0, nullptr, "R..R..o...R..7R." },
        { "a negative pattern is Auto", Part::Bass, -1, funk, 0, nullptr, "R..R..o...R..7R." },
        { "pattern 100 is Auto", Part::Chords, 100, funk, 0, nullptr, "..x..x....x..x.x" },
        { "Octave on Waltz plays its 12-step line", Part::Bass, 3, waltz, 0, nullptr, "R.o.R.o.R.o." },
        { "Auto on Waltz plays the two-bar Waltz bass", Part::Bass, 0, waltz, 1, nullptr, "R...........5..........." },
        { "Auto chords on Waltz", Part::Chords, 0, waltz, 3, nullptr, "1...2.3.4.3." },
        { "variation above 4 is Var 4", Part::Bass, 0, funk, 7, nullptr, "Ro.R.oR.5.R.7oRa" },
        { "variation below 1 is Var 1", Part::Bass, 0, funk, -3, nullptr, "R..R..o...R..7R." },
        { "a rhythm index below 0 is the first rhythm", Part::Bass, 0, -4, 0, nullptr, "R.......R.R....." },
        { "an edited custom line replaces the built-in one", Part::Bass, 0, funk, 1, &custom, "R.R.R.R.R.R.R.R." },
        { "a custom line not marked edited does not", Part::Bass, 0, funk, 2, &custom, "R..o..R7..R.o.5." },
        { "custom bass lines leave the chords alone", Part::Chords, 0, funk, 1, &custom, "..x..x.x..x..x.x" },
        { "a pattern's custom 4/4 line plays over 8 Beat", Part::Bass, 1, eightBeat, 1, &custom, "RRRRRRRRRRRRRRRR" },
        { "and over Disco", Part::Bass, 1, disco, 1, &custom, "RRRRRRRRRRRRRRRR" },
        { "but not over Waltz", Part::Bass, 1, waltz, 1, &custom, "R.........R." },
        { "a pattern's custom 3/4 line plays over Waltz", Part::Bass, 1, waltz, 0, &custom, "RRR.RRR.RRR." },
        { "but not over 8 Beat", Part::Bass, 1, eightBeat, 0, &custom, "R.......R......." },
        { "Swing's own custom bass plays over Swing", Part::Bass, 0, swing, 0, &custom, "R..RR..RR..RR..R" },
        { "but not over Shuffle", Part::Bass, 0, shuffle, 0, &custom, "R.R.5.5.6.6.5.5." },
        { "nor when Swing plays a pattern", Part::Bass, 5, swing, 0, &custom, "R.3.5.6.o.6.5.3." },
        { "an edited line left empty stays silent", Part::Bass, 0, march, 3, &custom, "" },
        { "a rhythm index beyond the table reads the last rhythm's custom line", Part::Bass, 0, 99, 3, &custom, "" },
        { "March's other lines stay built in", Part::Bass, 0, 99, 0, &custom, "R.......5......." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (Library::lineFor (row.kind, row.pattern, row.rhythm, row.variation, row.overrides).steps, row.expected);
    }
}

// The cutoff of 321 marks a tone as custom. It lets a test tell a whole custom tone from a
// built-in one that was merely given the custom name.
QVT::ToneDef namedTone (std::string name)
{
    QVT::ToneDef tone;
    tone.name = std::move (name);
    tone.cutoff = 321.0f;
    return tone;
}

// Tones are stored under part keys, without a metre, so one custom tone follows its pattern into
// every rhythm. Lines and voicings use line keys and are kept per metre.
TEST (StyleLibrary, ToneLookupPrefersTheCustomToneOfThePart)
{
    // 109 and 114 are 100 plus the rhythm index of Funk and Waltz. Key 4 is set among the chord
    // tones only, so bass pattern 4 must still get its built-in tone.
    Overrides custom;
    custom.bassTones[109] = namedTone ("custom Funk bass");  // Funk's own bass part
    custom.chordTones[4] = namedTone ("custom Pad");         // chord pattern Pad, any metre
    custom.bassTones[114] = namedTone ("custom Waltz bass"); // Waltz's own bass part

    struct Row
    {
        const char* what;
        Part kind;
        int pattern, rhythm;
        std::string builtInTone; // the tone the built-in part asks for
        std::string customTone;  // empty: no custom tone applies
    };

    const std::vector<Row> rows {
        { "Auto bass on Funk", Part::Bass, 0, funk, "Synth Bass", "custom Funk bass" },
        { "pattern 9 is Auto", Part::Bass, 9, funk, "Synth Bass", "custom Funk bass" },
        { "Root on Funk has Root's tone", Part::Bass, 1, funk, "Pick Bass", "" },
        { "Funk's chords keep their own", Part::Chords, 0, funk, "Funk Clav", "" },
        { "Auto bass on Ballad", Part::Bass, 0, ballad, "Pick Bass", "" },
        { "Pad over Waltz", Part::Chords, 4, waltz, "Pad Strings", "custom Pad" },
        { "Pad over 8 Beat: tones are not kept per metre", Part::Chords, 4, eightBeat, "Pad Strings", "custom Pad" },
        { "bass pattern 4 is not chord pattern 4", Part::Bass, 4, eightBeat, "Rubber Bass", "" },
        { "Auto bass on Waltz", Part::Bass, 0, waltz, "Rubber Bass", "custom Waltz bass" },
        { "Auto bass on March", Part::Bass, 0, march, "Rubber Bass", "" },
        { "Auto chords on Polka", Part::Chords, 0, polka, "Accordion Comp", "" },
        { "a negative chord pattern on Swing is Auto", Part::Chords, -2, swing, "Organ Comp", "" },
        { "Skank", Part::Chords, 7, disco, "Organ Comp", "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Checks first which tone name the chosen part asks for, so a wrong choice of part is not
        // mistaken for a wrong tone lookup.
        EXPECT_EQ (Library::builtInPart (row.kind, row.pattern, row.rhythm).tone, row.builtInTone);

        const auto& tone = Library::toneFor (row.kind, row.pattern, row.rhythm, &custom);

        if (! row.customTone.empty())
        {
            EXPECT_EQ (tone.name, row.customTone);
            EXPECT_FLOAT_EQ (tone.cutoff, 321.0f) << "the whole custom tone, not just its name";
        }
        else
        {
            // The marker cutoff must be absent, which shows that a custom tone stored for some
            // other part was not picked up.
            EXPECT_NE (tone.cutoff, 321.0f) << tone.name;
        }

        // The same lookup without overrides has to give the built-in tone, even in rows where a
        // custom one applies. It also shows that the marker value is not the cutoff of a built-in
        // tone used here.
        const auto& builtIn = Library::toneFor (row.kind, row.pattern, row.rhythm, nullptr);
        EXPECT_NE (builtIn.cutoff, 321.0f) << builtIn.name;

        EXPECT_EQ (builtIn.name, row.builtInTone);
        if (row.customTone.empty())
        {
            EXPECT_EQ (tone.name, row.builtInTone);
        }
    }
}

// Sets the voicing alone and marks no line as edited, because a custom voicing applies without any
// edited line.
QVT::PartOverride customVoicing (int voicing)
{
    QVT::PartOverride part;
    part.voicing = voicing;
    return part;
}

// A voicing from 0 upwards in the chord map replaces the built-in one, and a negative one means
// that none was chosen. It is found under the line key, so the same pattern can have different
// voicings in 4/4 and 3/4.
TEST (StyleLibrary, VoicingLookupPrefersASetCustomVoicing)
{
    Overrides custom;
    custom.chordParts[206] = customVoicing (QVT::voicingPower); // Swing's own chords
    // Arpeggio is chord pattern 5, so 2 * 5 + 1 = 11 is its 12-step key. Over 8 Beat the lookup
    // uses 10, finds nothing there and keeps the built-in voicing.
    custom.chordParts[11] = customVoicing (QVT::voicingTop3);   // Arpeggio over 3/4
    custom.chordParts[12] = customVoicing (-1);                 // Montuno over 4/4, lines only
    // Makes this a part that has an edited line but no voicing. The lookup must not take its -1 as
    // a value to clamp, but fall back to Montuno's own voicing.
    custom.chordParts[12].edited[0] = true;
    // Funk's chords have the same key, 218, as its bass, so this entry would be picked up if the
    // lookup read the wrong map.
    custom.bassParts[218] = customVoicing (QVT::voicingShell);  // in the bass map: no voicing there
    // 230 is March's own part, 2 * (100 + 15). The 9 lies above the range and is expected to come
    // back as voicingPower.
    custom.chordParts[230] = customVoicing (9);                 // out of range, as from a damaged song

    struct Row
    {
        const char* what;
        int pattern, rhythm;
        const Overrides* overrides;
        int expected;
    };

    const std::vector<Row> rows {
        { "Swing's own chords are SHELL", 0, swing, nullptr, QVT::voicingShell },
        { "16 Beat's own chords are TOP 3", 0, sixteenBeat, nullptr, QVT::voicingTop3 },
        { "Off-beat over Swing is TOP 3", 2, swing, nullptr, QVT::voicingTop3 },
        { "Pad over Swing is FULL", 4, swing, nullptr, QVT::voicingFull },
        { "pattern 9 is Swing's own", 9, swing, nullptr, QVT::voicingShell },
        { "custom voicing of Swing's own chords", 0, swing, &custom, QVT::voicingPower },
        { "does not reach Shuffle", 0, shuffle, &custom, QVT::voicingFull },
        { "custom Arpeggio voicing over Waltz", 5, waltz, &custom, QVT::voicingTop3 },
        { "is kept apart from Arpeggio over 4/4", 5, eightBeat, &custom, QVT::voicingFull },
        { "a custom part without a voicing keeps Montuno's", 6, eightBeat, &custom, QVT::voicingTop3 },
        { "a voicing in the bass map is ignored", 0, funk, &custom, QVT::voicingTop3 },
        { "an out-of-range voicing is clamped", 0, march, &custom, QVT::voicingPower },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (Library::voicingFor (row.pattern, row.rhythm, row.overrides), row.expected);
    }
}

TEST (StyleLibrary, AudioThreadLookupsDoNotAllocate)
{
    // One custom line, voicing and tone, so that the loops below take the override path as well as
    // the built-in one.
    Overrides custom;
    custom.bassParts[218] = customLine (1, "R.R.R.R.R.R.R.R.", true);
    custom.chordParts[206] = customVoicing (QVT::voicingPower);
    custom.bassTones[109] = namedTone ("custom Funk bass");

    // Built before the audio thread plays, as preparation does.
    (void) Library::rhythms();
    (void) Library::bassPatterns();
    (void) Library::chordPatterns();
    (void) QVT::builtInTones();

    // Adding up something from each result keeps the lookups in use, so they cannot be dropped as
    // having no effect.
    size_t touched = 0;
    size_t allocations = 0;

    {
        // The inner scope holds only lookups. GoogleTest's own checks may allocate, so they come
        // after the counter has been read and has ended.
        QVT::Testing::ScopedAllocationCounter counter;

        // Runs from one below the first index to one past the last, so the paths for out-of-range
        // rhythms are measured too; the pattern loop does the same.
        for (int rhythm = -1; rhythm <= Library::numRhythms; ++rhythm)
        {
            touched += (size_t) Library::rhythmAt (rhythm).tempo;

            for (int pattern = -1; pattern <= Library::numPatterns; ++pattern)
            {
                touched += (size_t) Library::partKey (pattern, rhythm) + (size_t) Library::lineKey (pattern, rhythm);
                touched += (size_t) Library::voicingFor (pattern, rhythm, &custom);

                for (const auto kind : { Part::Bass, Part::Chords })
                {
                    touched += Library::builtInPart (kind, pattern, rhythm).tone.size();
                    // Takes only the size of the name. Copying the tone or its name into a local
                    // variable here could allocate and spoil the count.
                    touched += Library::toneFor (kind, pattern, rhythm, &custom).name.size();

                    // The two-bar Waltz bass lines have 24 characters, more than common
                    // std::string implementations store inline, so a lookup that returned a line
                    // by copy would show up in the count.
                    for (int variation = 0; variation < 4; ++variation)
                        touched += (size_t) Library::lineFor (kind, pattern, rhythm, variation, &custom).length();
                }
            }
        }

        allocations = counter.count();
    }

    // Guards against loops that did nothing: without lookups the allocation count would be 0 as
    // well and the test would prove nothing.
    EXPECT_GT (touched, 0u);
    EXPECT_EQ (allocations, 0u);
}

} // namespace
