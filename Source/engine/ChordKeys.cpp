#include "engine/ChordKeys.h"

#include "engine/ChordRecognizer.h"
#include "records/ParamSnapshot.h"
#include "style/ChordType.h"

#include <algorithm>

namespace QVT
{

Chord withBass (const Chord& chord) noexcept
{
    return { chord.root, chord.type, chord.bass < 0 ? chord.root : chord.bass };
}

std::vector<int> chordKeysFor (const Chord& chord, int splitNote)
{
    const auto full = withBass (chord);
    const auto rootAboveBass = (full.root - full.bass + 12) % 12;

    std::vector<int> offsets { 0 };
    for (const auto interval : chordIntervals (full.type))
        offsets.push_back (rootAboveBass + interval);
    std::sort (offsets.begin(), offsets.end());
    offsets.erase (std::unique (offsets.begin(), offsets.end()), offsets.end());

    // The recogniser only looks at pitch classes and the lowest key, so the
    // register is free: keep the voicing just under the split, out of the way
    // of a melody played above it.
    auto lowest = full.bass;
    while (lowest + 12 + offsets.back() < splitNote)
        lowest += 12;

    std::vector<int> keys;
    for (const auto offset : offsets)
        keys.push_back (lowest + offset);
    return keys;
}

Chord chordHeardIn (const std::vector<int>& keys)
{
    return ChordRecognizer::recognize (keys, chordModeFingeredOnBass);
}

} // namespace QVT
