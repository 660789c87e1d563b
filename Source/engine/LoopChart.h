#pragma once

#include "engine/ChordLooper.h"
#include "style/ChordChart.h"

#include <optional>
#include <string>

namespace QVT
{

/** The chord looper's take as a chord chart, and a chart as a take, so that
    a take can be edited as text.

    A bar is written in as few even slots as its changes need. A variation
    pressed in the first half of a bar marks that bar, one pressed later the
    next; a fill or break marks the bar it plays. Reading a chart back puts
    each press where a player makes it for that mark (a variation on the
    last beat of the bar before, a fill or break half a beat before), so a
    take written this way reads back as itself. The variation a take starts
    in is a variation mark on its first bar. */
struct LoopChart
{
    static std::string write (const ChordLooper::Content& loop, int stepsPerBar);

    struct Read
    {
        ChordLooper::Content loop;
        std::optional<ChartError> error;
    };

    /** Chords and variation, fill and break marks; the header and melody
        lines are not a take's and are passed over. An intro or an ending,
        more bars than the looper holds or a bar that does not split into
        whole steps is refused. */
    static Read read (const ChordChart& chart, int stepsPerBar);
};

} // namespace QVT
