#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace QVT
{

/** One built-in bass or chord pattern exactly as it is written, before parsing. */
struct PatternText
{
    std::string_view name;
    std::string_view tone;
    int32_t voicing; // chord patterns only; bass patterns carry 0
    std::array<std::string_view, 4> lines16; // Var 1..4 over 16-step bars
    std::array<std::string_view, 4> lines12; // Var 1..4 over 12-step bars
};

/** The bass patterns in the order of the bassPattern parameter; entry 0 is "Auto". */
std::span<const PatternText> bassPatternTexts() noexcept;

/** The chord patterns in the order of the chordPattern parameter; entry 0 is "Auto". */
std::span<const PatternText> chordPatternTexts() noexcept;

} // namespace QVT
