/*
 * Plays a planned chart block by block by merging three streams of events, one for each way of
 * timing. Each block runs beginBlock, then peek and pop until peek gives null, then endBlock,
 * which moves the song's clock on. Beats become samples only when an event is looked at, so a
 * change of pace just moves the base point.
 */
#include "engine/ChartPlayer.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

ChartSong::ChartSong (ChartPlan planToPlay) : plan (std::move (planToPlay))
{
    for (const auto& event : plan.events)
        streams[(size_t) event.timing].push_back (event);

    // Within one timing the sample grows with the beat at every pace; the
    // planner's order breaks ties, as it does between the streams.
    for (auto& stream : streams)
        std::stable_sort (stream.begin(), stream.end(), [] (const auto& a, const auto& b) { return a.beat < b.beat; });
}

void ChartPlayer::setSong (const ChartSong* songToPlay) noexcept
{
    // Stopping first matters because the read positions belong to the old song; start resets them.
    stop();
    song = songToPlay;
}

void ChartPlayer::start() noexcept
{
    if (! hasSong())
        return;

    playing = true;
    next = {};
    heldKeys = {};
    elapsed = 0;
    blockSamples = 0;
    // Zero means the pace is not known yet; the first beginBlock then sets it together with the
    // lead.
    samplesPerBeat = 0.0;
    baseSample = 0;
    baseBeat = 0.0;
}

void ChartPlayer::stop() noexcept
{
    playing = false;
    heldKeys = {};
}

int64_t ChartPlayer::sampleOf (const ChartEvent& event) const noexcept
{
    if (event.timing == ChartEvent::Timing::atStart)
        return 0;

    // Written so that, at one pace throughout, it is the planner's own
    // sample to the last digit.
    ChartEvent rebased = event;
    rebased.beat = event.beat - baseBeat;
    return baseSample + rebased.sampleAt (samplesPerBeat, leadSamples);
}

double ChartPlayer::beatAt (int64_t sample) const noexcept
{
    return samplesPerBeat > 0.0 ? baseBeat + (double) (sample - leadSamples - baseSample) / samplesPerBeat : 0.0;
}

void ChartPlayer::beginBlock (int numSamples, double newSamplesPerBeat, double sampleRate) noexcept
{
    blockSamples = std::max (0, numSamples);
    if (! playing)
        return;

    if (samplesPerBeat <= 0.0)
    {
        samplesPerBeat = newSamplesPerBeat;
        leadSamples = ChartPlanner::chordLeadSamples (sampleRate);
    }
    else if (newSamplesPerBeat != samplesPerBeat && newSamplesPerBeat > 0.0)
    {
        // The beat must be worked out before the base and pace change. At 24000 samples per beat
        // with a lead of 1000, sample 49000 is beat 2 and the base becomes 48000. At a new pace of
        // 12000, beat 3 then falls on sample 61000.
        baseBeat = beatAt (elapsed);
        baseSample = elapsed - leadSamples;
        samplesPerBeat = newSamplesPerBeat;
    }
}

const ChartEvent* ChartPlayer::peek (int& offset) const noexcept
{
    if (! playing)
        return nullptr;

    const ChartEvent* earliest = nullptr;
    int64_t earliestSample = 0;
    for (size_t s = 0; s < song->streams.size(); ++s)
    {
        const auto& stream = song->streams[s];
        if (next[s] >= stream.size())
            continue;
        const auto& event = stream[next[s]];
        const auto sample = sampleOf (event);
        // Only the head of each stream needs comparing, since each stream is already in time
        // order.
        if (earliest == nullptr || sample < earliestSample || (sample == earliestSample && event.order < earliest->order))
        {
            earliest = &event;
            earliestSample = sample;
        }
    }

    if (earliest == nullptr || earliestSample >= elapsed + blockSamples)
        return nullptr;
    // A change of pace can put chord keys that are still waiting before the current sample; they
    // are then played at the start of the block.
    offset = (int) std::max ((int64_t) 0, earliestSample - elapsed);
    return earliest;
}

void ChartPlayer::pop() noexcept
{
    // Looks the event up again rather than remembering it, so it must be called in the same open
    // block as the peek.
    int offset = 0;
    const auto* event = peek (offset);
    if (event == nullptr)
        return;

    const auto s = (size_t) event->timing;
    ++next[s];
    if (event->kind != ChartEvent::Kind::command && event->note >= 0 && event->note < 128)
        heldKeys[(size_t) event->note] = event->kind == ChartEvent::Kind::keyDown;
}

void ChartPlayer::endBlock() noexcept
{
    if (! playing)
        return;

    elapsed += blockSamples;
    blockSamples = 0;
    for (size_t s = 0; s < song->streams.size(); ++s)
        if (next[s] < song->streams[s].size())
            return;
    stop();
}

int ChartPlayer::currentBar() const noexcept
{
    if (! playing || samplesPerBeat <= 0.0 || elapsed < leadSamples)
        return 0;
    const auto bar = (int) std::floor (beatAt (elapsed) / song->plan.beatsPerBar) + 1;
    return std::clamp (bar, 1, song->plan.numBars);
}

Chord ChartPlayer::nextChord() const noexcept
{
    if (! playing)
        return {};
    // During the lead, beat -1 makes the chord on beat 0 count as the next one.
    const auto beat = elapsed < leadSamples ? -1.0 : beatAt (elapsed);
    const auto& changes = song->plan.chordChanges;
    // Finds the first change strictly later than now; the small tolerance keeps a chord that has
    // just begun from being shown as next through rounding.
    const auto after = std::upper_bound (changes.begin(), changes.end(), beat + 1.0e-9,
                                         [] (double b, const ChartChordChange& change) { return b < change.beat; });
    return after != changes.end() ? after->chord : Chord {};
}

} // namespace QVT
