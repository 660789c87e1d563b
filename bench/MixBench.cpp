#include "engine/AccompanimentEngine.h"
#include "sound/BuiltInTones.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using QVT::AccompanimentEngine;

static constexpr double benchRate = 48000.0;
static constexpr int benchBlock = 512;

/** The heaviest load the accompaniment realistically reaches: every chord and
    solo voice busy, the bass, a drum fill's worth of hits, and every effect. */
void wholeMixUnderFullLoad (benchmark::State& state)
{
    AccompanimentEngine engine;
    QVT::ParamSnapshot params;
    params.echo = true;
    params.speaker = true;
    params.reverb = 0.5f;
    // The kit the rhythm plays, as the processor renders it before the first block.
    QVT::RenderedKits::builtIn().render (AccompanimentEngine::kitFor (params.rhythm, nullptr));
    engine.setParams (params);
    engine.prepare (benchRate, benchBlock);

    auto chordTone = QVT::builtInToneAt (QVT::findToneByName ("Pad Strings"));
    chordTone.ensemble = true;
    chordTone.sustain = 1.0f;
    engine.getChordSynth().loadTone (chordTone);
    auto soloTone = QVT::builtInToneAt (QVT::findToneByName ("Space"));
    soloTone.chorus = true;
    engine.getSoloSynth().loadTone (soloTone);

    for (int i = 0; i < AccompanimentEngine::chordVoices; ++i)
        engine.getChordSynth().noteOn (48 + i, 0.7f, -1);
    for (int i = 0; i < AccompanimentEngine::soloVoices; ++i)
        engine.getSoloSynth().noteOn (64 + i, 0.7f, -1);
    engine.getBassSynth().noteOn (36, 0.8f, -1);

    std::vector<float> left ((size_t) benchBlock), right ((size_t) benchBlock);
    int block = 0;

    for (auto _ : state)
    {
        // Eight drum voices keep ringing: open hat, crash and ride are the long ones.
        if (block++ % 16 == 0)
            for (int instrument : { 0, 1, 6, 7, 8, 9, 10, 11 })
                engine.getDrums().triggerDrum (instrument, 0.8f, 0.0f);

        engine.render (left.data(), right.data(), benchBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    const auto seconds = (double) state.iterations() * benchBlock / benchRate;
    state.counters["audioSecondsPerCpuSecond"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
BENCHMARK (wholeMixUnderFullLoad)->Unit (benchmark::kMicrosecond);

} // namespace
