#pragma once

#include "engine/PerformanceEvent.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace QVT
{

/** What the band plays, passed from the audio thread to one reader: the
    message thread or an offline tool. A ring of events sized once at
    construction; writing never allocates, locks or waits, and an event
    that finds the ring full is dropped and counted instead. */
class PerformanceLog
{
public:
    static constexpr int defaultCapacity = 8192;

    /** The reader's side: taking events in the order they happened. */
    class Reader
    {
    public:
        explicit Reader (PerformanceLog& logToRead) noexcept : log (logToRead) {}

        /** Moves up to maxEvents of the oldest events into destination;
            returns how many. */
        int read (PerformanceEvent* destination, int maxEvents) noexcept { return log.read (destination, maxEvents); }

        /** Events lost to a full ring since construction. */
        uint64_t getDroppedCount() const noexcept { return log.dropped.load (std::memory_order_relaxed); }

    private:
        PerformanceLog& log;
    };

    /** The capacity is rounded up to a power of two. */
    explicit PerformanceLog (int capacity = defaultCapacity);

    // Audio thread only.
    void push (const PerformanceEvent& event) noexcept;

    Reader& reader() noexcept { return readerFace; }

private:
    int read (PerformanceEvent* destination, int maxEvents) noexcept;

    std::vector<PerformanceEvent> slots;
    uint64_t mask = 0;
    std::atomic<uint64_t> written { 0 }; // written by the audio thread, read by the reader
    std::atomic<uint64_t> taken { 0 };   // written by the reader, read by the audio thread
    std::atomic<uint64_t> dropped { 0 }; // written by the audio thread
    Reader readerFace { *this };
};

} // namespace QVT
