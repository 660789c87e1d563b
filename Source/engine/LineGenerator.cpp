/*
 * Turns the symbols of a bass pattern and a chord pattern into notes on two synths, one step at a
 * time. bassStep and chordStep share the symbol lookup and the length rule, then pick pitches from
 * the current chord. A tied note leaves its remaining samples in a hold counter, which
 * chordChanged uses to restart it under a new chord. Strummed notes wait in slots counted down in
 * samples. For each stretch of sound the caller has to run serveStrums, then chunkLimit, then
 * render no more than that many samples, then advance by the same number.
 */
#include "engine/LineGenerator.h"

#include "style/ChordType.h"
#include "style/PatternParser.h"
#include "style/StyleLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QVT
{

namespace
{
    // The share of the written length that sounds, so that a note ends a little before the step
    // after it.
    constexpr double tiedFraction = 0.98;
    constexpr double detachedFraction = 0.85;
    constexpr double strumSecondsPerString = 0.012;

    constexpr float bassOnBeatVelocity = 0.92f;
    constexpr float bassOffBeatVelocity = 0.8f;
    constexpr float bassFollowVelocity = 0.8f;
    constexpr float chordAccentVelocity = 1.0f;
    constexpr float chordOnBeatVelocity = 0.82f;
    constexpr float chordOffBeatVelocity = 0.74f;
    constexpr float chordFollowVelocity = 0.74f;
    constexpr float strumVelocityScale = 0.95f;

    // The bass register: the root of the reference octave lies in 31..42,
    // and every bass note is folded into 28..55.
    constexpr int bassReference = 36;
    // The range spans more than an octave, so folding by twelves cannot jump over it and loop
    // forever.
    constexpr int lowestBass = 28;
    constexpr int highestBass = 55;

    // The voice-leading search: bottom notes and the ceiling of a voicing.
    constexpr int lowestBottom = 48;
    constexpr int highestBottom = 72;
    constexpr int highestTop = 82;

    bool isOnBeat (int index, int stepsPerBar) noexcept
    {
        // Counted within the bar, four steps to a beat: with 16 steps per bar, index 20 is step 4
        // of its bar and on the beat.
        return (index % std::max (1, stepsPerBar)) % 4 == 0;
    }

    int foldIntoBassRange (int note) noexcept
    {
        while (note > highestBass)
            note -= 12;
        while (note < lowestBass)
            note += 12;
        return note;
    }

    int lowerFolded (int pitchClass) noexcept
    {
        // Pitch classes 7 to 11 go below the reference: 7 gives 36 - 5 = 31, while 6 gives 42.
        return pitchClass >= 7 ? pitchClass - 12 : pitchClass;
    }

    int pitchClassAbove (int note, int root) noexcept
    {
        // The remainder of a negative number is negative in C++, hence the second wrap into 0..11.
        return ((note - root) % 12 + 12) % 12;
    }

    /** The lowest note of the pitch class strictly above the note. */
    int lowestAbove (int pitchClass, int note) noexcept
    {
        // Pitch class 4 above note 48 gives 49 + 3 = 52; pitch class 0 above 48 gives 60, never 48
        // itself.
        return note + 1 + pitchClassAbove (pitchClass, note + 1);
    }

    bool isInScale (int pitchClass, int type) noexcept
    {
        const auto scale = chordScale (type);
        return std::find (scale.begin(), scale.end(), pitchClass) != scale.end();
    }

    // A small set of pitch classes relative to the root, in the order built.
    struct PitchClassList
    {
        std::array<int, 12> items {};
        int size = 0;

        bool contains (int pc) const noexcept { return std::find (items.begin(), items.begin() + size, pc) != items.begin() + size; }
        void add (int pc) noexcept
        {
            if (size < (int) items.size() && ! contains (pc))
                items[(size_t) size++] = pc;
        }
        /** Puts the last member in place of the first `pc` and shrinks. */
        void replaceWithLast (int pc) noexcept
        {
            const auto* end = items.begin() + size;
            if (auto* found = std::find (items.begin(), items.begin() + size, pc); found != end)
                *found = items[(size_t) size - 1];
            // The size falls even when `pc` is absent; the last member is then the one dropped.
            // The list must not be empty.
            --size;
        }
    };
}

void LineGenerator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Holds and strum delays are counted in samples of the old rate, so they cannot be carried
    // over.
    releaseAll();
}

