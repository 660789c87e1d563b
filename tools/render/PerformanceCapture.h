#pragma once

#include "OfflineRenderer.h"
#include "engine/PerformanceLog.h"

#include <cstdint>
#include <vector>

namespace QVT::Render
{

/** Keeps everything the band played during a render, taken from the
    processor's performance log after each block, so the ring never fills. */
class PerformanceCapture : public BlockObserver
{
public:
    explicit PerformanceCapture (PerformanceLog::Reader& logToRead) noexcept : log (logToRead) {}

    void blockFinished (int64_t firstSample, int numSamples) override;

    const std::vector<PerformanceEvent>& getEvents() const noexcept { return events; }
    /** Events the ring had to drop during the render. */
    uint64_t getDroppedCount() const noexcept { return log.getDroppedCount() - droppedBefore; }

private:
    PerformanceLog::Reader& log;
    uint64_t droppedBefore = log.getDroppedCount();
    std::vector<PerformanceEvent> events;
};

} // namespace QVT::Render
