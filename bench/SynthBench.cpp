#include "sound/BuiltInTones.h"
#include "sound/PartSynth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// Audio seconds rendered per CPU second ("audioRate") and CPU time per output
// sample per sounding voice ("voiceSampleTime", in seconds), at 48 kHz in
// blocks of 512 samples, the way the engine drives its synths.

namespace
{
    constexpr double benchRate = 48000.0;
    constexpr int blockSamples = 512;

    QVT::ToneDef toneFor (int wave)
    {
        QVT::ToneDef t;
        t.wave = wave;

        if (wave == QVT::ToneDef::organ)
        {
            // Every drawbar out: the organ's dearest registration.
            t.bar16 = 0.6f;
            t.bar4 = 0.5f;
            t.bar223 = 0.3f;
        }
        else if (wave == QVT::ToneDef::fm)
        {
            t.fmRatio = 4.0f;
            t.fmIndex = 2.2f;
        }

        return t;
    }

    // An accompaniment chord tone: two detuned pulses through the lo-fi stages.
    QVT::ToneDef chordTone()
    {
        QVT::ToneDef t;
        t.wave = QVT::ToneDef::pulse;
        t.pulseWidth = 0.35f;
        t.detune = 10.0f;
        t.sustain = 1.0f;
        t.cutoff = 2800.0f;
        t.romRate = 18000.0f;
        t.bits = 10;
        return t;
    }

    // A solo lead with every per-sample cost on: filter envelope, vibrato, noise, 4' layer.
    QVT::ToneDef soloTone()
    {
        QVT::ToneDef t;
        t.wave = QVT::ToneDef::saw;
        t.detune = 7.0f;
        t.octaveUp = 0.5f;
        t.noise = 0.03f;
        t.filterEnv = 1.5f;
        t.filterDecay = 2.0f;
        t.vibDepth = 0.15f;
        t.vibDelay = 0.0f;
        return t;
    }

    void runSynth (benchmark::State& state, const QVT::ToneDef& tone, int numVoices, int numNotes, float pan)
    {
        QVT::PartSynth synth (numVoices);
        synth.setSampleRate (benchRate);
        synth.loadTone (tone);

        for (int i = 0; i < numNotes; ++i)
            synth.noteOn (48 + 3 * i, 0.8f, -1);

        std::vector<float> left ((size_t) blockSamples), right ((size_t) blockSamples);

        for (auto _ : state)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            synth.render (left.data(), right.data(), blockSamples, pan);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
        }

        state.counters["audioRate"] = benchmark::Counter (blockSamples / benchRate, benchmark::Counter::kIsIterationInvariantRate);
        state.counters["voiceSampleTime"] = benchmark::Counter ((double) blockSamples * numNotes,
                                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void BM_SynthOneVoice (benchmark::State& state)
    {
        const auto wave = (int) state.range (0);
        runSynth (state, toneFor (wave), 16, 1, 0.0f);
    }

    void BM_SynthOneVoiceFilterEnvelope (benchmark::State& state)
    {
        auto tone = toneFor ((int) state.range (0));
        tone.filterEnv = 2.5f;
        tone.filterDecay = 2.0f;
        runSynth (state, tone, 16, 1, 0.0f);
    }

    // Each built-in tone on one voice: the per-voice budget holds for every
    // one of them. A percussive tone would fall silent within a few blocks
    // and then cost nothing, so it is held at half level instead; a voice
    // costs the same at any sustain level.
    void BM_SynthOneVoiceBuiltInTone (benchmark::State& state)
    {
        auto tone = QVT::builtInToneAt ((int) state.range (0));
        tone.sustain = std::max (tone.sustain, 0.5f);
        state.SetLabel (tone.name);
        runSynth (state, tone, 16, 1, 0.0f);
    }

    void BM_SynthChordTwelveVoices (benchmark::State& state)
    {
        runSynth (state, chordTone(), 12, 12, -0.15f);
    }

    void BM_SynthSoloSixteenVoices (benchmark::State& state)
    {
        runSynth (state, soloTone(), 16, 16, 0.12f);
    }
} // namespace

BENCHMARK (BM_SynthOneVoice)->DenseRange (0, 5)->ArgName ("wave");
BENCHMARK (BM_SynthOneVoiceFilterEnvelope)->DenseRange (0, 5)->ArgName ("wave");
BENCHMARK (BM_SynthOneVoiceBuiltInTone)->DenseRange (0, (int) QVT::builtInTones().size() - 1)->ArgName ("tone");
BENCHMARK (BM_SynthChordTwelveVoices);
BENCHMARK (BM_SynthSoloSixteenVoices);