double LineGenerator::stepSamples() const noexcept
{
    // A straight sixteenth: swing moves the steps, not the lengths.
    return sampleRate * 60.0 / tempo / 4.0;
}

// Gives 0 when no note starts here: an empty line, no chord, a tie or a rest. The index is set in
// either case, and callers reuse it for the length and the accent.
char LineGenerator::symbolAt (const LinePattern& line, int barCounter, int step, int stepsPerBar, const Chord& chord, int& index) noexcept
{
    index = patternStepIndex (line.length() / std::max (1, stepsPerBar), stepsPerBar, barCounter, step);
    if (line.isEmpty() || index >= line.length() || chord.isNone())
        return 0;

    const auto symbol = line.steps[(size_t) index];
    return symbol == '-' || symbol == '.' ? 0 : symbol;
}

LineGenerator::NoteLength LineGenerator::noteLength (const LinePattern& line, int index, int defaultSteps) const noexcept
{
    const auto& steps = line.steps;
    const auto length = line.length();
    const auto s = stepSamples();

    // Ties directly after the note extend it. At 6000 samples a step, three ties give 4 * 6000 *
    // 0.98 = 23520 samples.
    int ties = 0;
    while (index + 1 + ties < length && steps[(size_t) (index + 1 + ties)] == '-')
        ++ties;

    if (ties > 0)
        return { (int32_t) ((ties + 1) * s * tiedFraction), true };

    // Without ties, the note lasts until the next symbol that is not a rest, but no longer than
    // the default. With a default of 4 and one rest, that is 2 steps.
    int rests = 0;
    while (index + 1 + rests < length && steps[(size_t) (index + 1 + rests)] == '.')
        ++rests;

    // A note near the end of the line cannot see the next bar's first note,
    // so it rings for the whole default.
    auto span = rests + 1;
    if (span < defaultSteps && index + span >= length)
        span = defaultSteps;

    return { (int32_t) (std::min (defaultSteps, span) * s * detachedFraction), false };
}

int LineGenerator::bassNote (char symbol, const Chord& chord) const noexcept
{
    const auto root = chord.root;
    const auto foldedRoot = lowerFolded (root);
    int note = foldedRoot + bassReference;

    switch (symbol)
    {
        // A slash chord's bass note wins over the root here; the other symbols count from the
        // root.
        case 'R':
        case 'B':
            note = lowerFolded (chord.bass >= 0 ? chord.bass : root) + bassReference;
            break;

        // A semitone below the root, leading into it.
        case 'a':
            note = foldedRoot + bassReference - 1;
            break;

        case 'l':
            // The fifth below the root: 36 - 12 + 7 = 31 on C with a perfect fifth.
            note = foldedRoot + bassReference - 12 + toneInterval (chord.type, '5');
            break;

        case 'u':
        case 'd':
        {
            // With no earlier bass note to move from, the root is played.
            if (lastBassNote < 0)
                break;

            // A passing note: the nearest scale tone in the direction of travel.
            const int direction = symbol == 'u' ? 1 : -1;
            // Stays on the last note if none of the next three semitones is in the scale.
            note = lastBassNote;
            for (int distance = 1; distance <= 3; ++distance)
            {
                const auto candidate = lastBassNote + direction * distance;
                if (isInScale (pitchClassAbove (candidate, root), chord.type))
                {
                    note = candidate;
                    break;
                }
            }
            break;
        }

        default:
            note = foldedRoot + bassReference + toneInterval (chord.type, symbol);
            break;
    }

    // A passing note may leave the register at either end: 57 comes back as 45.
    return foldIntoBassRange (note);
}

