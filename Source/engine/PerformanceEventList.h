#pragma once

#include "engine/PerformanceEvent.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace QVT
{

/** The events of one block, for a reader on the audio thread itself (the
    MIDI output), beside the log that another thread reads: the audio thread
    fills it while rendering and empties it before the next block.

    Its room is sized by prepare and never grows. The last quarter is kept
    for note ends, so that a crowded block loses starts rather than leaving
    a note without its end; what finds no room is dropped and counted. */
class PerformanceEventList
{
public:
    /** Allocates: outside the audio callback, or in prepareToPlay. */
    void prepare (int capacity)
    {
        events.clear();
        events.reserve ((size_t) std::max (4, capacity));
    }

    void push (const PerformanceEvent& event) noexcept
    {
        const auto room = events.capacity();
        const auto limit = event.type == PerformanceEvent::Type::noteEnd ? room : room - room / 4;
        if (events.size() >= limit)
        {
            ++dropped;
            return;
        }
        events.push_back (event);
    }

    void clear() noexcept { events.clear(); }

    auto begin() const noexcept { return events.begin(); }
    auto end() const noexcept { return events.end(); }
    size_t size() const noexcept { return events.size(); }

    /** Events that found no room since construction. */
    uint64_t getDroppedCount() const noexcept { return dropped; }

private:
    std::vector<PerformanceEvent> events;
    uint64_t dropped = 0;
};

} // namespace QVT
