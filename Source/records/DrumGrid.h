#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace QVT
{

static constexpr int numDrumInstruments = 16;

/** One drum section: a variation, a fill, or a fixed break or ending figure.
    Each lane holds one instrument's step characters, spaces removed. */
struct DrumGrid
{
    int32_t bars = 0; // whole bars the grid spans; 0 plays nothing
    std::array<std::string, numDrumInstruments> lanes;

    bool operator== (const DrumGrid&) const = default;
};

} // namespace QVT
