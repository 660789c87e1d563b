#include "OfflineRenderer.h"

#include "processor/QuorviToneProcessor.h"

#include <chrono>
#include <ctime>

namespace QVT::Render
{

namespace
{
    // Counts the calling thread alone; work done on other threads does not show up here.
    double threadCpuSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    // The steady clock is not moved by changes to the system time. Its start is arbitrary, so only
    // differences mean anything.
    double wallSeconds() noexcept
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }
}

// A block size below 1 is raised to 1, because with 0 the render loop would never advance.
OfflineRenderer::OfflineRenderer (QuorviToneProcessor& processorToDrive, double rate, int block)
    : processor (processorToDrive), sampleRate (rate), blockSamples (std::max (1, block))
{
}

OfflineRenderer::Summary OfflineRenderer::render (const RenderPlan& plan, juce::AudioFormatWriter* writer)
{
    Summary summary;
    const auto total = plan.totalSamples();
    if (timesBlocks)
    {
        const auto expectedBlocks = (size_t) (total / blockSamples) + plan.events.size() + 2;
        summary.blockSeconds.reserve (expectedBlocks);
        summary.blockWallSeconds.reserve (expectedBlocks);
        summary.blockSizes.reserve (expectedBlocks);
    }

    processor.setStemTap (stems.tap);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSamples);
    processor.prepareToPlay (sampleRate, blockSamples);

    juce::AudioBuffer<float> buffer (2, blockSamples);

    // The kept audio goes to the writer in batches: the writer sets up a
    // conversion buffer on every call, which for 512-sample blocks cost
    // more than the conversion itself.
    static constexpr int batchSamples = 16384;
    juce::AudioBuffer<float> batch (2, std::max (batchSamples, blockSamples));
    int batched = 0;
    const auto writeBatch = [&]
    {
        const auto written = batched == 0 || writer->writeFromAudioSampleBuffer (batch, 0, batched);
        batched = 0;
        return written;
    };

    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    const auto cpuStart = threadCpuSeconds();
    const auto wallStart = wallSeconds();
    size_t next = 0;

    for (int64_t position = 0; position < total;)
    {
        if (stopRequest != nullptr)
            if (const auto signal = stopRequest->load(); signal != 0)
            {
                summary.stoppedBySignal = signal;
                break;
            }

        // A command due inside the block ends the block there: commands act
        // at the start of the next one, as a host applies them.
        auto end = std::min (total, position + blockSamples);
        midi.clear();
        for (; next < plan.events.size() && plan.events[next].sample < end; ++next)
        {
            const auto& event = plan.events[next];
            if (! event.isCommand)
                midi.addEvent (event.message, (int) std::max ((int64_t) 0, event.sample - position));
            else if (event.sample <= position)
                processor.postCommand (event.code, event.arg);
            else
            {
                end = event.sample;
                break;
            }
        }

        const auto n = (int) (end - position);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();

        for (auto* o : observers)
            o->blockStarting (position, n);
        if (stems.tap != nullptr)
            stems.tap->rewind();
        // The thread's own CPU time: a block the scheduler took the core
        // from in the middle is not a slow block. The wall clock beside it
        // shows a block that waited, which the CPU clock cannot.
        const auto blockStart = timesBlocks ? threadCpuSeconds() : 0.0;
        const auto blockWallStart = timesBlocks ? wallSeconds() : 0.0;
        processor.processBlock (buffer, midi);
        if (timesBlocks)
        {
            summary.blockWallSeconds.push_back (wallSeconds() - blockWallStart);
            summary.blockSeconds.push_back (threadCpuSeconds() - blockStart);
            summary.blockSizes.push_back (n);
        }
        for (auto* o : observers)
            o->blockFinished (position, n);

        const auto skip = (int) std::clamp (plan.leadInSamples - position, (int64_t) 0, (int64_t) n);
        if (skip < n)
        {
            for (int channel = 0; channel < 2; ++channel)
                summary.peak = std::max (summary.peak, buffer.getMagnitude (channel, skip, n - skip));
            if (writer != nullptr)
            {
                if (batched + (n - skip) > batch.getNumSamples() && ! writeBatch())
                {
                    summary.writeFailed = true;
                    break;
                }

                for (int channel = 0; channel < 2; ++channel)
                    batch.copyFrom (channel, batched, buffer, channel, skip, n - skip);
                batched += n - skip;
            }
            if (stems.tap != nullptr && ! writeStems (skip, n - skip))
            {
                summary.writeFailed = true;
                break;
            }
            summary.samplesWritten += n - skip;
        }
        position = end;
    }

    if (writer != nullptr && ! summary.writeFailed && summary.stoppedBySignal == 0 && ! writeBatch())
        summary.writeFailed = true;

    // The tap belongs to the caller and may go before the processor does.
    processor.setStemTap (nullptr);
    summary.cpuSeconds = threadCpuSeconds() - cpuStart;
    summary.wallSeconds = wallSeconds() - wallStart;
    return summary;
}

bool OfflineRenderer::writeStems (int first, int numSamples)
{
    // A block the tap did not fill whole would leave a stem shorter than the mix.
    if (stems.tap->getNumSamples() < first + numSamples)
        return false;

    for (size_t s = 0; s < StemTap::numStems; ++s)
    {
        const auto stem = (StemTap::Stem) s;
        const float* channels[] { stems.tap->left (stem) + first, stems.tap->right (stem) + first };
        // A stem without a writer is passed over, so a caller can ask for some of the parts only.
        if (stems.writers[s] != nullptr && ! stems.writers[s]->writeFromFloatArrays (channels, 2, numSamples))
            return false;
    }
    return true;
}

} // namespace QVT::Render
