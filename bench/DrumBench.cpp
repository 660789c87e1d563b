#include "sound/DrumSynth.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using namespace QVT;

static constexpr double outputRate = 48000.0;
static constexpr int blockSamples = 512;
static constexpr int studioLo = 5; // the highest kit rate, so the longest buffers

const DrumSynth& preparedSynth()
{
    static const DrumSynth synth = []
    {
        RenderedKits::builtIn().render (studioLo);
        DrumSynth prepared;
        prepared.prepare (outputRate);
        return prepared;
    }();

    return synth;
}

/** Every voice busy, as in a dense fill over long cymbals: crashes and rides
    alternate, tuned down so that none runs out within the block. Each
    retrigger chokes the one before over 25 ms, longer than a block, so all
    32 voices sound for the whole block. Setting them up is not timed. */
void DrumBusWith32RingingVoices (benchmark::State& state)
{
    static constexpr float lowestTune = -24.0f;

    auto synth = preparedSynth();
    synth.selectKit (studioLo);
    std::vector<float> left ((size_t) blockSamples), right ((size_t) blockSamples);
    int voicesAfterBlock = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        synth.stopAll();

        for (int i = 0; i < DrumSynth::numVoices; ++i)
            synth.triggerDrum (i % 2 == 0 ? DrumKit::crash : DrumKit::ride, 0.8f, lowestTune);

        state.ResumeTiming();

        synth.render (left.data(), right.data(), blockSamples);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();

        state.PauseTiming();
        voicesAfterBlock = synth.getActiveVoiceCount();
        state.ResumeTiming();
    }

    state.counters["voicesAfterBlock"] = voicesAfterBlock;
    state.counters["audioSecondsPerCpuSecond"] = benchmark::Counter ((double) blockSamples / outputRate,
                                                                     benchmark::Counter::kIsIterationInvariantRate);
}

/** One kit's sixteen instruments from the formulas to the stored buffers:
    what a song's start waits for. */
void RenderOneKit (benchmark::State& state)
{
    const auto& kit = builtInDrumKitAt ((int) state.range (0));

    for (auto _ : state)
    {
        auto samples = renderKit (kit);
        benchmark::DoNotOptimize (samples.buffers[0].data());
    }

    state.SetLabel (std::string (kit.name));
}

} // namespace

BENCHMARK (DrumBusWith32RingingVoices);
BENCHMARK (RenderOneKit)->DenseRange (0, numDrumKits - 1)->Unit (benchmark::kMillisecond);
