/*
 * Keeps each part of the mix as its own delayed stereo signal. prepare sizes the buffers and
 * clears the state, so it must come before capture; rewind then starts a block, and successive
 * captures append to it. In capture a part's reverb send runs through that part's room, joins the
 * dry signal, is scaled by the master and passes through a ring into the stem buffer.
 */
#include "sound/StemTap.h"

#include <algorithm>

namespace QVT
{

void StemTap::prepare (double sampleRate, int maxBlockSamples, int latencySamples)
{
    maxBlock = std::max (1, maxBlockSamples);
    // At least one slot, because capture reads the ring straight away and wraps its index modulo
    // this size.
    const auto delaySlots = (size_t) std::max (1, latencySamples);

    for (auto& room : rooms)
        room.prepare (sampleRate);
    for (auto& stem : stems)
    {
        stem.left.assign ((size_t) maxBlock, 0.0f);
        stem.right.assign ((size_t) maxBlock, 0.0f);
    }
    for (auto& delay : delays)
    {
        delay.left.assign (delaySlots, 0.0f);
        delay.right.assign (delaySlots, 0.0f);
    }
    send.left.assign ((size_t) maxBlock, 0.0f);
    send.right.assign ((size_t) maxBlock, 0.0f);

    reset();
}

void StemTap::reset() noexcept
{
    for (auto& room : rooms)
        room.reset();
    for (auto& delay : delays)
    {
        std::fill (delay.left.begin(), delay.left.end(), 0.0f);
        std::fill (delay.right.begin(), delay.right.end(), 0.0f);
    }
    delayIndex = 0;
    filled = 0;
}

void StemTap::capture (const Span& span) noexcept
{
    // The rooms must see every span the mixer's room sees, or their sweeps
    // would drift from its; only the samples past a full block are dropped.
    const auto n = std::clamp (span.numSamples, 0, maxBlock);
    // With maxBlock 512 and filled 500, a span of 20 keeps 12 samples; the other 8 still pass
    // through room and ring.
    const auto kept = std::min (n, maxBlock - filled);
    const auto count = (size_t) n;
    const auto slots = delays[0].left.size();

    for (size_t s = 0; s < numStems; ++s)
    {
        const auto* inLeft = span.left[s];
        const auto* inRight = span.right[s];
        const auto* gain = span.gains[s];
        const auto share = span.reverbShares[s];

        // The same products the mixer forms for its send, one part at a time.
        for (size_t i = 0; i < count; ++i)
        {
            const auto partSend = span.reverbSend[i] * share * gain[i];
            send.left[i] = partSend * inLeft[i];
            send.right[i] = partSend * inRight[i];
        }
        rooms[s].process (send.left.data(), send.right.data(), n);

        auto& delay = delays[s];
        auto* outLeft = stems[s].left.data() + filled;
        auto* outRight = stems[s].right.data() + filled;
        // Every stem walks the ring from the same start, so the shared index moves on once, after
        // the last stem.
        auto index = delayIndex;
        for (size_t i = 0; i < count; ++i)
        {
            const auto left = (gain[i] * inLeft[i] + send.left[i]) * span.master[i];
            const auto right = (gain[i] * inRight[i] + send.right[i]) * span.master[i];
            if ((int) i < kept)
            {
                // Reading before the write below yields the sample stored one full ring earlier,
                // which makes the delay.
                outLeft[i] = delay.left[index];
                outRight[i] = delay.right[index];
            }
            delay.left[index] = left;
            delay.right[index] = right;
            index = index + 1 == slots ? 0 : index + 1;
        }
    }

    delayIndex = (delayIndex + count) % slots;
    filled += kept;
}

} // namespace QVT
