#pragma once

#include "records/ParamSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace QVT
{

/** The identifiers of the automatable parameters, in the order a host lists them. */
enum class ParamIndex
{
    rhythm, bassPattern, chordPattern, soloTone, chordMode, split, memory,
    autoFill, loopLength, loopArr, tempo, drums, bass, chords, solo, volume,
    reverb, speaker, echo, echoSync, echoTime, echoDiv, echoRepeats, echoLevel,
    harmony,
    // New parameters go at the end: hosts keep automation by position.
    levelMatch, controlChannel, followHost, internalSound, transpose, masterTune
};

static constexpr int numParameters = 31;

/** The identifier string of each parameter, indexed by ParamIndex. */
extern const std::array<const char*, numParameters> parameterIds;

constexpr const char* paramId (ParamIndex index) noexcept
{
    return parameterIds[(size_t) index];
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Maps the raw parameter values (in ParamIndex order) onto a snapshot.
    Safe on the audio thread: it only reads the array. */
ParamSnapshot makeParamSnapshot (const std::array<float, numParameters>& rawValues) noexcept;

} // namespace QVT
