/*
 * Walks a chord chart once and writes down what a player would do, as one list of timed commands
 * and key events. Section marks are planned first, then each bar's chords and melody, and last the
 * start, the stop and the final key releases. The held chord keys, the current chord and the
 * sounding melody note carry over from bar to bar, so bars must be planned in order. Events are
 * appended rather than sorted by time; their order number settles ties. The first error ends the
 * planning.
 */
#include "engine/ChartPlanner.h"

#include "engine/ChordKeys.h"
#include "engine/ChordRecognizer.h"
#include "engine/Transport.h"
#include "records/EngineCommand.h"
#include "style/ChordType.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace QVT
{

namespace
{
    // Added to the recogniser's wait in chordLeadSamples: 96 samples at 48 kHz.
    static constexpr double marginSeconds = 0.002;
    static constexpr int chordVelocity = 90;
    static constexpr int melodyVelocity = 100;

    // Where in the bar before a marked bar its button is pressed, in beats
    // before the marked bar's downbeat. A fill or break asked for in the last
    // two steps of a bar takes the whole next bar; half a beat early is inside
    // those steps for every swing. A variation asked for before them plays a
    // fill from that step on, so pressing it just before the last beat gives
    // a one-beat fill-in that leads into the new variation on the downbeat.
    static constexpr double wholeBarRequestBeats = Transport::lateStepsInBar * Transport::beatsPerStep;
    // This is 1.0625 beats, a sixteenth of a beat earlier than the last beat of the bar.
    static constexpr double variationRequestBeats = 1.0 + 1.0 / 16.0;

    // Used while the marks are checked, to tell what the bar before a mark will be playing. A bar
    // is main until a mark claims it.
    enum class BarKind { main, intro, fill, breakBar, ending };

    /** The pitch classes a chord sounds, its bass among them. */
    std::array<bool, 12> pitchClassesOf (const Chord& chord)
    {
        // Sums past the octave wrap: root 9 with interval 3 gives class 0. The root must not be
        // negative, since -1 would index outside the array.
        std::array<bool, 12> classes {};
        for (const auto interval : chordIntervals (chord.type))
            classes[(size_t) ((chord.root + interval) % 12)] = true;
        if (chord.bass >= 0)
            classes[(size_t) chord.bass] = true;
        return classes;
    }

    /** The same chord spelled from another of its notes: a symmetric chord
        such as Cdim7/A is heard as Adim7, the same type with the same notes
        over the same bass, and plays just the same. (C/D heard as Cadd9/D is
        another chord to the band, and stays refused.) */
    bool soundsTheSame (const Chord& heard, const Chord& wanted)
    {
        // The test for no chord comes before the pitch classes are built, because they need a real
        // root. Cdim7/A and Adim7 both give classes 0, 3, 6 and 9 over bass 9, so they match.
        return heard == wanted
            || (! heard.isNone() && heard.type == wanted.type && heard.bass == wanted.bass
                && pitchClassesOf (heard) == pitchClassesOf (wanted));
    }

    class Builder
    {
    public:
        Builder (const ChordChart& c, const ChartPlanner::Setting& s)
            : chart (c), setting (s),
              beatsPerBar (s.stepsPerBar / 4.0)
        {
        }

        // Good for one call per Builder, as the result is moved out at the end.
        ChartPlanner::Result run()
        {
            const auto numBars = (int) chart.bars.size();
            result.plan.numBars = numBars;
            result.plan.beatsPerBar = beatsPerBar;

            // Planned before any keys, so a section command gets a lower order number than a key
            // due at the same sample. An intro or variation for the first bar is therefore pressed
            // before the first chord's keys, which also fall on sample 0.
            planSections();
            for (int bar = 0; bar < numBars && ! result.error; ++bar)
            {
                planChords (bar);
                planMelody (bar);
            }
            // After an error the plan holds only the events written so far, with no start or stop,
            // so callers must look at the error first.
            if (result.error)
                return std::move (result);

            // Commands for the first bar are pressed while stopped; StartStop
            // comes after them so that an armed intro plays.
            addCommand (onBeat (0.0), Command::StartStop);

            // The beat just past the last bar: 8 bars of 4 beats end on beat 32. Stop is added
            // before the releases on the same beat, so the last chord stays held until the rhythm
            // has stopped.
            const auto end = onBeat (numBars * beatsPerBar);
            addCommand (end, Command::Stop);
            for (const auto key : heldKeys)
                addKey (end, ChartEvent::Kind::keyUp, key);
            if (melodyNote >= 0)
                addKey (end, ChartEvent::Kind::keyUp, melodyNote);

            // The result is a member, so a plain return would copy it.
            return std::move (result);
        }

    private:
        struct When
        {
            ChartEvent::Timing timing;
            double beat;
        };

        static When onBeat (double beat) noexcept { return { ChartEvent::Timing::onBeat, beat }; }
        static When aheadOf (double beat) noexcept { return { ChartEvent::Timing::aheadOfBeat, beat }; }
        static When atStart() noexcept { return { ChartEvent::Timing::atStart, 0.0 }; }

        // Every event passes through here, which makes its order number equal to its index in the
        // list and so unique.
        void add (When when, ChartEvent event)
        {
            event.timing = when.timing;
            event.beat = when.beat;
            event.order = (uint32_t) result.plan.events.size();
            result.plan.events.push_back (event);
        }

        void addCommand (When when, Command code, int32_t arg = 0)
        {
            ChartEvent event;
            event.code = code;
            event.arg = arg;
            add (when, event);
        }

        void addKey (When when, ChartEvent::Kind kind, int note, int velocity = 0)
        {
            ChartEvent event;
            event.kind = kind;
            event.note = note;
            event.velocity = velocity;
            add (when, event);
        }

        // Keeps the first error and ignores later ones, so callers may go on briefly after a
        // failure without hiding its cause.
        void fail (TextPosition where, std::string message)
        {
            if (! result.error)
                result.error = ChartError { where, std::move (message) };
        }

        // Marks are handled from left to right, and an intro or ending also claims the bar after
        // it in kinds. Later bars are checked against what earlier marks have claimed.
        void planSections()
        {
            const auto numBars = (int) chart.bars.size();
            std::vector<BarKind> kinds ((size_t) numBars, BarKind::main);

            for (int bar = 0; bar < numBars && ! result.error; ++bar)
            {
                const auto& marks = chart.bars[(size_t) bar].marks;
                const auto where = chart.bars[(size_t) bar].position;
                const auto hasIntro = std::find (marks.begin(), marks.end(), SectionMark::intro) != marks.end();
                const auto others = (int) marks.size() - (hasIntro ? 1 : 0);

                if (others > 1)
                    return fail (where, "one section mark per bar (an [intro] may join a variation on the first bar)");
                // At this point a bar can be an ending only because the bar before it claimed it,
                // so this is the ending's second bar.
                if (bar > 0 && kinds[(size_t) bar] == BarKind::ending && ! marks.empty())
                    return fail (where, "nothing follows the ending: it plays its two bars and stops");

                for (const auto mark : marks)
                    planMark (mark, bar, kinds, where);
            }
        }

        // Apart from what is pressed at the start of the song, a mark becomes a command in the bar
        // before the marked one, since the band needs the request early.
        void planMark (SectionMark mark, int bar, std::vector<BarKind>& kinds, TextPosition where)
        {
            const auto numBars = (int) kinds.size();
            const auto downbeat = bar * beatsPerBar;
            const auto previous = bar > 0 ? kinds[(size_t) bar - 1] : BarKind::main;

            switch (mark)
            {
                case SectionMark::intro:
                    if (bar != 0)
                        return fail (where, "[intro] opens the chart: it plays the first two bars");
                    addCommand (atStart(), Command::IntroEnding);
                    // The limit keeps a chart of one bar inside the array.
                    for (int b = 0; b < std::min (2, numBars); ++b)
                        kinds[(size_t) b] = BarKind::intro;
                    return;

                case SectionMark::variation1:
                case SectionMark::variation2:
                case SectionMark::variation3:
                case SectionMark::variation4:
                {
                    // Relies on the four variation marks being consecutive: variation3 gives
                    // argument 2.
                    const auto variation = (int) mark - (int) SectionMark::variation1;
                    // With 4-beat bars, a variation on the third bar has its downbeat at beat 8
                    // and is pressed at 6.9375. The bar's kind is left alone, so a fill may follow
                    // it.
                    addCommand (bar == 0 ? atStart() : onBeat (downbeat - variationRequestBeats), Command::Variation, variation);
                    return;
                }

                case SectionMark::fill:
                case SectionMark::breakBar:
                    if (bar == 0 || previous != BarKind::main)
                        return fail (where, std::string ("[") + std::string (sectionMarkName (mark))
                                                + "] is asked for in the bar before it, which must be a main bar (not the first bar, the intro, a fill or a break)");
                    // Recorded so that a fill or break marked on the next bar is refused.
                    kinds[(size_t) bar] = mark == SectionMark::fill ? BarKind::fill : BarKind::breakBar;
                    addCommand (onBeat (downbeat - wholeBarRequestBeats),
                                            mark == SectionMark::fill ? Command::Fill : Command::Break);
                    return;

                case SectionMark::ending:
                    if (bar != numBars - 2)
                        return fail (where, "[ending] plays two bars and stops: put it on the second-to-last bar");
                    if (bar == 0 || previous == BarKind::intro)
                        return fail (where, "[ending] is asked for in the bar before it, which must not be the first bar or the intro");
                    // The check for the second-to-last bar has already proved that the next index
                    // exists. In a chart of 8 bars these are indexes 6 and 7.
                    kinds[(size_t) bar] = kinds[(size_t) bar + 1] = BarKind::ending;
                    addCommand (onBeat (downbeat - wholeBarRequestBeats), Command::IntroEnding);
                    return;
            }
        }

        /** Slot count must split the bar into whole steps. */
        bool checkSlots (size_t count, TextPosition where, const char* what)
        {
            // The zero test must come first, as it guards the remainder here and the callers'
            // division by the slot count. With 16 steps 3 slots are refused, while with 12 steps
            // they last 4 steps each.
            if (count > 0 && setting.stepsPerBar % (int) count == 0)
                return true;

            std::string counts;
            for (int n = 1; n <= setting.stepsPerBar; ++n)
                if (setting.stepsPerBar % n == 0)
                    counts += (counts.empty() ? "" : ", ") + std::to_string (n);
            fail (where, "a bar of " + std::to_string (setting.stepsPerBar) + " steps splits evenly into " + counts + " "
                             + what + "; this one has " + std::to_string (count));
            return false;
        }

        void planChords (int bar)
        {
            const auto& slots = chart.bars[(size_t) bar].chords;
            if (! checkSlots (slots.size(), chart.bars[(size_t) bar].position, "chords"))
                return;

            const auto slotBeats = beatsPerBar / (double) slots.size();
            for (size_t i = 0; i < slots.size(); ++i)
            {
                const auto& slot = slots[i];
                // A hold writes nothing: the keys pressed earlier simply stay down.
                if (slot.isHold)
                    continue;

                // Giving every chord an explicit bass makes C and C/C equal in the comparisons
                // below.
                const auto wanted = withBass (slot.chord);
                const auto keys = chordKeysFor (wanted, setting.splitNote);
                // The keys are run through the recogniser now, so a chord it would misread is
                // reported with its place in the chart instead of being played wrongly.
                if (const auto heard = chordHeardIn (keys); ! soundsTheSame (heard, wanted))
                    return fail (slot.position, "the instrument cannot be shown " + slot.text + " with keys alone: it reads them as "
                                                    + chordText (heard) + " (a slash chord's bass must be one of the chord's own notes)");

                // Repeating the current chord presses nothing and adds no entry to the display's
                // list.
                if (wanted == currentChord)
                    continue;

                // In the second 4-beat bar, the second of two chords falls on beat 4 + 2 = 6. No
                // lead is subtracted: events on the beat are shifted later by the lead, so keys
                // timed ahead of beat 6 come out one lead earlier.
                const auto beat = bar * beatsPerBar + (double) i * slotBeats;
                pressChord (aheadOf (beat), keys);
                result.plan.chordChanges.push_back ({ beat, wanted });
                currentChord = wanted;
            }
        }

        // Going from C (48, 52, 55) to Am (45, 48, 52) puts 45 down, lets 48 and 52 up and down
        // again in turn, and only then releases 55.
        void pressChord (When when, const std::vector<int>& keys)
        {
            // Every key goes down again, even one that stays, since only a key
            // going down makes the recogniser listen. Keys of the old chord are
            // let go only afterwards, so the zone is never empty in between.
            for (const auto key : keys)
            {
                if (std::find (heldKeys.begin(), heldKeys.end(), key) != heldKeys.end())
                    addKey (when, ChartEvent::Kind::keyUp, key);
                addKey (when, ChartEvent::Kind::keyDown, key, chordVelocity);
            }
            for (const auto key : heldKeys)
                if (std::find (keys.begin(), keys.end(), key) == keys.end())
                    addKey (when, ChartEvent::Kind::keyUp, key);
            // Replaced last, because both loops compare against the old chord's keys.
            heldKeys = keys;
        }

        void planMelody (int bar)
        {
            const auto& chartBar = chart.bars[(size_t) bar];
            const auto downbeat = bar * beatsPerBar;

            if (chartBar.melody.empty())
            {
                // A bar without melody silences a note left over from the bar before; a hold slot
                // is what carries a note across the bar line.
                endMelodyNote (onBeat (downbeat));
                return;
            }
            if (! checkSlots (chartBar.melody.size(), chartBar.melodyPosition, "melody notes"))
                return;

            const auto slotBeats = beatsPerBar / (double) chartBar.melody.size();
            for (size_t i = 0; i < chartBar.melody.size(); ++i)
            {
                const auto& slot = chartBar.melody[i];
                const auto when = onBeat (downbeat + (double) i * slotBeats);
                if (slot.kind == MelodySlot::hold)
                    continue;

                // The old note ends before the new one starts on the same beat, so a repeated
                // pitch is struck again.
                endMelodyNote (when);
                if (slot.kind == MelodySlot::rest)
                    continue;

                // A note equal to the split is allowed: with a split of 60, 60 passes and 59 is
                // refused.
                if (slot.note < setting.splitNote)
                    return fail (slot.position, "the melody note is below the split (note " + std::to_string (setting.splitNote)
                                                    + "), where it would be read as a chord key");
                addKey (when, ChartEvent::Kind::keyDown, slot.note, melodyVelocity);
                melodyNote = slot.note;
            }
        }

        // Does nothing when no note is sounding, so it can be called at any slot or bar line.
        void endMelodyNote (When when)
        {
            if (melodyNote >= 0)
                addKey (when, ChartEvent::Kind::keyUp, melodyNote);
            melodyNote = -1;
        }

        const ChordChart& chart;
        const ChartPlanner::Setting setting;
        const double beatsPerBar;

        ChartPlanner::Result result;
        // The current chord's keys only; the melody's key is tracked separately in melodyNote.
        std::vector<int> heldKeys;
        Chord currentChord;
        int melodyNote = -1;
    };
}

int64_t ChartPlanner::chordLeadSamples (double sampleRate) noexcept
{
    // The margin is never less than one sample, so even at a very low rate the lead exceeds the
    // truncated reading delay.
    return (int64_t) (sampleRate * chordReadingDelaySeconds) + std::max ((int64_t) 1, (int64_t) std::llround (sampleRate * marginSeconds));
}

ChartPlanner::Result ChartPlanner::plan (const ChordChart& chart, const Setting& setting)
{
    // Only stepsPerBar and splitNote affect the plan. An empty chart still gets a start and a stop
    // on beat 0, but its zero bars make ChartSong::isEmpty true, so the player will not start it.
    return Builder (chart, setting).run();
}

} // namespace QVT
