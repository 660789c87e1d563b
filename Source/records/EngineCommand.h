#pragma once

#include <cstdint>

namespace QVT
{

/** What the panel can ask of the engine. */
enum class Command : int32_t
{
    StartStop = 0,
    SyncStart = 1,
    IntroEnding = 2,
    Variation = 3,   // arg: variation, clamped to 0..3
    Fill = 4,
    Break = 5,
    Stop = 6,
    LooperRec = 7,
    LooperPlay = 8,
    LooperClear = 9,
    DrumPad = 10     // arg: drum instrument 0..15, and in bits 8..14 a velocity 1..127 (0: the pads' own)
};

/** A DrumPad argument that strikes at a velocity of its own (1..127), as a
    count-in accents its first beat; a plain instrument number strikes as the
    panel's pads do. */
constexpr int32_t drumPadArgument (int instrument, int velocity) noexcept
{
    return (int32_t) (instrument & 0xff) | (int32_t) ((velocity & 0x7f) << 8);
}

static constexpr int32_t numCommands = 11;

/** One request of the panel, queued from the message thread and executed at
    the start of the next audio block. */
struct EngineCommand
{
    Command code = Command::StartStop;
    int32_t arg = 0;
};

} // namespace QVT
