#pragma once

#include <cstdint>

namespace QVT
{

/** What the panel asks of the engine, queued from the message thread and
    executed at the start of the next audio block. */
struct EngineCommand
{
    enum Code : int32_t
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

    static constexpr int32_t firstCode = StartStop;
    static constexpr int32_t lastCode = DrumPad;

    int32_t code = 0;
    int32_t arg = 0;
};

} // namespace QVT
