#pragma once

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

    void write (float sample) noexcept
    {
        buffer[writeIndex] = sample;

        if (++writeIndex == buffer.size())
            writeIndex = 0;
    }

    /** A delay outside the buffer (or not a number) reads slot 0 rather than
        past the end. */
    float read (double delaySamples) const noexcept
    {
        const auto size = (double) buffer.size();
        auto position = (double) writeIndex - delaySamples;

        if (position < 0.0)
            position += size;
        else if (position >= size)
            position -= size;

        // Also catches NaN: every comparison with it fails.
        if (! (position >= 0.0 && position < size))
            position = 0.0;

        const auto index = (size_t) position;
        const auto next = index + 1 < buffer.size() ? index + 1 : size_t { 0 };
        const auto fraction = (float) (position - (double) index);

        return buffer[index] + (buffer[next] - buffer[index]) * fraction;
    }

private:
    std::vector<float> buffer = std::vector<float> (1, 0.0f);
    size_t writeIndex = 0;
};

} // namespace QVT
