/*
 * Keeps each set-up as a row of atomics that one thread writes and others copy without a lock. A
 * write makes the slot's count odd, fills the row and makes the count even again; a read takes its
 * copy between two looks at the count and hands it over only if both agree. The whole-store calls
 * go slot by slot through the single-slot ones, so a reader can meet new set-ups beside earlier
 * ones.
 */
#include "processor/SetupStore.h"

#include <cmath>
#include <limits>

namespace QVT
{

bool SetupStore::keeps (ParamIndex index) noexcept
{
    switch (index)
    {
        case ParamIndex::levelMatch:
        case ParamIndex::controlChannel:
        case ParamIndex::followHost:
        case ParamIndex::internalSound:
            return false;
        default:
            return (int) index >= 0 && (int) index < numParameters;
    }
}

void SetupStore::store (int slot, const Values& values) noexcept
{
    if (! isSlot (slot))
        return;

    auto& s = slots[(size_t) slot];
    s.sequence.fetch_add (1, std::memory_order_relaxed);
    // The odd count is seen before any of the values that follow it.
    std::atomic_thread_fence (std::memory_order_release);
    // Whatever the caller passes for a parameter outside the set-up, the row gets NaN.
    for (size_t i = 0; i < values.size(); ++i)
        s.values[i].store (keeps ((ParamIndex) i) ? values[i] : std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    s.isStored.store (true, std::memory_order_relaxed);
    // Release puts the row before the even count: with 4 at the start, a reader that sees 6 sees
    // every value.
    s.sequence.fetch_add (1, std::memory_order_release);
}

void SetupStore::clear (int slot) noexcept
{
    if (! isSlot (slot))
        return;

    auto& s = slots[(size_t) slot];
    s.sequence.fetch_add (1, std::memory_order_relaxed);
    // The odd count is seen before any of the values that follow it.
    std::atomic_thread_fence (std::memory_order_release);
    // The old values stay in the row; read looks at this flag before it copies.
    s.isStored.store (false, std::memory_order_relaxed);
    s.sequence.fetch_add (1, std::memory_order_release);
}

bool SetupStore::isStored (int slot) const noexcept
{
    return isSlot (slot) && slots[(size_t) slot].isStored.load (std::memory_order_acquire);
}

bool SetupStore::read (int slot, Values& values) const noexcept
{
    if (! isSlot (slot))
        return false;

    const auto& s = slots[(size_t) slot];
    const auto before = s.sequence.load (std::memory_order_acquire);
    if ((before & 1u) != 0 || ! s.isStored.load (std::memory_order_relaxed))
        return false;

    Values copy {};
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i] = s.values[i].load (std::memory_order_relaxed);

    std::atomic_thread_fence (std::memory_order_acquire);
    // A copy begun at 4 that picked up a newer value finds at least 5 here and is dropped.
    if (s.sequence.load (std::memory_order_relaxed) != before)
        return false;

    values = copy;
    return true;
}

SetupStore::Slots SetupStore::getAll() const noexcept
{
    Slots all;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        Values values {};
        if (read (slot, values))
            all[(size_t) slot] = values;
    }
    return all;
}

void SetupStore::setAll (const Slots& all) noexcept
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        // An empty entry clears its slot, so no earlier set-up survives a load.
        if (const auto& values = all[(size_t) slot])
            store (slot, *values);
        else
            clear (slot);
    }
}

} // namespace QVT
