#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace QVT
{

/** One built-in rhythm exactly as it is written: its settings and its pattern
    texts, before parsing. The style library parses these into Rhythms. */
struct RhythmText
{
    std::string_view name;
    char colour;
    int32_t stepsPerBar;
    float swing;
    int32_t swingUnit;
    int32_t tempo;
    int32_t kit;
    std::string_view bassTone;
    std::string_view chordTone;
    int32_t chordVoicing;
    std::array<std::string_view, 4> variations; // drum grids, Var 1..4
    std::string_view fillA;
    std::string_view fillB;
    std::array<std::string_view, 4> bassLines;  // Var 1..4, in the rhythm's own metre
    std::array<std::string_view, 4> chordLines;
};

/** The built-in rhythms in the order of the rhythm parameter. */
std::span<const RhythmText> rhythmTexts() noexcept;

} // namespace QVT
