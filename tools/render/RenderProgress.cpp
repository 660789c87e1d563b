#include "RenderProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace QVT::Render
{

namespace
{
    // Back to the line's start, and everything after the cursor erased, so a
    // shorter line leaves nothing of a longer one behind.
    static constexpr const char* eraseLine = "\r\x1b[K";

    // Before this share of the song is done, the pace is still mostly the
    // start-up's, and an estimate would mislead.
    static constexpr double leastShareForAnEstimate = 0.01;

    std::string clockTime (double seconds, bool withTenths)
    {
        seconds = std::max (0.0, seconds);
        const auto tenths = (int64_t) std::floor (seconds * 10.0);
        const auto whole = withTenths ? tenths / 10 : (int64_t) std::llround (seconds);
        char text[32];
        if (whole >= 3600)
            std::snprintf (text, sizeof (text), "%lld:%02lld:%02lld", (long long) (whole / 3600), (long long) (whole / 60 % 60), (long long) (whole % 60));
        else
            std::snprintf (text, sizeof (text), "%lld:%02lld", (long long) (whole / 60), (long long) (whole % 60));
        std::string result (text);
        if (withTenths)
            result += "." + std::to_string (tenths % 10);
        return result;
    }
}

RenderProgress::RenderProgress (std::ostream& terminal, Song s) : stream (terminal), song (s) {}

RenderProgress::~RenderProgress()
{
    if (isShown)
        stream << eraseLine << std::flush;
}

void RenderProgress::blockFinished (int64_t firstSample, int numSamples)
{
    // The first block draws at once, so even a short render shows where it is.
    const auto now = Clock::now();
    if (isShown && now - lastDrawn < redrawInterval)
        return;

    lastDrawn = now;
    isShown = true;
    const auto written = std::max ((int64_t) 0, firstSample + numSamples - song.leadInSamples);
    stream << eraseLine << describe (song, written, std::chrono::duration<double> (now - started).count()) << std::flush;
}

std::string RenderProgress::describe (const Song& song, int64_t writtenSamples, double elapsedSeconds)
{
    const auto total = std::max ((int64_t) 1, song.outputSamples);
    const auto written = std::clamp (writtenSamples, (int64_t) 0, total);
    const auto barSamples = std::max (1.0, song.barSamples);

    // A tail or a MIDI file may end inside a bar: that bar counts as one.
    const auto allBars = (int64_t) std::ceil ((double) total / barSamples - 1.0e-9);
    const auto barsDone = std::min (allBars, (int64_t) std::floor ((double) written / barSamples + 1.0e-9));

    auto text = std::to_string (barsDone) + " of " + std::to_string (allBars) + " bars, "
              + clockTime ((double) written / song.sampleRate, true) + " of " + clockTime ((double) total / song.sampleRate, true);

    const auto share = (double) written / (double) total;
    if (written == total)
        text += ", done";
    else if (share >= leastShareForAnEstimate && elapsedSeconds > 0.0)
        text += ", about " + clockTime (elapsedSeconds * (1.0 - share) / share, false) + " left";
    return text;
}

} // namespace QVT::Render
