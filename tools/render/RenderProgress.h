#pragma once

#include "OfflineRenderer.h"

#include <chrono>
#include <ostream>
#include <string>

namespace QVT::Render
{

/** The progress of a render on a terminal: bars done of all, the audio time
    and an estimate of the time left, redrawn in place on one line and wiped
    when the render ends. Only for a stream that is a terminal: in a log or
    a pipe the carriage returns would be clutter. */
class RenderProgress : public BlockObserver
{
public:
    struct Song
    {
        int64_t leadInSamples = 0;  // rendered but not written
        int64_t outputSamples = 0;  // written
        double barSamples = 1.0;
        double sampleRate = 48000.0;
    };

    RenderProgress (std::ostream& terminal, Song song);
    ~RenderProgress() override;

    void blockFinished (int64_t firstSample, int numSamples) override;

    /** The line shown after writtenSamples of the song, elapsedSeconds into
        the render: "12 of 64 bars, 0:22.5 of 2:00.0, about 0:04 left". */
    static std::string describe (const Song& song, int64_t writtenSamples, double elapsedSeconds);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto redrawInterval = std::chrono::milliseconds (100);

    std::ostream& stream;
    Song song;
    Clock::time_point started = Clock::now();
    Clock::time_point lastDrawn {};
    bool isShown = false;
};

} // namespace QVT::Render
