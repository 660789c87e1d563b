/*
 * Turns the built-in rhythm and pattern texts into parsed tables, and answers which line, tone and
 * voicing a part plays. Each table is parsed on its first request and then shared read-only. The
 * lookups reduce a pattern and a rhythm index to a key, try the user's overrides under that key,
 * and fall back to the built-in part. A rhythm's step count decides which of the two line sets is
 * read.
 */
#include "style/StyleLibrary.h"

#include "sound/BuiltInTones.h"
#include "style/PatternParser.h"
#include "style/PatternTables.h"
#include "style/RhythmTable.h"

#include <algorithm>

namespace QVT
{

namespace
{
    // A rhythm with exactly 12 steps per bar uses lines12; any other step count uses lines16.
    static constexpr int threeFourStepsPerBar = 12;
    static constexpr int lastVariation = 3;

    using LineSet = std::array<LinePattern, 4>;

    // Text i becomes line i, so a slot stays the variation number that lineFor indexes with.
    LineSet parseLines (const std::array<std::string_view, 4>& texts)
    {
        LineSet lines;

        for (size_t i = 0; i < lines.size(); ++i)
            lines[i] = PatternParser::parseLine (texts[i]);

        return lines;
    }

    // Both metres are parsed here, because a table pattern can be chosen over any rhythm and
    // lineFor picks the set only at lookup.
    PartPattern buildPattern (const PatternText& text)
    {
        PartPattern part;
        part.name = text.name;
        part.tone = text.tone;
        part.voicing = text.voicing;
        part.lines16 = parseLines (text.lines16);
        part.lines12 = parseLines (text.lines12);
        return part;
    }

    // Keeps the order of the texts: a pattern index is used directly as a position in the result,
    // so the "Auto" entry must hold place 0.
    std::vector<PartPattern> buildPatterns (std::span<const PatternText> texts)
    {
        std::vector<PartPattern> parts;
        parts.reserve (texts.size());

        for (const auto& text : texts)
            parts.push_back (buildPattern (text));

        return parts;
    }

    bool isThreeFour (int32_t stepsPerBar) noexcept
    {
        return stepsPerBar == threeFourStepsPerBar;
    }

    // A rhythm's own parts only ever play over that rhythm, so only the line
    // set of its own metre is filled; the other stays empty.
    PartPattern buildOwnPart (std::string_view tone, int32_t voicing, const std::array<std::string_view, 4>& lines, int32_t stepsPerBar)
    {
        PartPattern part;
        part.tone = tone;
        part.voicing = voicing;
        (isThreeFour (stepsPerBar) ? part.lines12 : part.lines16) = parseLines (lines);
        return part;
    }

    // The step count goes into every drum grid parse and also decides which line set the rhythm's
    // own parts fill, so grids and lines share one metre.
    Rhythm buildRhythm (const RhythmText& text)
    {
        Rhythm rhythm;
        rhythm.name = text.name;
        rhythm.colour = text.colour;
        rhythm.stepsPerBar = text.stepsPerBar;
        rhythm.swing = text.swing;
        rhythm.swingUnit = text.swingUnit;
        rhythm.tempo = text.tempo;
        rhythm.kit = text.kit;

        for (size_t i = 0; i < rhythm.variations.size(); ++i)
            rhythm.variations[i] = PatternParser::parseDrumGrid (text.variations[i], text.stepsPerBar);

        rhythm.fillA = PatternParser::parseDrumGrid (text.fillA, text.stepsPerBar);
        rhythm.fillB = PatternParser::parseDrumGrid (text.fillB, text.stepsPerBar);

        // The rhythm text carries a voicing for chords only, so the bass part gets a fixed one;
        // voicingFor reads chord parts alone.
        rhythm.bassPart = buildOwnPart (text.bassTone, voicingFull, text.bassLines, text.stepsPerBar);
        rhythm.chordPart = buildOwnPart (text.chordTone, text.chordVoicing, text.chordLines, text.stepsPerBar);
        return rhythm;
    }

    bool isBuiltInPattern (int patternIndex) noexcept
    {
        // 0 is "Auto"; anything outside the table falls back to it as well.
        return patternIndex >= 1 && patternIndex < StyleLibrary::numPatterns;
    }

    // Index -3 gives 0 and 40 gives 15. The limit is numRhythms, not the table's size, so the
    // table must hold at least 16 rhythms for rhythmAt to index it.
    int clampRhythmIndex (int rhythmIndex) noexcept
    {
        return std::clamp (rhythmIndex, 0, StyleLibrary::numRhythms - 1);
    }

    const std::map<int32_t, PartOverride>& customParts (Part kind, const Overrides& custom) noexcept
    {
        return kind == Part::Bass ? custom.bassParts : custom.chordParts;
    }

