#pragma once

#include "records/Chord.h"
#include "records/EngineCommand.h"
#include "style/ChordChart.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace QVT
{

/** One thing a player does while a chart plays: presses a panel button, or
    puts a key down or lets it up. Its time is a beat of the chart, so that
    the same plan plays at any sample rate and pace. */
struct ChartEvent
{
    enum class Kind : uint8_t { command, keyDown, keyUp };

    /** Where the event falls against its beat: at the very start of the
        song, on the beat after the first chord's lead, or a chord's lead
        ahead of its beat (chord keys go down early enough to be read). */
    enum class Timing : uint8_t { atStart, onBeat, aheadOfBeat };

    Kind kind = Kind::command;
    Timing timing = Timing::onBeat;
    double beat = 0.0;
    Command code = Command::StartStop;
    int32_t arg = 0;
    int note = 0;
    int velocity = 0;
    uint32_t order = 0; // events due at the same sample happen in this order

    /** Samples from the song's first keys, at a pace of samplesPerBeat. */
    int64_t sampleAt (double samplesPerBeat, int64_t leadSamples) const noexcept
    {
        switch (timing)
        {
            case Timing::atStart:     return 0;
            case Timing::aheadOfBeat: return std::llround (beat * samplesPerBeat);
            case Timing::onBeat:      break;
        }
        return leadSamples + std::llround (beat * samplesPerBeat);
    }
};

/** A chord of the chart at the beat it takes over, for the display. */
struct ChartChordChange
{
    double beat = 0.0;
    Chord chord;
};

/** A whole chart as a player's actions: every event in the order the
    planner wrote it (ChartEvent::order), and the chords in time order. */
struct ChartPlan
{
    std::vector<ChartEvent> events;
    std::vector<ChartChordChange> chordChanges;
    int numBars = 0;
    double beatsPerBar = 4.0;
};

/** Turns a chord chart into the key presses and panel commands a player
    would make, timed so that each change lands on its beat.

    The recogniser reads a chord a fixed time after its last key goes down,
    so chord keys go down that long, plus a small margin, before their slot.
    The rhythm starts with the first slot, one such lead after the first keys. */
class ChartPlanner
{
public:
    /** What the processor will play the chart with. The plan itself is in
        beats; the rate, the tempo and the tail lay it out for one render. */
    struct Setting
    {
        double sampleRate = 48000.0;
        double tempo = 112.0;   // beats per minute
        int stepsPerBar = 16;   // 16 or 12
        int splitNote = 60;
        int tailBars = 1;
    };

    /** How long before its slot a chord's keys go down: the recogniser's
        30 ms wait plus a margin that keeps the change ahead of the step even
        after the clock's rounding. */
    static int64_t chordLeadSamples (double sampleRate) noexcept;

    struct Result
    {
        ChartPlan plan;
        std::optional<ChartError> error;
    };

    static Result plan (const ChordChart& chart, const Setting& setting);
};

} // namespace QVT
