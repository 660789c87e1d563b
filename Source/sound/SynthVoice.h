#pragma once

#include <cstdint>

namespace QVT
{

/** The state of one voice of a PartSynth: which note it plays, where its
    oscillators, envelopes and filter stand. A plain record so the synth can
    keep a fixed pool of them and tests can look inside. */
struct SynthVoice
{
    int32_t note = -1;          // MIDI note number
    bool active = false;        // the voice sounds
    bool held = false;          // started without a gate: released only by releaseNote or releaseAll
    int32_t gateSamples = -1;   // samples left before the voice releases itself; <= 0 means never
    float velocity = 0.0f;      // linear gain 0..1
    double phase = 0.0;         // main oscillator, cycles in 0..1
    double phase2 = 0.0;        // detuned oscillator, or the organ's sub-octave
    double phase3 = 0.0;        // 4' layer
    double modPhase = 0.0;      // FM modulator
    float freq = 440.0f;        // Hz, what the oscillators play now
    float targetFreq = 440.0f;  // Hz, where a glide is heading
    float legatoCoef = 0.0f;    // per-sample glide coefficient of a retarget; 0 is off
    int32_t stage = 0;          // 0 attack, 1 decay/sustain, 2 release
    float ampEnv = 0.0f;
    float filterEnvLevel = 0.0f; // 1 at note-on, decays towards 0
    float age = 0.0f;           // seconds since note-on
    float fmEnv = 1.0f;         // 1 at note-on, decays towards 0
    float filterState1 = 0.0f;  // the two integrators of the low-pass
    float filterState2 = 0.0f;
    uint32_t startOrder = 0;    // the synth's start counter when this voice last started

    static constexpr int32_t attackStage = 0;
    static constexpr int32_t decayStage = 1;
    static constexpr int32_t releaseStage = 2;
};

} // namespace QVT
