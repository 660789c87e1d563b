/*
 * Converts between a looped take's timed events and chord chart text, in bars of the step count
 * the caller gives. Writing sorts the events into chords by bar and step and one mark per bar,
 * then prints bar by bar. Reading takes a parsed chart, turns marks into presses in the bar before
 * and chords into events at their slots, and stops at the first thing it refuses.
 */
#include "engine/LoopChart.h"

#include "engine/Transport.h"
#include "style/ChordType.h"

#include <algorithm>
#include <map>

namespace QVT
{

namespace
{
    // Where a player presses for a mark, in steps before the marked bar.
    static constexpr int variationLeadSteps = 4;
    // The first step at which Transport lets a fill or break wait for the bar line; one step
    // earlier it would cut into the bar being played.
    static constexpr int wholeBarLeadSteps = Transport::lateStepsInBar;
    static constexpr int barsPerLine = 4;

    std::string markText (int32_t type, int32_t arg)
    {
        const auto bracketed = [] (SectionMark mark) { return "[" + std::string (sectionMarkName (mark)) + "]"; };
        switch (type)
        {
            case LoopEvent::variation:    return bracketed ((SectionMark) ((int) SectionMark::variation1 + std::clamp (arg, 0, 3)));
            case LoopEvent::fill:         return bracketed (SectionMark::fill);
            case LoopEvent::breakCommand: return bracketed (SectionMark::breakBar);
            default:                      return {};
        }
    }
}

std::string LoopChart::write (const ChordLooper::Content& loop, int stepsPerBar)
{
    const auto numBars = std::max (1, loop.lengthBars);
    // Keyed by step, so a later change on the same step replaces the earlier one.
    std::vector<std::map<int, Chord>> changes ((size_t) numBars);
    std::vector<std::string> marks ((size_t) numBars);
    if (loop.startVariation != 0)
        marks[0] = markText (LoopEvent::variation, loop.startVariation);

    for (const auto& e : loop.events)
    {
        if (e.bar < 0 || e.bar >= numBars || e.step < 0 || e.step >= stepsPerBar)
            continue;
        if (e.type == LoopEvent::chordChange)
        {
            // A take's "no chord" has no name in a chart: the chord before holds.
            if (e.root >= 0)
                changes[(size_t) e.bar][e.step] = Chord { e.root, e.chordType, e.bass };
            continue;
        }
        // With 16 steps a variation at step 7 marks its own bar and one at step 8 the next. A bar
        // has room for one mark, so the last event wins.
        const auto laterHalf = e.type != LoopEvent::variation || e.step >= stepsPerBar / 2;
        const auto bar = e.bar + (laterHalf ? 1 : 0);
        if (bar < numBars)
            marks[(size_t) bar] = markText (e.type, e.arg);
    }

    std::string text;
    for (int bar = 0; bar < numBars; ++bar)
    {
        const auto& inBar = changes[(size_t) bar];
        // Finds the smallest even split that puts every change on a slot's first step: with 16
        // steps, changes at 0 and 12 fail at 1 and 2 slots, 3 does not divide 16, and 4 fits. A
        // bar without changes passes at once with one slot; at stepsPerBar slots any change fits.
        auto slots = 1;
        while (slots < stepsPerBar
               && ! (stepsPerBar % slots == 0
                     && std::all_of (inBar.begin(), inBar.end(), [&] (const auto& c) { return c.first % (stepsPerBar / slots) == 0; })))
            ++slots;

        if (bar % barsPerLine == 0)
            text += "|";
        if (! marks[(size_t) bar].empty())
            text += " " + marks[(size_t) bar];
        for (int slot = 0; slot < slots; ++slot)
        {
            const auto found = inBar.find (slot * (stepsPerBar / slots));
            text += " " + (found != inBar.end() ? chordText (found->second) : std::string ("."));
        }
        text += " |";
        if (bar % barsPerLine == barsPerLine - 1 || bar == numBars - 1)
            text += "\n";
    }
    return text;
}

LoopChart::Read LoopChart::read (const ChordChart& chart, int stepsPerBar)
{
    Read result;
    auto& loop = result.loop;
    // Moves the result out, so the caller must return straight away. The loop beside an error may
    // be partly filled, so check the error before using it.
    const auto fail = [&result] (TextPosition where, std::string message) {
        result.error = ChartError { where, std::move (message) };
        return std::move (result);
    };

    const auto numBars = (int) chart.bars.size();
    if (numBars < 1 || numBars > ChordLooper::maxLengthBars)
        return fail (chart.bars.empty() ? TextPosition { 1, 1 } : chart.bars.back().position,
                     "the looper holds 1 to " + std::to_string (ChordLooper::maxLengthBars) + " bars; this chart has " + std::to_string (numBars));

    loop.lengthBars = numBars;
    loop.isLooping = true;
    loop.arrangement = true;

    for (int bar = 0; bar < numBars; ++bar)
    {
        const auto& chartBar = chart.bars[(size_t) bar];
        for (const auto mark : chartBar.marks)
        {
            if (mark == SectionMark::intro || mark == SectionMark::ending)
                return fail (chartBar.position, "a loop has no " + std::string (sectionMarkName (mark)) + ": it goes round");

            const auto isVariation = mark >= SectionMark::variation1 && mark <= SectionMark::variation4;
            const auto variation = (int32_t) mark - (int32_t) SectionMark::variation1;
            // The first bar has no earlier bar to hold a press, so its variation becomes the
            // starting state instead of an event.
            if (bar == 0)
            {
                if (! isVariation)
                    return fail (chartBar.position, "[" + std::string (sectionMarkName (mark)) + "] is pressed in the bar before it: not on the first bar of a loop");
                loop.startVariation = variation;
                continue;
            }
            LoopEvent e;
            e.bar = bar - 1;
            // In 16 steps a variation marked on the third bar is pressed at step 12 of the second;
            // in 12 steps, at step 8.
            e.step = stepsPerBar - (isVariation ? variationLeadSteps : wholeBarLeadSteps);
            e.type = isVariation ? LoopEvent::variation : (mark == SectionMark::fill ? LoopEvent::fill : LoopEvent::breakCommand);
            e.arg = isVariation ? variation : 0;
            loop.events.push_back (e);
        }

        const auto slots = (int) chartBar.chords.size();
        // Zero slots must be caught first, or the remainder would divide by zero. Three chords fit
        // a bar of 12 steps, 4 apart, but not one of 16.
        if (slots < 1 || stepsPerBar % slots != 0)
            return fail (chartBar.position, "a bar of " + std::to_string (stepsPerBar) + " steps splits evenly into whole steps; this one has "
                                                + std::to_string (slots) + " chords");
        for (int slot = 0; slot < slots; ++slot)
        {
            const auto& s = chartBar.chords[(size_t) slot];
            if (s.isHold)
                continue;
            LoopEvent e;
            e.bar = bar;
            e.step = slot * (stepsPerBar / slots);
            e.root = s.chord.root;
            e.chordType = s.chord.type;
            e.bass = s.chord.bass;
            loop.events.push_back (e);
        }
    }

    // The looper plays its events in time order, a press before the chord
    // of the same step as a take records them.
    std::stable_sort (loop.events.begin(), loop.events.end(),
                      [] (const LoopEvent& a, const LoopEvent& b) { return a.bar != b.bar ? a.bar < b.bar : a.step < b.step; });
    // Marks and chords count together towards the limit; holds add nothing.
    if ((int) loop.events.size() > ChordLooper::maxEvents)
        return fail (chart.bars.back().position, "more changes than the looper holds (" + std::to_string (ChordLooper::maxEvents) + ")");
    return result;
}

} // namespace QVT
