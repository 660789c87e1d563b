#pragma once

#include <cstdint>

namespace QVT
{

/** 32-bit xorshift white noise in -1..1. The seed 0 would stick at zero, so
    it is replaced by the generator's usual start value. */
struct NoiseSource
{
    static constexpr uint32_t defaultSeed = 0x01234567u;

    uint32_t state = defaultSeed;

    explicit NoiseSource (uint32_t seed = defaultSeed) noexcept : state (seed != 0 ? seed : defaultSeed) {}

    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
    }
};

} // namespace QVT
