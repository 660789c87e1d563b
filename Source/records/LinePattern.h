#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace QVT
{

/** One bass or chord line: a step symbol per sixteenth, spaces removed.
    Empty means "no line of its own" and makes lookups fall back. */
struct LinePattern
{
    std::string steps;

    bool isEmpty() const noexcept { return steps.empty(); }
    int32_t length() const noexcept { return (int32_t) steps.size(); }
    int32_t bars (int32_t stepsPerBar) const noexcept { return std::max<int32_t> (1, length() / std::max<int32_t> (1, stepsPerBar)); }

    bool operator== (const LinePattern&) const = default;
};

} // namespace QVT
