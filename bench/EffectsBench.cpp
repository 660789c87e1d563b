/*
 * Measures the effects and the mixer with Google Benchmark. An effect run prepares one instance,
 * then refills a stereo pair of noise blocks and processes it in place on each iteration, so delay
 * lines and filters carry their state from block to block. The mixer run writes the noise straight
 * into its four input buses and collects a separate stereo output. Both end by turning the
 * iteration count into an audio rate, which has to wait until the loop is over.
 */
#include <benchmark/benchmark.h>

#include "records/ParamSnapshot.h"
#include "sound/ChorusFx.h"
#include "sound/EchoFx.h"
#include "sound/EnsembleFx.h"
#include "sound/LimiterFx.h"
#include "sound/Mixer.h"
#include "sound/NoiseSource.h"
#include "sound/ReverbFx.h"
#include "sound/SpeakerFx.h"

#include <vector>

// Each benchmark reports "audio_s_per_cpu_s": seconds of 48 kHz audio processed
// per second of CPU, in blocks of 512 samples. Each block takes in fresh noise
// so no unit settles into silence; the copy is timed too but costs next to nothing.

namespace
{

using namespace QVT;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct NoiseBlocks
{
    // 16 blocks of 512 make 8192 samples, so the noise repeats after about 171 ms.
    static constexpr size_t numBlocks = 16;

    std::vector<float> source = std::vector<float> (numBlocks * blockSize);
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
    size_t next = 0;

    NoiseBlocks()
    {
        NoiseSource noise;
        for (auto& x : source)
            x = 0.5f * noise.next();
    }

    // Both destinations must have room for blockSize samples. The block index wraps from 15 to 0,
    // so reads stay inside source.
    void fill (float* destinationLeft, float* destinationRight)
    {
        const auto* from = source.data() + next * blockSize;
        next = (next + 1) % numBlocks;

        for (int i = 0; i < blockSize; ++i)
        {
            destinationLeft[i] = from[i];
            // The right channel is the same block backwards, so sample 0 takes from[511]: the
            // sides differ without a second noise buffer.
            destinationRight[i] = from[blockSize - 1 - i];
        }
    }

    void fill() { fill (left.data(), right.data()); }
};

void reportAudioRate (benchmark::State& state)
{
    // kIsRate only divides by the elapsed time, so the total is built here: 1000 iterations give
    // 1000 * 512 / 48000, about 10.7 s of audio.
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                              benchmark::Counter::kIsRate);
}

template <typename Fx, typename Process>
void runEffect (benchmark::State& state, Process&& process)
{
    Fx fx;
    fx.prepare (sampleRate);
    NoiseBlocks blocks;

    for (auto _ : state)
    {
        blocks.fill();
        process (fx, blocks.left.data(), blocks.right.data());
        benchmark::DoNotOptimize (blocks.left.data());
        benchmark::ClobberMemory();
    }

    reportAudioRate (state);
}

template <typename Fx>
void BM_PlainFx (benchmark::State& state)
{
    runEffect<Fx> (state, [] (Fx& fx, float* left, float* right) { fx.process (left, right, blockSize); });
}

void BM_ChorusFx (benchmark::State& state) { BM_PlainFx<ChorusFx> (state); }
void BM_EnsembleFx (benchmark::State& state) { BM_PlainFx<EnsembleFx> (state); }
void BM_ReverbFx (benchmark::State& state) { BM_PlainFx<ReverbFx> (state); }
void BM_SpeakerFx (benchmark::State& state) { BM_PlainFx<SpeakerFx> (state); }
void BM_LimiterFx (benchmark::State& state) { BM_PlainFx<LimiterFx> (state); }

void BM_EchoFx (benchmark::State& state)
{
    // The default synced echo: a dotted eighth at 112 beats per minute, repeats 0.35.
    runEffect<EchoFx> (state, [] (EchoFx& fx, float* left, float* right)
                       { fx.process (left, right, blockSize, 60.0 / 112.0 * 0.75, 0.35f); });
}

void BM_Mixer (benchmark::State& state)
{
    Mixer mixer;
    mixer.prepare (sampleRate, blockSize);
    NoiseBlocks blocks;
    std::vector<float> outLeft (blockSize), outRight (blockSize);

    ParamSnapshot params;
    params.speaker = true;
    params.echo = true;
    params.reverb = 0.5f;

    // Both arguments share a type, so swapping them in the process call would still compile.
    const Mixer::Colouring ensemble { false, true }, chorus { true, false };

    for (auto _ : state)
    {
        // Four buses use up four blocks per iteration, so each bus cycles through four of the 16:
        // drums gets 0, 4, 8 and 12.
        for (const auto bus : { Mixer::drums, Mixer::bass, Mixer::chords, Mixer::solo })
            blocks.fill (mixer.left (bus), mixer.right (bus));

        mixer.process (blockSize, params, ensemble, chorus, outLeft.data(), outRight.data());
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::ClobberMemory();
    }

    reportAudioRate (state);
}

} // namespace

BENCHMARK (BM_ChorusFx);
BENCHMARK (BM_EnsembleFx);
BENCHMARK (BM_EchoFx);
BENCHMARK (BM_ReverbFx);
BENCHMARK (BM_SpeakerFx);
BENCHMARK (BM_LimiterFx);
BENCHMARK (BM_Mixer);
