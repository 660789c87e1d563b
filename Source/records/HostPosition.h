#pragma once

#include <cstdint>

namespace QVT
{

/** Where the host's transport stands at the first sample of a block, as the
    processor reads it from the host's play head. The default is a host with
    no transport to follow (the standalone, the renderer). */
struct HostPosition
{
    bool isPlaying = false;
    bool hasPosition = false; // the host says where it is, so the band can lock to its grid
    double ppq = 0.0;         // quarter notes from the song's start
    double barStartPpq = 0.0; // a bar line of the host's at or before ppq
    double bpm = 0.0;         // quarter notes a minute; 0 when the host names no tempo
    int32_t numerator = 4;    // the host's time signature
    int32_t denominator = 4;
};

} // namespace QVT
