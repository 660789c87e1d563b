#include "engine/ChordRecognizer.h"

#include "records/ParamSnapshot.h"
#include "style/ChordType.h"

#include <array>
#include <bit>
#include <cstdint>

namespace QVT
{

namespace
{
    static constexpr int numNotes = 128;
    static constexpr int octave = 12;
    static constexpr int perfectFifth = 7;

    // Easy mode: the number of keys picks the type.
    static constexpr int easyOneKeyType = 0;    // major
    static constexpr int easyTwoKeysType = 1;   // m
    static constexpr int easyThreeKeysType = 2; // 7
    static constexpr int easyManyKeysType = 4;  // m7

    // Types whose fifth is what tells them apart, so it has to be held.
    static constexpr int sus2Type = 9;
    static constexpr int sus4Type = 10;
    static constexpr int powerChordType = 18;

    // Every held tone the chord explains is worth far more than the simplicity
    // of its type, a held tone it leaves unexplained costs more than one it
    // explains earns, and a root on the lowest key outweighs a missing tone so
    // that the inversion the player chose decides between readings of the
    // same keys (A C E G is A minor seven, not C six).
    static constexpr int explainedToneScore = 100;
    static constexpr int unexplainedTonePenalty = 120;
    static constexpr int incompletePenalty = 60;
    static constexpr int rootOnLowestKeyBonus = 50;
    static constexpr int noCandidateScore = -1000000;

    // Pass 1 allows one held tone that the chord does not explain: a passing
    // or added note under a chord the vocabulary has no name for.
    static constexpr int maxUnexplainedTones = 1;

    using PitchClassSet = uint32_t; // bit k set: pitch class k

    constexpr PitchClassSet bitOf (int pitchClass) noexcept
    {
        return PitchClassSet { 1 } << pitchClass;
    }

    int countOf (PitchClassSet set) noexcept
    {
        return std::popcount (set);
    }

    struct TypeShape
    {
        PitchClassSet tones = 0;    // on root C
        PitchClassSet required = 0; // the tones that must be held
    };

    TypeShape shapeOf (int type) noexcept
    {
        const auto fifthIsRequired = type == sus2Type || type == sus4Type || type == powerChordType;
        TypeShape shape;

        for (const auto interval : chordIntervals (type))
        {
            const auto bit = bitOf (interval % octave);
            shape.tones |= bit;
            if (interval != perfectFifth || fifthIsRequired)
                shape.required |= bit;
        }

        return shape;
    }

    constexpr PitchClassSet transpose (PitchClassSet set, int root) noexcept
    {
        constexpr PitchClassSet allPitchClasses = (PitchClassSet { 1 } << octave) - 1;
        const auto shift = (unsigned) root;
        return ((set << shift) | (set >> ((unsigned) octave - shift))) & allPitchClasses;
    }

    bool isRecognisingMode (int chordMode) noexcept
    {
        return chordMode == chordModeEasy || chordMode == chordModeFingered || chordMode == chordModeFingeredOnBass;
    }
}

Chord ChordRecognizer::recognize (std::span<const int> heldNotes, int chordMode) noexcept
{
    if (heldNotes.empty() || ! isRecognisingMode (chordMode))
        return {};

    // A flag per key sorts the notes and drops duplicates without allocating.
    std::array<bool, numNotes> isHeld {};
    for (const auto note : heldNotes)
        if (note >= 0 && note < numNotes)
            isHeld[(size_t) note] = true;

    int numKeys = 0;
    int lowest = -1;
    int highest = -1;
    PitchClassSet held = 0;

    for (int note = 0; note < numNotes; ++note)
    {
        if (! isHeld[(size_t) note])
            continue;

        ++numKeys;
        if (lowest < 0)
            lowest = note;
        highest = note;
        held |= bitOf (note % octave);
    }

    if (numKeys == 0)
        return {};

    if (chordMode == chordModeEasy)
    {
        const auto root = highest % octave;
        const auto type = numKeys == 1   ? easyOneKeyType
                          : numKeys == 2 ? easyTwoKeysType
                          : numKeys == 3 ? easyThreeKeysType
                                         : easyManyKeysType;
        return { root, type, root };
    }

    const auto lowestPitchClass = lowest % octave;

    if (countOf (held) == 1)
        return { lowestPitchClass, 0, lowestPitchClass };

    std::array<TypeShape, chordTypeCount> shapes {};
    for (int type = 0; type < chordTypeCount; ++type)
        shapes[(size_t) type] = shapeOf (type);

    int bestScore = noCandidateScore;
    int bestRoot = -1;
    int bestType = 0;

    for (int pass = 0; pass <= maxUnexplainedTones && bestRoot < 0; ++pass)
    {
        for (int root = 0; root < octave; ++root)
        {
            if ((held & bitOf (root)) == 0)
                continue;

            for (int type = 0; type < chordTypeCount; ++type)
            {
                const auto tones = transpose (shapes[(size_t) type].tones, root);
                const auto required = transpose (shapes[(size_t) type].required, root);

                if ((required & ~held) != 0)
                    continue;

                const auto unexplained = countOf (held & ~tones);
                if (unexplained > pass)
                    continue;

                auto score = explainedToneScore * countOf (held & tones)
                             - unexplainedTonePenalty * unexplained
                             - type;
                if ((tones & ~held) != 0)
                    score -= incompletePenalty;
                if (root == lowestPitchClass)
                    score += rootOnLowestKeyBonus;

                // Strictly greater: on a tie the lower root, then the lower type, stays.
                if (score > bestScore)
                {
                    bestScore = score;
                    bestRoot = root;
                    bestType = type;
                }
            }
        }
    }

    if (bestRoot < 0)
        return {};

    return { bestRoot, bestType, chordMode == chordModeFingeredOnBass ? lowestPitchClass : bestRoot };
}

} // namespace QVT
