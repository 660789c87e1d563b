#include "engine/AccompanimentEngine.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    static constexpr double minTempo = 30.0;
    static constexpr double maxTempo = 300.0;
    static constexpr double recognitionDelaySeconds = 0.03;
    static constexpr double limiterLookAheadSeconds = 0.0015;
    static constexpr int minLatencySamples = 8;
    static constexpr float harmonyVelocityScale = 0.8f;
    static constexpr uint8_t maxSoundingCount = 255;

    int latencyFor (double rate) noexcept
    {
        return std::max (minLatencySamples, (int) std::lround (rate * limiterLookAheadSeconds));
    }
}

AccompanimentEngine::AccompanimentEngine()
{
    latencySamples = latencyFor (sampleRate);
    clearHeldNotes();
}

void AccompanimentEngine::prepare (double newSampleRate, int newMaxBlockSamples)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    maxBlockSamples = std::max (1, newMaxBlockSamples);
    latencySamples = latencyFor (sampleRate);

    stop();
    chord = {};
    recognitionCountdown = -1;
    clearHeldNotes();
}

void AccompanimentEngine::clearHeldNotes()
{
    // The pedal flag survives: the player's foot may well still be down.
    lowerHeld.fill (false);
    soloHeld.fill (false);
    soloSustained.fill (false);
    soundingCount.fill (0);
    for (auto& pair : harmonyNotes)
        pair = { -1, -1 };
}

void AccompanimentEngine::setParams (const ParamSnapshot& snapshot)
{
    const auto previousChordMode = params.chordMode;

    params = snapshot;
    params.tempo = std::clamp (params.tempo, minTempo, maxTempo);

    if (params.chordMode != previousChordMode)
    {
        // Keys held under the old mode would be read wrongly by the new one.
        lowerHeld.fill (false);

        if (params.chordMode == chordModeOff && ! chord.isNone())
        {
            chord = {};
            chordChanged();
        }
    }
}

void AccompanimentEngine::setContent (const Overrides* newContent)
{
    content = newContent;
}

void AccompanimentEngine::handleCommand (int32_t code, int32_t arg)
{
    if (code < EngineCommand::firstCode || code > EngineCommand::lastCode)
        return;

    if (probe != nullptr)
        probe->commandHandled (code, arg);

    if (code == EngineCommand::Stop)
        stop();
}

void AccompanimentEngine::render (float* left, float* right, int numSamples)
{
    if (numSamples < 1)
        return;

    if (probe != nullptr)
        probe->rendered (left, numSamples);

    // Never more than the prepared block at once: the part buffers are that long.
    for (int offset = 0; offset < numSamples; offset += maxBlockSamples)
    {
        const auto spanSamples = std::min (maxBlockSamples, numSamples - offset);
        std::fill_n (left + offset, spanSamples, 0.0f);
        std::fill_n (right + offset, spanSamples, 0.0f);
    }
}

void AccompanimentEngine::chordKeyDown (int note)
{
    if (! isNote (note))
        return;

    lowerHeld[(size_t) note] = true;
    recognitionCountdown = std::max (1, (int) (sampleRate * recognitionDelaySeconds));

    if (syncArmed && ! playing)
    {
        syncArmed = false;
        startOnChord = true;
    }
}

void AccompanimentEngine::chordKeyUp (int note)
{
    if (! isNote (note) || ! lowerHeld[(size_t) note])
        return;

    lowerHeld[(size_t) note] = false;

    if (params.memory)
        return;

    const auto anyHeld = std::any_of (lowerHeld.begin(), lowerHeld.end(), [] (bool held) { return held; });
    if (! anyHeld)
    {
        chord = {};
        chordChanged();
    }
}

void AccompanimentEngine::soloNoteOn (int note, float velocity)
{
    if (! isNote (note))
        return;

    const auto k = (size_t) note;
    if (soloHeld[k] || soloSustained[k])
        soloNoteOff (note);

    soloHeld[k] = true;
    soloSustained[k] = false;
    soloVelocity[k] = velocity;
    takeHolder (note, velocity);

    for (const auto harmonyNote : harmonyNotes[k])
        takeHolder (harmonyNote, harmonyVelocityScale * velocity);
}

void AccompanimentEngine::soloKeyUp (int note)
{
    if (! isNote (note) || ! soloHeld[(size_t) note])
        return;

    soloHeld[(size_t) note] = false;

    if (sustainPedal)
        soloSustained[(size_t) note] = true;
    else
        soloNoteOff (note);
}

void AccompanimentEngine::soloNoteOff (int note)
{
    if (! isNote (note))
        return;

    dropHolder (note);
    dropHarmonyOf (note);
}

void AccompanimentEngine::setSustain (bool isDown)
{
    sustainPedal = isDown;
    if (isDown)
        return;

    for (int note = 0; note < numNotes; ++note)
    {
        if (! soloSustained[(size_t) note])
            continue;

        soloSustained[(size_t) note] = false;
        dropHolder (note);
        dropHarmonyOf (note);
    }
}

void AccompanimentEngine::allNotesOff()
{
    clearHeldNotes();
    sustainPedal = false;
    stop();
}

void AccompanimentEngine::chordChanged()
{
}

void AccompanimentEngine::stop()
{
    playing = false;
    startOnChord = false;
}

void AccompanimentEngine::takeHolder (int note, float)
{
    if (! isNote (note))
        return;

    auto& count = soundingCount[(size_t) note];
    if (count < maxSoundingCount)
        ++count;
}

void AccompanimentEngine::dropHolder (int note)
{
    if (! isNote (note))
        return;

    auto& count = soundingCount[(size_t) note];
    if (count > 0)
        --count;
}

void AccompanimentEngine::dropHarmonyOf (int note)
{
    for (auto& harmonyNote : harmonyNotes[(size_t) note])
    {
        dropHolder (harmonyNote);
        harmonyNote = -1;
    }
}

EngineStatus AccompanimentEngine::getStatus() const noexcept
{
    EngineStatus s;
    s.playing = playing;
    s.introArmed = introArmed;
    s.syncArmed = syncArmed || startOnChord;
    s.fillPending = fillPending;
    s.endingPending = endingPending;
    s.section = section;
    s.variation = variation;
    s.nextVariation = (section == 2 || fillPending) ? nextVariation : -1;
    s.sectionBar = sectionBar;
    s.step = step;
    s.looperState = looperState;
    s.looperBar = looperBar;
    s.looperLengthBars = looperLengthBars;
    s.chord = chord;
    return s;
}

} // namespace QVT
