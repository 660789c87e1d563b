#pragma once

#include "sound/DelayLine.h"
#include "sound/OscillatorMath.h"

#include <cstddef>
#include <cstdint>

namespace QVT::ModulatedTap
{

/** Where the reads of a run start, asked before the run is written: the
    write index that follows its first sample, so that a delay of 1 reads
    that sample. Lines of the same size written in step share it. */
inline int32_t firstReadIndex (const DelayLine& line) noexcept
{
    const auto next = line.getWriteIndex() + 1;
    return next == line.getSize() ? 0 : next;
}

/** Reads one tap of a line at a moving delay over a run of numSamples just
    written, four samples at a time: delaysAt (i) gives the delays of
    samples i to i + 3. Every sample is read once the whole run is in the
    line, so the caller keeps a run short enough that none of its writes
    wraps round onto a slot its longest delay still reads.

    taps needs room for numSamples rounded up to four: up to three lanes
    past the end are read at whatever delays delaysAt gives there (the
    reads stay inside the line) and are left for the caller to ignore. */
template <typename DelaysAt>
inline void readRun (const float* slots, int32_t size, int32_t firstRead, size_t numSamples,
                     const DelaysAt& delaysAt, float* taps) noexcept
{
    auto writeIndex = firstRead;

    for (size_t i = 0; i < numSamples; i += 4)
    {
        const auto delays = delaysAt (i);
        const auto reads = DelayLine::readFour (slots, size, DelayLine::fourWriteIndexes (writeIndex, size), delays);
        OscillatorMath::store (taps + i, reads);
        writeIndex = writeIndex + 4 >= size ? writeIndex + 4 - size : writeIndex + 4;
    }
}

} // namespace QVT::ModulatedTap
