#pragma once

#include <cstdint>

namespace QVT
{

/** The parts of a song the rhythm moves through, at bar lines. The numbers
    are those the performance log and the display have always carried. */
enum class Section : int32_t
{
    Intro = 0,
    Main = 1,
    Fill = 2,
    Break = 3,
    Ending = 4
};

} // namespace QVT