void LineGenerator::buildVoicing (int voicingKind, const Chord& chord) noexcept
{
    const auto root = chord.root;

    if (voicingKind == voicingPower)
    {
        // The bottom lands in 50..61. This branch leaves voicingMean alone, so the next searched
        // voicing still leads from the last searched one.
        auto bottom = root + 48;
        if (bottom < 50)
            bottom += 12;
        voicingNotes[0] = bottom;
        voicingNotes[1] = bottom + 7;
        voicingNotes[2] = bottom + 12;
        voicingCount = 3;
        return;
    }

    PitchClassList classes;
    if (voicingKind == voicingShell)
    {
        classes.add (0);
        if (const auto third = toneInterval (chord.type, '3') % 12; third != 0)
            classes.add (third);
        // An interval of 12 is read as no seventh, and the fifth takes its place.
        const auto seventh = toneInterval (chord.type, '7');
        classes.add ((seventh == 12 ? toneInterval (chord.type, '5') : seventh) % 12);
    }
    else
    {
        for (const auto interval : chordIntervals (chord.type))
            if (classes.size < maxVoicingNotes)
                classes.add (interval % 12);

        // Four notes at most for the full voicing, three for the top: the
        // fifth goes first, and in the top voicing the root before it.
        if (voicingKind == voicingFull && classes.size > 4)
            classes.replaceWithLast (7);

        if (voicingKind == voicingTop3)
        {
            // From 0 4 7 10 the root goes, leaving 10 4 7. With a fifth member the second step
            // removes the 7 as well.
            if (classes.size > 3)
                classes.replaceWithLast (0);
            if (classes.size > 3)
                classes.replaceWithLast (7);
        }
    }

    const auto n = classes.size;
    // Ascending order makes each rotation below a close-position inversion.
    std::sort (classes.items.begin(), classes.items.begin() + n);

    // Pulls the voicing towards a mean of 62, where the formula returns its own input. After a
    // mean of 72 the target is 69, so the chords drift back instead of climbing away.
    const auto target = 0.7 * (double) voicingMean + 18.6;
    double bestScore = 1.0e9;
    double bestMean = 0.0;
    std::array<int32_t, maxVoicingNotes> candidate {};
    std::array<int32_t, maxVoicingNotes> best {};
    bool found = false;

    for (int rotation = 0; rotation < n; ++rotation)
    {
        for (const int base : { 36, 48, 60 })
        {
            const auto bottom = (root + classes.items[(size_t) rotation]) % 12 + base;
            if (bottom < lowestBottom || bottom > highestBottom)
                continue;

            candidate[0] = bottom;
            int sum = bottom;
            // Stacks each class on the nearest note above the previous one: classes 0 4 7 on root
            // C, rotation 1 from 48, give 52 55 60.
            for (int k = 1; k < n; ++k)
            {
                const auto pc = (root + classes.items[(size_t) ((rotation + k) % n)]) % 12;
                const auto previous = candidate[(size_t) k - 1];
                candidate[(size_t) k] = lowestAbove (pc, previous);
                sum += candidate[(size_t) k];
            }

            if (candidate[(size_t) n - 1] > highestTop)
                continue;

            const auto mean = (double) sum / n;
            const auto score = std::abs (mean - target);
            // On a tie the earlier rotation, then the lower base, stays.
            if (score < bestScore)
            {
                bestScore = score;
                bestMean = mean;
                best = candidate;
                found = true;
            }
        }
    }

    if (! found)
    {
        // Nothing fits under the ceiling: a count of 0 keeps the callers silent, and the mean
        // stays for the next search.
        voicingCount = 0;
        return;
    }

    voicingNotes = best;
    voicingCount = n;
    voicingMean = (float) bestMean;
}

void LineGenerator::bassStep (const LinePattern& line, int barCounter, int step, int stepsPerBar, const Chord& chord)
{
    int index = 0;
    const auto symbol = symbolAt (line, barCounter, step, stepsPerBar, chord, index);
    if (symbol == 0)
        return;

    const auto note = bassNote (symbol, chord);
    const auto length = noteLength (line, index, bassDefaultSteps);
    const auto velocity = isOnBeat (index, stepsPerBar) ? bassOnBeatVelocity : bassOffBeatVelocity;

    bassSynth.noteOn (note, velocity, length.samples);
    // The note is where the next 'u' or 'd' starts from; the symbol lets chordChanged work out the
    // same role in a new chord.
    lastBassNote = note;
    lastBassSymbol = symbol;
    // An untied note clears the hold, so a chord change lets it finish at its old pitch.
    bassHold = length.tied ? length.samples : 0;
}

void LineGenerator::startVoicing (float velocity, int32_t length)
{
    for (int k = 0; k < voicingCount; ++k)
        chordSynth.noteOn (voicingNotes[(size_t) k], velocity, length);
}

