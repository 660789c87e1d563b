/*
 * Keeps two running counts, events written and events taken; their difference is the fill, and the
 * mask turns either count into a slot.
 */
#include "engine/PerformanceLog.h"

#include <algorithm>

namespace QVT
{

PerformanceLog::PerformanceLog (int capacity)
{
    // A power of two lets the mask replace a remainder: 5 gives 8 slots and mask 7.
    size_t size = 1;
    while (size < (size_t) std::max (1, capacity))
        size *= 2;

    slots.resize (size);
    mask = size - 1;
}

void PerformanceLog::push (const PerformanceEvent& event) noexcept
{
    const auto w = written.load (std::memory_order_relaxed);
    if (w - taken.load (std::memory_order_acquire) >= slots.size())
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    slots[(size_t) (w & mask)] = event;
    written.store (w + 1, std::memory_order_release);
}

int PerformanceLog::read (PerformanceEvent* destination, int maxEvents) noexcept
{
    const auto r = taken.load (std::memory_order_relaxed);
    const auto available = written.load (std::memory_order_acquire) - r;
    const auto count = maxEvents > 0 ? std::min (available, (uint64_t) maxEvents) : uint64_t { 0 };

    for (uint64_t i = 0; i < count; ++i)
        destination[i] = slots[(size_t) ((r + i) & mask)];

    // As in push, the count moves only after the copying; sooner, and the other thread could touch
    // a slot still in use.
    taken.store (r + count, std::memory_order_release);
    return (int) count;
}

} // namespace QVT
