#pragma once

#include "RenderPlan.h"
#include "sound/StemTap.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <vector>

namespace QVT
{
class QuorviToneProcessor;
}

namespace QVT::Render
{

/** Sees each processBlock call of a render: to time it, count what it
    allocates, look at what the engine played, or show progress. Runs on the
    rendering thread, around the call, never inside it. */
struct BlockObserver
{
    virtual ~BlockObserver() = default;
    virtual void blockStarting (int64_t /*firstSample*/, int /*numSamples*/) {}
    virtual void blockFinished (int64_t /*firstSample*/, int /*numSamples*/) {}
};

/** Drives a processor through a plan the way an audio device would: one
    prepareToPlay, then processBlock after processBlock, with the planned
    MIDI in each block and the planned commands posted between blocks.
    Blocks are the chosen size except where a command is due: the block ends
    there, so the command takes effect at its sample. */
class OfflineRenderer
{
public:
    struct Summary
    {
        int64_t samplesWritten = 0;
        float peak = 0.0f;           // largest magnitude written, 1 is full scale
        double cpuSeconds = 0.0;     // this thread's CPU time for the whole loop
        double wallSeconds = 0.0;
        std::vector<double> blockSeconds; // the rendering thread's CPU time in each processBlock, when asked for
        std::vector<double> blockWallSeconds; // and the wall clock's
        std::vector<int> blockSizes;
        bool writeFailed = false;    // the writer refused a block: the render stopped there
        int stoppedBySignal = 0;     // the signal that stopped the render early, or 0
    };

    OfflineRenderer (QuorviToneProcessor& processorToDrive, double sampleRate, int blockSamples);

    /** Each part apart, written block by block beside the mix: the tap the
        processor fills and a writer for each of its stems. */
    struct Stems
    {
        StemTap* tap = nullptr;
        std::array<juce::AudioFormatWriter*, StemTap::numStems> writers {};
    };

    void setStems (Stems toWrite) noexcept { stems = toWrite; }

    void addObserver (BlockObserver& observer) { observers.push_back (&observer); }
    void setTimesBlocks (bool shouldTime) noexcept { timesBlocks = shouldTime; }

    /** A signal number stored here by a handler stops the render after the block under way. */
    void setStopRequest (const std::atomic<int>* request) noexcept { stopRequest = request; }

    /** Calls prepareToPlay, renders the plan and writes the kept part to
        the writer (none: the audio is only measured). */
    Summary render (const RenderPlan& plan, juce::AudioFormatWriter* writer);

private:
    bool writeStems (int first, int numSamples);

    QuorviToneProcessor& processor;
    double sampleRate;
    int blockSamples;
    bool timesBlocks = false;
    const std::atomic<int>* stopRequest = nullptr;
    std::vector<BlockObserver*> observers;
    Stems stems;
};

} // namespace QVT::Render
