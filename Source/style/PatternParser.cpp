#include "style/PatternParser.h"

#include <algorithm>

namespace QVT
{

namespace
{
    // Position in this string is the kit index the drum synth is struck with.
    static constexpr std::string_view kitLetters = "KSRChpoLMHYDBVZG";
    static_assert (kitLetters.size() == numDrumInstruments);

    static constexpr char laneSeparator = '|';
    static constexpr char letterSeparator = ':';

    // A lane segment needs its letter, the colon and at least one more character.
    static constexpr size_t minimumLaneSegmentLength = 3;

    std::string withoutSpaces (std::string_view text)
    {
        std::string result;
        result.reserve (text.size());

        for (const char c : text)
            if (c != ' ')
                result.push_back (c);

        return result;
    }
} // namespace

DrumGrid PatternParser::parseDrumGrid (std::string_view text, int stepsPerBar)
{
    const auto barLength = (size_t) std::max (1, stepsPerBar);
    DrumGrid grid;

    size_t segmentStart = 0;

    while (segmentStart <= text.size())
    {
        const auto separator = std::min (text.find (laneSeparator, segmentStart), text.size());
        const auto segment = text.substr (segmentStart, separator - segmentStart);
        segmentStart = separator + 1;

        // Taken exactly as written: a leading space means the second character
        // is not the colon, and the segment is not a lane.
        if (segment.size() < minimumLaneSegmentLength || segment[1] != letterSeparator)
            continue;

        const int lane = kitIndexOfLetter (segment[0]);

        if (lane < 0)
            continue;

        auto& steps = grid.lanes[(size_t) lane];
        steps = withoutSpaces (segment.substr (2));

        // A later, shorter lane for the same letter replaces the steps but not
        // the bar count the earlier one set.
        grid.bars = std::max (grid.bars, (int32_t) (steps.size() / barLength));
    }

    return grid;
}

LinePattern PatternParser::parseLine (std::string_view text)
{
    return { withoutSpaces (text) };
}

int kitIndexOfLetter (char letter) noexcept
{
    const auto position = kitLetters.find (letter);
    return position == std::string_view::npos ? -1 : (int) position;
}

float drumStepVelocity (char step) noexcept
{
    static constexpr float accentVelocity = 1.0f;
    static constexpr float hitVelocity = 0.72f;
    static constexpr float ghostVelocity = 0.32f;

    switch (step)
    {
        case 'X':
            return accentVelocity;
        case 'x':
        case '?': // a hit or nothing; playback makes the choice
            return hitVelocity;
        case 'g':
            return ghostVelocity;
        default:
            return 0.0f;
    }
}

int patternStepIndex (int patternBars, int stepsPerBar, int barCounter, int stepInBar) noexcept
{
    const int cycleBars = std::max (1, patternBars);

    // The caller's bar counter may be negative; a plain % would then give a
    // negative bar and an index before the pattern's first step.
    const int barInCycle = ((barCounter % cycleBars) + cycleBars) % cycleBars;

    return stepInBar + stepsPerBar * barInCycle;
}

} // namespace QVT
