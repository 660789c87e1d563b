#pragma once

#include "records/Overrides.h"
#include "records/Part.h"
#include "records/ToneDef.h"
#include "records/DrumGrid.h"
#include "records/LinePattern.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace QVT
{

/** How a chord part spreads the chord over its notes; the line generator
    knows what each one plays. */
enum ChordVoicing : int32_t
{
    voicingFull = 0,
    voicingTop3 = 1,
    voicingShell = 2,
    voicingPower = 3
};

static constexpr int numChordVoicings = 4;

/** A bass or chord accompaniment part: a pattern of the pattern tables, or a
    rhythm's own part. */
struct PartPattern
{
    std::string name;      // empty for a rhythm's own parts
    std::string tone;      // default tone, by name in the tone table
    int32_t voicing = 0;   // chords: 0 FULL, 1 TOP 3, 2 SHELL, 3 POWER
    std::array<LinePattern, 4> lines16; // Var 1..4 over 16-step bars
    std::array<LinePattern, 4> lines12; // Var 1..4 over 12-step bars
};

struct Rhythm
{
    std::string name;
    char colour = 'i';       // selector colour group: 'i', 'r' or 'b'
    int32_t stepsPerBar = 16;
    float swing = 0.5f;      // 0.5 is straight
    int32_t swingUnit = 8;   // 16 swings sixteenths, 8 swings eighths
    int32_t tempo = 120;     // beats per minute
    int32_t kit = 0;
    std::array<DrumGrid, 4> variations;
    DrumGrid fillA;          // leads into Var 1 and Var 2
    DrumGrid fillB;          // leads into Var 3 and Var 4
    PartPattern bassPart;
    PartPattern chordPart;
};

/** The built-in rhythms and patterns, and the lookups that prefer the user's
    custom content where it exists. Every table is built once on first use,
    from whichever thread gets there first, and never changes afterwards. */
namespace StyleLibrary
{
    static constexpr int numRhythms = 16;
    static constexpr int numPatterns = 8; // entry 0 of each pattern table is "Auto"
    static constexpr int partKeyRhythmBase = 100;

    const std::vector<Rhythm>& rhythms();
    const std::vector<PartPattern>& bassPatterns();
    const std::vector<PartPattern>& chordPatterns();

    /** The rhythm at the index clamped into the table. */
    const Rhythm& rhythmAt (int index);

    /** The pattern index for a real pattern (1..7), else 100 + the rhythm index
        clamped into the table, so that the key is the one the override store
        writes for the rhythm that actually plays. */
    int32_t partKey (int patternIndex, int rhythmIndex) noexcept;

    /** partKey x 2, + 1 for a 12-step rhythm: custom lines are kept per metre. */
    int32_t lineKey (int patternIndex, int rhythmIndex);

    /** The pattern table entry for 1..7, else the rhythm's own part. */
    const PartPattern& builtInPart (Part kind, int patternIndex, int rhythmIndex);

    /** The line to play: an edited custom line, else the built-in line of the
        rhythm's metre, else that set's first line (which may be empty). */
    const LinePattern& lineFor (Part kind, int patternIndex, int rhythmIndex, int variation, const Overrides* custom);

    /** The custom tone under the part key, else the built-in part's tone by name
        (tone 0 when the name is unknown). */
    const ToneDef& toneFor (Part kind, int patternIndex, int rhythmIndex, const Overrides* custom);

    /** The custom chord part's voicing when set, else the built-in chord part's;
        always 0..3. */
    int32_t voicingFor (int patternIndex, int rhythmIndex, const Overrides* custom);
}

} // namespace QVT
