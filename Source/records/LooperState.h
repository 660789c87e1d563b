#pragma once

#include <cstdint>

namespace QVT
{

/** Where the chord looper stands: nothing taken, waiting for the first
    chord, taking, playing its take back, or holding a take that is stopped. */
enum class LooperState : int32_t
{
    Empty = 0,
    Armed = 1,
    Recording = 2,
    Looping = 3,
    Ready = 4
};

} // namespace QVT
