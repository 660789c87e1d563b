#pragma once

#include "records/HostPosition.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace QVT
{

/** Reads the host's play head once a block into the engine's record.

    The LV2 wrapper gives a position only in a block in which the host sent
    one, and an LV2 host sends one when its transport changes, not every
    block; a host may also give its time in samples and no position in
    quarter notes. So the last position a playing host gave carries on by
    the length of each block until it gives another, and a time in samples
    becomes quarter notes at the host's tempo (or the band's, when the host
    names none). Audio thread only; allocates nothing. */
class HostPositionReader
{
public:
    HostPosition read (juce::AudioPlayHead* playHead, double sampleRate, double bandTempo, int numSamples);

    /** Forgets the host's last word, as a new run of blocks begins. */
    void reset() noexcept { last = {}; }

    static HostPosition fromPositionInfo (const juce::AudioPlayHead::PositionInfo& info, double sampleRate, double bandTempo) noexcept;

private:
    HostPosition last;
    double lastQuartersPerBlock = 0.0;
};

} // namespace QVT
