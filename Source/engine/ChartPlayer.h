#pragma once

#include "engine/ChartPlanner.h"

#include <array>
#include <cstdint>
#include <vector>

namespace QVT
{

/** A chart prepared for the audio thread: the plan's events split by how
    they are timed, each part in time order, so that the player can merge
    them at any pace without sorting. Built and freed on the message thread. */
struct ChartSong
{
    explicit ChartSong (ChartPlan planToPlay);
    ChartSong() = default;

    bool isEmpty() const noexcept { return plan.numBars == 0; }

    ChartPlan plan;
    std::array<std::vector<ChartEvent>, 3> streams; // by ChartEvent::Timing
};

/** Plays a chart's events in real time, as a player at the panel would:
    the audio thread asks for the events due in each block, in order. Never
    allocates. A change of pace while it plays re-times what is still to
    come from the current beat on. */
class ChartPlayer
{
public:
    /** Stops, and plays this song from the next start (null: no song). */
    void setSong (const ChartSong* songToPlay) noexcept;
    bool hasSong() const noexcept { return song != nullptr && ! song->isEmpty(); }

    /** The song's first keys go down at the start of the next block. */
    void start() noexcept;
    void stop() noexcept;
    bool isPlaying() const noexcept { return playing; }

    /** Opens a block of numSamples at this pace. */
    void beginBlock (int numSamples, double samplesPerBeat, double sampleRate) noexcept;

    /** The next event due in the open block and its offset in it, or null. */
    const ChartEvent* peek (int& offset) const noexcept;
    /** Passes the event peek gave; a key event updates the keys held. */
    void pop() noexcept;

    /** Closes the block; the song stops by itself after its last event. */
    void endBlock() noexcept;

    /** Keys the song holds down now (chords and melody). */
    bool isKeyHeld (int note) const noexcept { return note >= 0 && note < 128 && heldKeys[(size_t) note]; }

    /** The chart's bar being played, from 1, and the chord to come after
        it (none after the last one). Zero while stopped or in the lead. */
    int currentBar() const noexcept;
    int getSongBars() const noexcept { return song != nullptr ? song->plan.numBars : 0; }
    Chord nextChord() const noexcept;

private:
    int64_t sampleOf (const ChartEvent& event) const noexcept;
    double beatAt (int64_t sample) const noexcept;

    const ChartSong* song = nullptr;
    bool playing = false;
    std::array<size_t, 3> next {};
    std::array<bool, 128> heldKeys {};

    int64_t elapsed = 0;       // samples of the song before the open block
    int blockSamples = 0;
    double samplesPerBeat = 0.0;
    int64_t leadSamples = 0;
    int64_t baseSample = 0;    // the pace last changed here, at baseBeat
    double baseBeat = 0.0;
};

} // namespace QVT
