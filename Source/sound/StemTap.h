#pragma once

#include "sound/ReverbFx.h"

#include <array>
#include <vector>

namespace QVT
{

/** The four parts of the mix kept apart, for an offline render that writes
    them as stems. A stem is its part as the mix takes it (coloured, the solo
    with its harmony and echo, at its level) plus its own share of the reverb,
    through a room of its own fed with that share alone, times the master
    volume, and delayed by the limiter's look-ahead as the output is. The room
    is linear and every copy sweeps in step with the mixer's, so the four add
    up, within float rounding, to what the limiter is given; the speaker and
    the limiter work on the sum alone and are in no stem.

    Only a mixer that is handed one fills it, so an instrument without it
    does no more work. Audio thread (or the rendering thread) only. */
class StemTap
{
public:
    // In the mixer's order of its buses.
    enum Stem
    {
        drums,
        bass,
        chords,
        solo,
        numStems
    };

    /** Sizes every buffer and room; latencySamples is the limiter's look-ahead. */
    void prepare (double sampleRate, int maxBlockSamples, int latencySamples);

    /** Silences the rooms and the delay. */
    void reset() noexcept;

    /** Starts a block: the spans captured next fill it from its first sample. */
    void rewind() noexcept { filled = 0; }

    /** The samples captured since the last rewind. */
    int getNumSamples() const noexcept { return filled; }

    const float* left (Stem stem) const noexcept { return stems[(size_t) stem].left.data(); }
    const float* right (Stem stem) const noexcept { return stems[(size_t) stem].right.data(); }

    /** One span of the mixer: each bus, its gain and its reverb share a
        sample, the reverb send a sample and the master gain a sample. */
    struct Span
    {
        std::array<const float*, numStems> left {}, right {}, gains {};
        std::array<float, numStems> reverbShares {};
        const float* reverbSend = nullptr;
        const float* master = nullptr;
        int numSamples = 0;
    };

    void capture (const Span& span) noexcept;

private:
    struct Stereo
    {
        std::vector<float> left, right;
    };

    std::array<ReverbFx, numStems> rooms;
    std::array<Stereo, numStems> stems;
    std::array<Stereo, numStems> delays; // the look-ahead's worth of each stem, a ring
    Stereo send;
    size_t delayIndex = 0;
    int maxBlock = 0;
    int filled = 0;
};

} // namespace QVT
