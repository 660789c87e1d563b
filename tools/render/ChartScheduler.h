#pragma once

#include "ChordChart.h"
#include "RenderPlan.h"
#include "engine/ChartPlanner.h"

#include <optional>

namespace QVT::Render
{

/** The instrument's own plan of a chart (the one the processor plays when a
    chart is opened in it), laid out in the samples of one render. The first
    chord's lead is rendered but not written. */
class ChartScheduler
{
public:
    using Setting = ChartPlanner::Setting;

    static int64_t chordLeadSamples (double sampleRate) noexcept { return ChartPlanner::chordLeadSamples (sampleRate); }

    struct Result
    {
        RenderPlan plan;
        std::optional<ChartError> error;
    };

    static Result schedule (const ChordChart& chart, const Setting& setting);

    /** The plan's events at their samples, in the order they happen. */
    static RenderPlan toRenderPlan (const ChartPlan& plan, const Setting& setting);
};

} // namespace QVT::Render
