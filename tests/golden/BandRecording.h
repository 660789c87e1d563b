#pragma once

#include "engine/PerformanceEvent.h"

#include <optional>
#include <string>
#include <vector>

namespace QVT::Testing
{

/** What the band played for a chord chart, from the performance log of a
    fresh processor: the chart's settings applied as the renderer applies
    them (a rhythm brings its own tempo; the chord mode reads slash chords),
    played at 48 kHz in 512-sample blocks. */
struct BandRecording
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSamples = 512;

    std::vector<PerformanceEvent> events;
    int64_t leadInSamples = 0;
    int64_t totalSamples = 0;
    uint64_t droppedEvents = 0;
    std::string problem; // empty when the chart played
};

BandRecording recordChart (const std::string& chartText);

/** Which events a golden listing shows. */
struct ListingFilter
{
    bool drums = true, bass = true, chords = true, solo = true;
    bool sections = true; // section and chord changes
};

/** One line per event, in the order they happened, times in bars, steps and
    samples from the first bar line; notes with the length until they end. */
std::vector<std::string> listPerformance (const std::vector<PerformanceEvent>& events, const ListingFilter& filter = {});

} // namespace QVT::Testing