void LineGenerator::chordStep (const LinePattern& line, int barCounter, int step, int stepsPerBar, const Chord& chord, int voicingKind)
{
    int index = 0;
    const auto symbol = symbolAt (line, barCounter, step, stepsPerBar, chord, index);
    if (symbol == 0)
        return;

    buildVoicing (voicingKind, chord);
    if (voicingCount == 0)
        return;

    const auto length = noteLength (line, index, chordDefaultSteps);
    const auto velocity = isOnBeat (index, stepsPerBar) ? chordOnBeatVelocity : chordOffBeatVelocity;

    if (symbol == 'X')
    {
        startVoicing (chordAccentVelocity, length.samples);
    }
    else if (symbol >= '1' && symbol <= '5')
    {
        // A single chord tone leaves a sounding tie alone.
        const auto k = (symbol - '1') % voicingCount;
        // Numbers beyond the voicing wrap round: '4' on three notes plays the lowest.
        chordSynth.noteOn (voicingNotes[(size_t) k], velocity, length.samples);
        return;
    }
    else if (symbol == 's')
    {
        chordSynth.noteOn (voicingNotes[0], velocity, length.samples);

        // 576 samples at 48 kHz, so the third string starts 1152 samples after the first.
        const auto perString = (int32_t) (sampleRate * strumSecondsPerString);
        for (int k = 1; k < voicingCount; ++k)
        {
            const auto free = std::find_if (strumSlots.begin(), strumSlots.end(), [] (const StrumSlot& s) { return s.delay < 0; });
            // With all slots taken, the string is left out.
            if (free == strumSlots.end())
                continue;

            // The delay comes off the length so that the strings end together; at least one sample
            // remains.
            const auto delay = k * perString;
            *free = { delay, voicingNotes[(size_t) k], std::max (1, length.samples - delay), velocity * strumVelocityScale };
        }
    }
    else if (symbol == 'h' && voicingCount >= 3)
    {
        // The top two notes. Voicings of fewer than three notes play whole, through the last
        // branch.
        chordSynth.noteOn (voicingNotes[(size_t) voicingCount - 2], velocity, length.samples);
        chordSynth.noteOn (voicingNotes[(size_t) voicingCount - 1], velocity, length.samples);
    }
    else
    {
        startVoicing (velocity, length.samples);
    }

    chordHold = length.tied ? length.samples : 0;
}

// Call when the chord changes between steps. Tied notes still sounding are restarted for the rest
// of their hold; other notes ring out unchanged.
void LineGenerator::chordChanged (const Chord& chord, int voicingKind)
{
    if (chord.isNone())
    {
        releaseAll();
        return;
    }

    if (bassHold > 0)
    {
        const auto note = bassNote (lastBassSymbol, chord);
        lastBassNote = note;
        bassSynth.noteOn (note, bassFollowVelocity, bassHold);
    }

    if (chordHold > 0)
    {
        // The old voicing has to stop first, since the new one may share none of its notes.
        chordSynth.releaseAll();
        buildVoicing (voicingKind, chord);
        startVoicing (chordFollowVelocity, chordHold);
    }
}

void LineGenerator::serveStrums()
{
    for (auto& slot : strumSlots)
    {
        // A delay of 0 is due, a positive one still waits and a negative one marks a free slot.
        if (slot.delay != 0)
            continue;

        chordSynth.noteOn (slot.note, slot.velocity, slot.length);
        slot.delay = -1;
    }
}

// Shortens a stretch to end where the next strum note is due: delays of 64 and 640 cut 512 samples
// to 64. Slots already at 0 are passed over, so serve them first.
int LineGenerator::chunkLimit (int remaining) const noexcept
{
    for (const auto& slot : strumSlots)
        if (slot.delay > 0)
            remaining = std::min (remaining, (int) slot.delay);
    return remaining;
}

void LineGenerator::advance (int samples) noexcept
{
    // Stops at 0, because a negative delay would turn a waiting note into a free slot and lose it.
    for (auto& slot : strumSlots)
        if (slot.delay > 0)
            slot.delay = std::max (0, slot.delay - samples);

    bassHold = std::max (0, bassHold - samples);
    chordHold = std::max (0, chordHold - samples);
}

// Queued strum notes go too, or they would sound after the release. lastBassNote and voicingMean
// are kept, so the lines resume near where they left off.
void LineGenerator::releaseAll()
{
    bassSynth.releaseAll();
    chordSynth.releaseAll();
    bassHold = 0;
    chordHold = 0;
    for (auto& slot : strumSlots)
        slot = {};
}

} // namespace QVT