    // Null means there is nothing custom to apply, either because no overrides were passed or
    // because the line key has no entry. Otherwise the pointer leads into the map of the overrides
    // and is valid only while that entry exists.
    const PartOverride* findCustomPart (Part kind, int patternIndex, int rhythmIndex, const Overrides* custom)
    {
        if (custom == nullptr)
            return nullptr;

        const auto& parts = customParts (kind, *custom);
        const auto found = parts.find (StyleLibrary::lineKey (patternIndex, rhythmIndex));
        return found == parts.end() ? nullptr : &found->second;
    }
} // namespace

const std::vector<Rhythm>& StyleLibrary::rhythms()
{
    // Function-local statics: the first caller builds the table, any caller
    // arriving meanwhile on another thread waits for it.
    static const std::vector<Rhythm> table = []
    {
        std::vector<Rhythm> built;
        built.reserve (rhythmTexts().size());

        for (const auto& text : rhythmTexts())
            built.push_back (buildRhythm (text));

        return built;
    }();

    return table;
}

const std::vector<PartPattern>& StyleLibrary::bassPatterns()
{
    static const std::vector<PartPattern> table = buildPatterns (bassPatternTexts());
    return table;
}

const std::vector<PartPattern>& StyleLibrary::chordPatterns()
{
    static const std::vector<PartPattern> table = buildPatterns (chordPatternTexts());
    return table;
}

const Rhythm& StyleLibrary::rhythmAt (int index)
{
    return rhythms()[(size_t) clampRhythmIndex (index)];
}

// With rhythm 5, pattern 3 gives 3 and pattern 0 gives 105. Patterns occupy 1..7 and rhythms
// 100..115, so the two kinds of key cannot meet.
int32_t StyleLibrary::partKey (int patternIndex, int rhythmIndex) noexcept
{
    if (isBuiltInPattern (patternIndex))
        return patternIndex;

    return partKeyRhythmBase + clampRhythmIndex (rhythmIndex);
}

int32_t StyleLibrary::lineKey (int patternIndex, int rhythmIndex)
{
    // Doubling frees the lowest bit for the metre: pattern 3 gives 6 over a 16-step rhythm and 7
    // over a 12-step one, and part key 105 gives 210 or 211.
    const int32_t metreBit = isThreeFour (rhythmAt (rhythmIndex).stepsPerBar) ? 1 : 0;
    return partKey (patternIndex, rhythmIndex) * 2 + metreBit;
}

// The reference points into a table that lives until the program ends, so callers may keep it.
const PartPattern& StyleLibrary::builtInPart (Part kind, int patternIndex, int rhythmIndex)
{
    if (isBuiltInPattern (patternIndex))
    {
        const auto& table = kind == Part::Bass ? bassPatterns() : chordPatterns();
        return table[(size_t) patternIndex];
    }

    const auto& rhythm = rhythmAt (rhythmIndex);
    return kind == Part::Bass ? rhythm.bassPart : rhythm.chordPart;
}

const LinePattern& StyleLibrary::lineFor (Part kind, int patternIndex, int rhythmIndex, int variation, const Overrides* custom)
{
    // Clamped once, because v indexes the edited flags, the custom lines and the built-in lines,
    // each without a further check.
    const auto v = (size_t) std::clamp (variation, 0, lastVariation);

    // Only a line the user marked as edited replaces the built-in one; an
    // edited line left empty is a deliberate silence and is kept.
    if (const auto* part = findCustomPart (kind, patternIndex, rhythmIndex, custom); part != nullptr && part->edited[v])
        return part->lines[v];

    const auto& part = builtInPart (kind, patternIndex, rhythmIndex);
    // Uses the same metre test as buildOwnPart, so a rhythm's own part is read from the set that
    // was filled.
    const auto& lines = isThreeFour (rhythmAt (rhythmIndex).stepsPerBar) ? part.lines12 : part.lines16;
    // An empty built-in variation borrows Var 1, the opposite of an edited custom line, where
    // empty means silence.
    return lines[v].isEmpty() ? lines[0] : lines[v];
}

const ToneDef& StyleLibrary::toneFor (Part kind, int patternIndex, int rhythmIndex, const Overrides* custom)
{
    if (custom != nullptr)
    {
        // Tones are kept per part, not per metre: the same pattern keeps its
        // custom tone over 4/4 and 3/4 rhythms alike.
        const auto& tones = kind == Part::Bass ? custom->bassTones : custom->chordTones;

        if (const auto found = tones.find (partKey (patternIndex, rhythmIndex)); found != tones.end())
            return found->second;
    }

    const int index = findToneByName (builtInPart (kind, patternIndex, rhythmIndex).tone);
    // A negative index from the name search becomes 0, so an unknown name still yields a tone.
    return builtInToneAt (std::max (0, index));
}

int32_t StyleLibrary::voicingFor (int patternIndex, int rhythmIndex, const Overrides* custom)
{
    // Found by line key, so unlike a tone a custom voicing belongs to one metre. It counts even if
    // no line is marked edited. A negative value lets the built-in voicing through, and one above
    // 3 is lowered to 3.
    if (const auto* part = findCustomPart (Part::Chords, patternIndex, rhythmIndex, custom); part != nullptr && part->voicing >= 0)
        return std::min (part->voicing, (int32_t) numChordVoicings - 1);

    return builtInPart (Part::Chords, patternIndex, rhythmIndex).voicing;
}

} // namespace QVT
