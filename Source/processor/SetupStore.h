#pragma once

#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace QVT
{

/** The eight set-ups a player recalls with one press: each keeps the plain
    value of every parameter that shapes the sound and the arrangement.

    The switches that say how the instrument sits in its host or set-up of
    devices ("Follow host", "Control channel", "Internal sound", "Level
    match") are no part of a set-up: recalling one must not cut the
    instrument off from its host, its controller or its own sound.

    The message thread stores; any thread reads, the audio thread among
    them, without a lock: each slot is a row of atomics behind a sequence
    count that is odd while the row is being written, and a read that meets
    a write gives up rather than wait. */
class SetupStore
{
public:
    static constexpr int numSlots = 8;

    /** Plain values by ParamIndex; NaN where the set-up leaves the parameter as it is. */
    using Values = std::array<float, numParameters>;
    using Slots = std::array<std::optional<Values>, numSlots>;

    SetupStore() = default;

    /** Whether a set-up keeps this parameter. */
    static bool keeps (ParamIndex index) noexcept;

    // Message thread.
    void store (int slot, const Values& values) noexcept;
    void clear (int slot) noexcept;
    Slots getAll() const noexcept;
    void setAll (const Slots& slots) noexcept;

    // Any thread.
    bool isStored (int slot) const noexcept;
    /** The slot's values; false, with values untouched, when it is empty
        or being written at this moment. */
    bool read (int slot, Values& values) const noexcept;

private:
    struct Slot
    {
        std::atomic<uint32_t> sequence { 0 };  // odd while the message thread writes
        std::atomic<bool> isStored { false };
        std::array<std::atomic<float>, numParameters> values {};
    };

    static bool isSlot (int slot) noexcept { return slot >= 0 && slot < numSlots; }

    std::array<Slot, numSlots> slots;
};

} // namespace QVT
