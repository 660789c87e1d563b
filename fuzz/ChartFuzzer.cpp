// Feeds arbitrary text to the chord-chart reader and schedules every chart it
// accepts, then checks that the plan is one a player could actually perform:
// a crash, a sanitizer report, a hang or a broken promise of the reader or the
// scheduler is a finding. Nothing is rendered, so each run takes microseconds.
//
// The first two bytes choose what the chart is played with, the rest is the
// chart text (a missing byte takes the value in brackets):
//   byte 0, bit 0     steps per bar: 0 for 16, 1 for 12                  [0]
//   byte 0, bits 1-2  tail bars, 0 to 3                                  [1]
//   byte 0, bits 3-7  tempo, 40 + 8 per step up to 240                   [9: 112]
//   byte 1            split note, 36 + byte % 49, the panel's range      [73: 60]
// so "JI" in front of a chart plays it as the renderer does by default.
//
// The reader stops at 20000 bars and the scheduler refuses a bar of more
// slots than steps, so the work grows with the text, never beyond it.

#include "ChartScheduler.h"
#include "ChordChart.h"
#include "records/EngineCommand.h"
#include "style/ChordType.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace
{
using QVT::Command;
using QVT::EngineCommand;
using QVT::Render::ChartScheduler;
using QVT::Render::ChordChart;
using QVT::Render::MelodySlot;
using QVT::Render::RenderPlan;
using QVT::Render::TextPosition;

static constexpr double sampleRate = 48000.0;

void require (bool condition, const char* promise)
{
    if (! condition)
    {
        std::fprintf (stderr, "chart fuzzer: broken: %s\n", promise);
        std::abort();
    }
}

struct Input
{
    ChartScheduler::Setting setting;
    std::string_view text;
};

Input readInput (const uint8_t* data, size_t size)
{
    const auto byteAt = [data, size] (size_t i, uint8_t missing) { return i < size ? data[i] : missing; };
    const auto first = byteAt (0, 9 << 3 | 1 << 1);
    const auto second = byteAt (1, 73);

    Input input;
    input.setting.sampleRate = sampleRate;
    input.setting.stepsPerBar = (first & 1) != 0 ? 12 : 16;
    input.setting.tailBars = (first >> 1) & 3;
    input.setting.tempo = std::min (240.0, 40.0 + 8.0 * (first >> 3));
    input.setting.splitNote = 36 + second % 49;
    if (size > 2)
        input.text = std::string_view (reinterpret_cast<const char*> (data + 2), size - 2);
    return input;
}

/** The length of every line as the reader counts them: split at '\n', a
    final '\r' not counted, no extra line after a final '\n', and an empty
    text one empty line, where "no bars" is reported. */
class Lines
{
public:
    explicit Lines (std::string_view text)
    {
        while (! text.empty())
        {
            const auto end = text.find ('\n');
            auto line = text.substr (0, end);
            text = end == std::string_view::npos ? std::string_view {} : text.substr (end + 1);
            if (! line.empty() && line.back() == '\r')
                line.remove_suffix (1);
            lengths.push_back (line.size());
        }
        if (lengths.empty())
            lengths.push_back (0);
    }

    /** A position names a character of its line, or the place just after its
        last one, where something expected is missing. */
    void check (TextPosition where) const
    {
        require (where.line >= 1 && where.column >= 1, "positions count from 1");
        require ((size_t) where.line <= lengths.size(), "a position is on a line of the text");
        require ((size_t) where.column <= lengths[(size_t) where.line - 1] + 1, "a position is on its line or just after it");
    }

private:
    std::vector<size_t> lengths;
};

void checkChart (const ChordChart& chart, const Lines& lines)
{
    require (! chart.bars.empty() && chart.bars.size() <= ChordChart::maxBars, "a chart has 1 to 20000 bars");
    require (! chart.bars.front().chords.front().isHold, "a chart opens with a chord, not a hold");

    for (const auto& setting : chart.settings)
    {
        require (! setting.identifier.empty() && ! setting.value.empty(), "a setting has an identifier and a value");
        lines.check (setting.position);
    }

    for (const auto& bar : chart.bars)
    {
        lines.check (bar.position);
        require (! bar.chords.empty(), "a bar has at least one chord slot");
        for (const auto& slot : bar.chords)
        {
            lines.check (slot.position);
            require (! slot.text.empty(), "a chord slot keeps its text");
            if (! slot.isHold)
                require (slot.chord.root >= 0 && slot.chord.root < 12 && slot.chord.type >= 0 && slot.chord.type < QVT::chordTypeCount
                             && slot.chord.bass >= -1 && slot.chord.bass < 12,
                         "a chord has a root, a type and a bass in range");
        }

        if (! bar.melody.empty())
            lines.check (bar.melodyPosition);
        for (const auto& slot : bar.melody)
        {
            lines.check (slot.position);
            if (slot.kind == MelodySlot::play)
                require (slot.note >= 0 && slot.note <= 127, "a melody note is a MIDI note");
        }
    }
}

/** The chart's melody notes in the order they are played. */
std::vector<int> melodyNotesOf (const ChordChart& chart)
{
    std::vector<int> notes;
    for (const auto& bar : chart.bars)
        for (const auto& slot : bar.melody)
            if (slot.kind == MelodySlot::play)
                notes.push_back (slot.note);
    return notes;
}

bool isWithinOneSample (int64_t samples, double exact)
{
    return std::abs ((double) samples - exact) <= 1.0;
}

/** What a performable plan of this chart promises:
    - the lead-in is the chord lead, and the output holds the bars and the tail;
    - events are in time order, from sample 0 up to the end of the last bar,
      which is where the single Stop is, inside the output when there is a
      tail and at its very end when there is none; only note-offs follow it;
    - the single StartStop is at the first downbeat, one lead after the first
      chord's keys, which go down at sample 0; before the start only the
      opening intro or variation is pressed, at sample 0;
    - every note is on channel 1 and a MIDI note; a key goes down only when it
      is up and up only when it is down, and all are up at the end;
    - keys below the split are the chords' and, once the first chord is down,
      the lower zone is never empty before the end; the notes at or above the
      split are exactly the chart's melody notes, in order, from the first
      downbeat on. */
void checkPlan (const ChordChart& chart, const ChartScheduler::Setting& setting, const RenderPlan& plan)
{
    const auto lead = ChartScheduler::chordLeadSamples (setting.sampleRate);
    const auto samplesPerBar = setting.sampleRate * 60.0 / setting.tempo * setting.stepsPerBar / 4.0;
    const auto bars = (double) chart.bars.size();

    require (plan.leadInSamples == lead, "the lead-in is the chord lead");
    require (isWithinOneSample (plan.outputSamples, (bars + setting.tailBars) * samplesPerBar), "the output holds the bars and the tail");

    const auto stops = std::count_if (plan.events.begin(), plan.events.end(), [] (const auto& e) { return e.isCommand && e.code == Command::Stop; });
    const auto starts = std::count_if (plan.events.begin(), plan.events.end(), [] (const auto& e) { return e.isCommand && e.code == Command::StartStop; });
    require (stops == 1 && starts == 1, "one StartStop and one Stop");

    const auto stop = std::find_if (plan.events.begin(), plan.events.end(), [] (const auto& e) { return e.isCommand && e.code == Command::Stop; });
    const auto end = stop->sample;
    require (isWithinOneSample (end - lead, bars * samplesPerBar), "the Stop is at the end of the last bar");
    require (setting.tailBars > 0 ? end < plan.totalSamples() : end == plan.totalSamples(), "the tail follows the Stop");

    const auto melody = melodyNotesOf (chart);
    size_t melodyPlayed = 0;
    std::array<bool, 128> isDown {};
    int chordKeysDown = 0;
    std::optional<int64_t> firstChordSample;
    int64_t previous = 0;
    bool isStopped = false;

    for (const auto& event : plan.events)
    {
        require (event.sample >= previous, "events are in time order");
        require (event.sample >= 0 && event.sample <= end, "events lie between sample 0 and the Stop");
        previous = event.sample;

        if (event.isCommand)
        {
            require (! isStopped, "nothing is pressed after the Stop");
            switch (event.code)
            {
                case Command::StartStop:
                    require (event.sample == lead, "the rhythm starts on the first downbeat");
                    break;
                case Command::Stop:
                    isStopped = true;
                    break;
                case Command::Variation:
                    require (event.arg >= 0 && event.arg <= 3, "a variation is 0 to 3");
                    [[fallthrough]];
                case Command::IntroEnding:
                    require (event.sample >= lead || event.sample == 0, "an opening mark is pressed at sample 0");
                    break;
                case Command::Fill:
                case Command::Break:
                    require (event.sample > lead, "a fill or break is asked for once the rhythm runs");
                    break;
                default:
                    require (false, "only the arrangement buttons are pressed");
            }
            continue;
        }

        const auto& message = event.message;
        require (message.isNoteOnOrOff() && message.getChannel() == 1, "only notes on channel 1 are played");
        const auto note = message.getNoteNumber();
        require (note >= 0 && note <= 127, "a note is a MIDI note");
        const auto isChordKey = note < setting.splitNote;

        if (message.isNoteOn())
        {
            require (! isStopped, "no key goes down after the Stop");
            require (! isDown[(size_t) note], "a key goes down only when it is up");
            isDown[(size_t) note] = true;
            if (isChordKey)
            {
                ++chordKeysDown;
                if (! firstChordSample)
                    firstChordSample = event.sample;
            }
            else
            {
                require (melodyPlayed < melody.size() && melody[melodyPlayed] == note, "the notes above the split are the melody's, in order");
                require (event.sample >= lead, "the melody starts on the first downbeat");
                ++melodyPlayed;
            }
        }
        else
        {
            require (isDown[(size_t) note], "a key goes up only when it is down");
            isDown[(size_t) note] = false;
            if (isChordKey)
            {
                --chordKeysDown;
                require (chordKeysDown > 0 || event.sample == end, "the lower zone holds a chord until the end");
            }
        }
    }

    require (firstChordSample == 0, "the first chord's keys go down at sample 0");
    require (melodyPlayed == melody.size(), "every melody note is played");
    require (std::none_of (isDown.begin(), isDown.end(), [] (bool down) { return down; }), "every key is up at the end");
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = readInput (data, size);
    const Lines lines (input.text);

    const auto parsed = QVT::Render::parseChordChart (input.text);
    if (parsed.error)
    {
        lines.check (parsed.error->position);
        require (! parsed.error->message.empty(), "an error says what is wrong");
        return 0;
    }
    checkChart (parsed.chart, lines);

    const auto scheduled = ChartScheduler::schedule (parsed.chart, input.setting);
    if (scheduled.error)
    {
        lines.check (scheduled.error->position);
        require (! scheduled.error->message.empty(), "an error says what is wrong");
        return 0;
    }
    checkPlan (parsed.chart, input.setting, scheduled.plan);
    return 0;
}
