/*
 * Turns the play head's optional answers into one HostPosition per block. A fresh answer is
 * converted whole; when the play head gives none while playing, the last position moves on by the
 * length of the previous block. That needs one read per block, in order, because the position and
 * block length are kept between calls.
 */
#include "processor/HostPositionReader.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    static constexpr double secondsPerMinute = 60.0;
    static constexpr int largestTimeSignatureNumber = 64;

    // A host that names no tempo plays at the band's.
    double quartersPerSecond (const HostPosition& host, double bandTempo) noexcept
    {
        return (host.bpm > 0.0 ? host.bpm : bandTempo) / secondsPerMinute;
    }
}

HostPosition HostPositionReader::fromPositionInfo (const juce::AudioPlayHead::PositionInfo& info, double sampleRate, double bandTempo) noexcept
{
    HostPosition host;
    host.isPlaying = info.getIsPlaying();

    if (const auto bpm = info.getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        host.bpm = *bpm;

    if (const auto ppq = info.getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
    {
        host.hasPosition = true;
        host.ppq = *ppq;

        // A bar start later than the position itself is refused, and the field keeps its default.
        if (const auto barStart = info.getPpqPositionOfLastBarStart(); barStart.hasValue() && std::isfinite (*barStart) && *barStart <= *ppq)
            host.barStartPpq = *barStart;
    }
    else if (const auto samples = info.getTimeInSamples(); samples.hasValue() && sampleRate > 0.0)
    {
        // Counted from the host's sample 0 at one tempo, as a host that
        // keeps only a clock of samples plays.
        host.hasPosition = true;
        // Needs the tempo read above: 96000 samples at 48000 Hz and 120 bpm are 2 s, so 4
        // quarters.
        host.ppq = (double) *samples / sampleRate * quartersPerSecond (host, bandTempo);
    }

    if (const auto signature = info.getTimeSignature())
    {
        host.numerator = std::clamp (signature->numerator, 1, largestTimeSignatureNumber);
        host.denominator = std::clamp (signature->denominator, 1, largestTimeSignatureNumber);
    }

    return host;
}

HostPosition HostPositionReader::read (juce::AudioPlayHead* playHead, double sampleRate, double bandTempo, int numSamples)
{
    if (playHead == nullptr)
    {
        last = {};
        return last;
    }

    if (const auto info = playHead->getPosition())
    {
        last = fromPositionInfo (*info, sampleRate, bandTempo);
    }
    else if (last.isPlaying && last.hasPosition)
    {
        // Nothing new from the host: it plays on as it said.
        last.ppq += lastQuartersPerBlock;
    }

    // Kept for the next call, which may get no answer: 480 samples at 48000 Hz and 120 bpm give
    // 0.02 quarters.
    lastQuartersPerBlock = sampleRate > 0.0 ? numSamples / sampleRate * quartersPerSecond (last, bandTempo) : 0.0;
    return last;
}

} // namespace QVT
