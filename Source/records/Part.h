#pragma once

#include <cstdint>

namespace QVT
{

/** The four parts of the band. Bass, chords and solo each have a tone of
    their own; bass and chords also have lines. */
enum class Part : uint8_t
{
    Drums = 0,
    Bass = 1,
    Chords = 2,
    Solo = 3
};

} // namespace QVT
