#pragma once

#include "sound/OscillatorMath.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace QVT
{

/** A circular buffer of past samples, read at a fractional delay by linear
    interpolation; the memory behind the chorus, ensemble, echo and reverb.

    A delay of 1 reads the sample written last. The read position is kept in
    double precision because the echo reads up to a quarter of a million
    samples back, where a float could no longer hold the fraction. */
class DelayLine
{
public:
    /** Sizes the buffer (at least one slot) and clears it; the only call that allocates. */
    void prepare (int numSlots)
    {
        buffer.assign ((size_t) std::max (1, numSlots), 0.0f);
        writeIndex = 0;
    }

    void reset() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    int getSize() const noexcept { return (int) buffer.size(); }

    /** The slots, and the one the next write goes to, for reads four at a time with interpolationPoints(). */
    const float* getSlots() const noexcept { return buffer.data(); }
    int32_t getWriteIndex() const noexcept { return (int32_t) writeIndex; }

    void write (float sample) noexcept
    {
        buffer[writeIndex] = sample;

        if (++writeIndex == buffer.size())
            writeIndex = 0;
    }

    /** Writes numSamples in order, as that many calls of write() would. */
    void writeRun (const float* samples, int numSamples) noexcept
    {
        for (size_t i = 0; i < (size_t) numSamples;)
        {
            const auto n = std::min ((size_t) numSamples - i, buffer.size() - writeIndex);
            std::copy (samples + i, samples + i + n, buffer.begin() + (std::ptrdiff_t) writeIndex);
            i += n;
            writeIndex += n;

            if (writeIndex == buffer.size())
                writeIndex = 0;
        }
    }

    /** Where a read at a delay interpolates: from slot index towards slot next by fraction. */
    struct ReadPoint
    {
        size_t index, next;
        float fraction;
    };

    /** A delay outside the buffer (or not a number) reads slot 0 rather than
        past the end. Lines of the same size written in step share their read
        points. */
    ReadPoint readPoint (double delaySamples) const noexcept
    {
        return readPointFrom (writeIndex, delaySamples);
    }

    /** Where readPoint() will look once samplesAhead (0 .. the size) more
        samples have been written. */
    ReadPoint readPointAhead (double delaySamples, int samplesAhead) const noexcept
    {
        auto index = writeIndex + (size_t) samplesAhead;
        index = index >= buffer.size() ? index - buffer.size() : index;
        return readPointFrom (index, delaySamples);
    }

    float read (ReadPoint point) const noexcept
    {
        return buffer[point.index] + (buffer[point.next] - buffer[point.index]) * point.fraction;
    }

    float read (double delaySamples) const noexcept { return read (readPoint (delaySamples)); }

    /** Where read() looks for four delays at once, for lines of size slots:
        it interpolates from slot index towards slot next by fraction. The
        delays are positive and far below 2^23, so truncation splits each
        exactly into a whole part and a fraction, and the slots and the
        fractions come out as the double-precision position gives them.
        writeIndexes are the slots the next writes would go to. */
    static void interpolationPoints (OscillatorMath::Int4 writeIndexes, OscillatorMath::Float4 delays, int32_t size,
                                     OscillatorMath::Int4& index, OscillatorMath::Int4& next,
                                     OscillatorMath::Float4& fraction) noexcept
    {
        using OscillatorMath::Float4;
        using OscillatorMath::Int4;
        const auto whole = __builtin_convertvector (delays, Int4);
        const auto part = delays - __builtin_convertvector (whole, Float4);
        const auto hasPart = part > 0.0f; // all bits set where true, so adding it takes one away
        auto slot = writeIndexes - whole + hasPart;
        slot = slot < 0 ? slot + size : slot;
        slot = slot >= size ? slot - size : slot;
        index = ((slot >= 0) & (slot < size)) ? slot : Int4 {};
        next = index + 1 < size ? index + 1 : Int4 {};
        fraction = hasPart ? 1.0f - part : Float4 {};
    }

    /** Four interpolated reads of the slots of a line of size slots, at
        the delays from the write indexes, as interpolationPoints() finds
        them. Reads of consecutive samples at a slowly moving delay mostly
        land on consecutive slots, which two loads then fetch at once. */
    static OscillatorMath::Float4 readFour (const float* slots, int32_t size, OscillatorMath::Int4 writeIndexes,
                                            OscillatorMath::Float4 delays) noexcept
    {
        using OscillatorMath::Float4;
        using OscillatorMath::Int4;
        Int4 index, next;
        Float4 fraction, here {}, there {};
        interpolationPoints (writeIndexes, delays, size, index, next, fraction);
        const auto first = index[0];
        const auto apart = index - (Int4 { 0, 1, 2, 3 } + first);

        if (((apart[0] | apart[1]) | (apart[2] | apart[3])) == 0 && first + 4 < size)
        {
            here = OscillatorMath::load (slots + first);
            there = OscillatorMath::load (slots + first + 1);
        }
        else
        {
            for (size_t k = 0; k < 4; ++k)
            {
                here[k] = slots[index[k]];
                there[k] = slots[next[k]];
            }
        }

        return here + (there - here) * fraction;
    }

    /** The write indexes of four consecutive samples in a line of size
        slots, from the index of the first (0 <= first < size). */
    static OscillatorMath::Int4 fourWriteIndexes (int32_t first, int32_t size) noexcept
    {
        const auto indexes = OscillatorMath::Int4 { 0, 1, 2, 3 } + first;
        return indexes >= size ? indexes - size : indexes;
    }

private:
    ReadPoint readPointFrom (size_t fromIndex, double delaySamples) const noexcept
    {
        const auto size = (double) buffer.size();
        auto position = (double) fromIndex - delaySamples;

        if (position < 0.0)
            position += size;
        else if (position >= size)
            position -= size;

        // Also catches NaN: every comparison with it fails.
        if (! (position >= 0.0 && position < size))
            position = 0.0;

        const auto index = (size_t) position;
        const auto next = index + 1 < buffer.size() ? index + 1 : size_t { 0 };
        return { index, next, (float) (position - (double) index) };
    }

    std::vector<float> buffer = std::vector<float> (1, 0.0f);
    size_t writeIndex = 0;
};

} // namespace QVT
