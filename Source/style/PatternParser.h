#pragma once

#include "records/DrumGrid.h"
#include "records/LinePattern.h"

#include <string_view>

namespace QVT
{

/** Turns the drum-grid and line notations into their parsed forms. Never
    fails: whatever cannot be read is skipped or read as a rest. */
namespace PatternParser
{
    /** "K:x... .... x... ....|S:.... x..." at the given bar length. */
    DrumGrid parseDrumGrid (std::string_view text, int stepsPerBar);

    /** The text with every space removed. */
    LinePattern parseLine (std::string_view text);
}

/** Index of an instrument's letter in "KSRChpoLMHYDBVZG", or -1. Case matters. */
int kitIndexOfLetter (char letter) noexcept;

/** X 1.0, x 0.72, g 0.32, ? 0.72 (the random choice is playback's), else 0. */
float drumStepVelocity (char step) noexcept;

/** Where a pattern of patternBars bars is read in bar barCounter at stepInBar. */
int patternStepIndex (int patternBars, int stepsPerBar, int barCounter, int stepInBar) noexcept;

} // namespace QVT
