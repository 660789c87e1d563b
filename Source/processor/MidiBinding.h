#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace QVT
{

/** A message that can press or turn a control: a controller, a note or a
    program change, on one channel. */
struct MidiSource
{
    enum class Kind : uint8_t { controller, note, program };
    static constexpr int numKinds = 3;
    static constexpr int numChannels = 16;
    static constexpr int numNumbers = 128;

    Kind kind = Kind::controller;
    int channel = 1; // 1..16
    int number = 0;  // the controller, note or program, 0..127

    bool operator== (const MidiSource&) const = default;
};

/** A learned binding as a saved song keeps it: the control by its component ID. */
struct MidiBinding
{
    MidiSource source;
    juce::String control;

    bool operator== (const MidiBinding&) const = default;
};

} // namespace QVT
