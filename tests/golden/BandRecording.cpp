/*
 * Turns chart text into the events the engine logged while playing it, and such events into lines
 * of text that can be compared. recordChart parses the chart, applies its header to a processor of
 * its own, schedules it and renders it with a capture attached, returning early with the problem's
 * description when a stage fails. listPerformance needs nothing from a recording but its events:
 * it first pairs note starts with ends, then finds the first bar line as the zero of time, and
 * only then writes lines, since a note's line needs an end that comes later in the list.
 */
#include "golden/BandRecording.h"

#include "ChartScheduler.h"
#include "ChordChart.h"
#include "OfflineRenderer.h"
#include "ParameterText.h"
#include "PerformanceCapture.h"
#include "PerformanceMidi.h"
#include "processor/QuorviToneProcessor.h"
#include "sound/DrumKit.h"
#include "style/ChordType.h"
#include "style/StyleLibrary.h"

#include <cstdio>
#include <deque>
#include <map>

namespace QVT::Testing
{

namespace
{
    using Type = PerformanceEvent::Type;

    // Indexed by a drum hit's instrument number, so the order matters. The assertion below checks
    // only how many names there are, not that each stands in its place.
    static constexpr const char* drumNames[] { "kick", "snare", "rim", "clap", "closed-hat", "pedal-hat", "open-hat", "low-tom",
                                               "mid-tom", "high-tom", "crash", "ride", "cowbell", "clave", "shaker", "conga" };
    static_assert (std::size (drumNames) == DrumKit::numInstruments);

    const char* partName (Part part)
    {
        switch (part)
        {
            case Part::Drums:  return "drums";
            case Part::Bass:   return "bass";
            case Part::Chords: return "chords";
            case Part::Solo:   return "solo";
        }
        return "?";
    }

    bool shows (const ListingFilter& filter, Part part)
    {
        switch (part)
        {
            case Part::Drums:  return filter.drums;
            case Part::Bass:   return filter.bass;
            case Part::Chords: return filter.chords;
            case Part::Solo:   return filter.solo;
        }
        return false;
    }

    // Name, octave and number together: 60 gives note name 0, octave 60 / 12 - 1 = 4 and then
    // "/60".
    std::string pitchName (int pitch)
    {
        return std::string (noteName (pitch % 12)) + std::to_string (pitch / 12 - 1) + "/" + std::to_string (pitch);
    }
}

BandRecording recordChart (const std::string& chartText)
{
    using namespace QVT::Render;
    BandRecording recording;

    const auto parsed = parseChordChart (chartText);
    if (parsed.error)
        return recording.problem = parsed.error->describe(), recording;

    // The header has to be applied before scheduling, because the chart setting below is read from
    // these parameters.
    QuorviToneProcessor processor;
    if (const auto problem = applyChartHeader (processor.parameters, parsed.chart))
        return recording.problem = problem->describe(), recording;

    const auto scheduled = ChartScheduler::schedule (parsed.chart, chartSettingFor (processor.parameters, BandRecording::sampleRate, 1));
    if (scheduled.error)
        return recording.problem = scheduled.error->describe(), recording;

    // Added as an observer before rendering starts, so that it is there from the first block.
    PerformanceCapture capture (processor.getPerformanceLog());
    OfflineRenderer renderer (processor, BandRecording::sampleRate, BandRecording::blockSamples);
    renderer.addObserver (capture);
    renderer.render (scheduled.plan, nullptr);

    recording.events = capture.getEvents();
    recording.leadInSamples = scheduled.plan.leadInSamples;
    recording.totalSamples = scheduled.plan.totalSamples();
    recording.droppedEvents = capture.getDroppedCount();
    return recording;
}

std::vector<std::string> listPerformance (const std::vector<PerformanceEvent>& events, const ListingFilter& filter)
{
    // Each note's end, found in the order the notes of a pitch started.
    std::map<std::pair<Part, int>, std::deque<size_t>> open;
    // -1 stands for a note whose end never came; it is listed as "open".
    std::vector<int64_t> lengths (events.size(), -1);
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        // The part belongs to the key, so that a bass note's end cannot close a chord note of the
        // same pitch. Starts at 100 and 200 with ends at 300 and 450 give lengths 200 and 250; an
        // end with no open start is ignored.
        const auto key = std::make_pair (e.part, (int) e.pitch);
        if (e.type == Type::noteStart)
            open[key].push_back (i);
        else if (e.type == Type::noteEnd && ! open[key].empty())
        {
            lengths[open[key].front()] = e.sample - events[open[key].front()].sample;
            open[key].pop_front();
        }
    }

    int64_t origin = -1;
    for (const auto& e : events)
        if (e.type == Type::barLine)
        {
            origin = e.sample;
            break;
        }

    std::vector<std::string> lines;
    int bar = -1, step = 0;
    int64_t stepSample = origin;
    char text[160];

    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        // These write no line of their own but move the position that the following events are
        // measured from, so the result depends on the events' order in the list.
        if (e.type == Type::barLine || e.type == Type::step)
        {
            bar = e.bar;
            step = e.step;
            stepSample = e.sample;
            continue;
        }

        std::string what;
        // A continue in here goes on to the next event and leaves no line, while a break leads on
        // to the position and the line below.
        switch (e.type)
        {
            case Type::noteStart:
            {
                if (! shows (filter, e.part))
                    continue;
                std::snprintf (text, sizeof (text), "%-6s %-10s %.3f  len %s", partName (e.part), pitchName (e.pitch).c_str(), (double) e.velocity,
                               lengths[i] < 0 ? "open" : std::to_string (lengths[i]).c_str());
                what = text;
                break;
            }
            case Type::drumHit:
                if (! filter.drums)
                    continue;
                // The clamp keeps the index within the 16 names; a number outside them is shown
                // under the first or last name.
                std::snprintf (text, sizeof (text), "%-6s %-10s %.3f", "drums", drumNames[std::clamp ((int) e.instrument, 0, 15)], (double) e.velocity);
                what = text;
                break;
            case Type::chord:
                if (! filter.sections)
                    continue;
                what = "chord  " + (e.chord.isNone() ? std::string ("none") : chordText (e.chord));
                break;
            case Type::section:
                if (! filter.sections)
                    continue;
                what = "section " + Render::PerformanceMidi::sectionName (e.section, e.variation);
                break;
            // A note's end is already told by the length in its start's line, and a tempo change
            // leaves no trace in the listing.
            case Type::noteEnd:
            case Type::barLine:
            case Type::step:
            case Type::tempo:
                continue;
        }

        // Bars are shown from 1 and steps as they are logged: bar 0, step 4 reads "1:04". With
        // that step at 24000 and the origin at 0, an event at 24120 shows +120 and @24120. Before
        // any bar line or step both times count from the origin, so events of a lead-in come out
        // negative.
        const auto position = bar < 0 ? std::string ("-:--") : std::to_string (bar + 1) + ":" + (step < 10 ? "0" : "") + std::to_string (step);
        std::snprintf (text, sizeof (text), "%-5s %+6lld  @%-7lld ", position.c_str(), (long long) (e.sample - (bar < 0 ? origin : stepSample)),
                       (long long) (e.sample - origin));
        lines.push_back (text + what);
    }

    return lines;
}

} // namespace QVT::Testing
