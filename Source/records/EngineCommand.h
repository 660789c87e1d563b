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
    DrumPad = 10     // arg: drum instrument 0..15
};

static constexpr int32_t numCommands = 11;

/** One request of the panel, queued from the message thread and executed at
    the start of the next audio block. */
struct EngineCommand
{
    Command code = Command::StartStop;
    int32_t arg = 0;
};

} // namespace QVT
