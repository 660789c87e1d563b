#pragma once

#include "processor/ParameterLayout.h"
#include "records/EngineCommand.h"

#include <cstdint>

namespace QVT
{

/** What a MIDI message does to the instrument when it presses or turns one
    of the panel's controls. Plain data, read on the audio thread. */
struct ControlAction
{
    enum class Kind : uint8_t
    {
        none,
        command,      // a press posts `command` with `value` as its argument
        select,       // a press sets `parameter` to `value`; a rhythm chosen while stopped brings its tempo
        toggle,       // a press flips the switch `parameter`
        cycle,        // a press steps the menu `parameter` on to its next of `value` entries
        step,         // a press adds `value` to `parameter`
        turn,         // the message's value, 0..127, spans the range of `parameter`
        echoTime,     // a turn of the echo division while the echo is synced, of the echo time otherwise
        entryByValue, // the message's value chooses entry `value` of `parameter` when there is one
        splitLearn,   // a press arms or disarms the split learning
        setup         // a press recalls set-up `value`
    };

    Kind kind = Kind::none;
    ParamIndex parameter = ParamIndex::rhythm;
    Command command = Command::StartStop;
    int32_t value = 0;

    bool isPress() const noexcept
    {
        return kind != Kind::turn && kind != Kind::echoTime && kind != Kind::entryByValue;
    }
};

} // namespace QVT
