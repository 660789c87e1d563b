#pragma once

#include "engine/EngineStatus.h"
#include "records/EngineCommand.h"
#include "records/HostPosition.h"
#include "records/Overrides.h"
#include "records/DrumGrid.h"
#include "records/LinePattern.h"
#include "style/StyleLibrary.h"

#include <array>
#include <cstdint>
#include <string>

namespace QVT
{

/** The step clock and the song sections: decides when the accompaniment
    plays and which drum section and lines each sixteenth step reads, and
    moves through intro, variations, fills, break and ending at bar lines.

    Audio thread only. It makes no sound itself: every strike, note and
    looper event goes out through the Listener, which the engine implements.
    Nothing allocates after construction and prepare. */
class Transport
{
public:
    static constexpr double beatsPerStep = 0.25;

    /** A fill or break asked for in a bar's last this many steps would be
        too short to be heard as one, so it takes the whole next bar instead;
        whoever presses on a plan (a chart, a loop written as one) presses
        before them. */
    static constexpr int lateStepsInBar = 2;

    /** What the transport asks of the rest of the engine. Every call comes
        from inside one of the transport's own operations, on the audio thread. */
    struct Listener
    {
        virtual ~Listener() = default;

        virtual void triggerDrum (int instrument, float velocity, float tuneSemitones) = 0;

        /** The bass step, then the chord step; the engine plays them only when
            there is a current chord. */
        virtual void playPartSteps (const LinePattern& bassLine, const LinePattern& chordLine, int stepInBar, int barCounter) = 0;

        /** Every bass and chord note off, both tie holds cleared, pending strums dropped. */
        virtual void releaseAccompaniment() = 0;

        /** The next bass note is chosen as if none had played before it. */
        virtual void forgetBassNote() = 0;

        /** A new rhythm is in force: reselect its kit, refresh the part tones. */
        virtual void rhythmSelected (int rhythmIndex) = 0;

        // The looper's hooks.
        virtual void onStep (int step) = 0;
        virtual void onBar() = 0;
        virtual void onStart (bool introWasArmed) = 0;
        virtual void onStop() = 0;

        /** A Variation, Fill or Break command arrived while playing; a recording
            looper keeps it. Fill and Break carry arg 0. */
        virtual void recordCommand (Command code, int arg) = 0;
    };

    static constexpr double minTempo = 30.0;
    static constexpr double maxTempo = 300.0;
    static constexpr double defaultTempo = 120.0;
    static constexpr double defaultSampleRate = 48000.0;

    explicit Transport (Listener& listenerToUse);

    /** Stops, keeps the rate, and makes sure the fixed break and ending
        figures exist before the first tick needs them. */
    void prepare (double newSampleRate);

    /** Custom drum sections, swing and tuning are read through this from now
        on; null means there are none. The record must outlive its use here. */
    void setContent (const Overrides* newContent) noexcept { content = newContent; }

    void setTempo (double bpm) noexcept;
    void setAutoFillBars (int bars) noexcept { autoFillBars = bars; }

    /** The bass and chord pattern choices, so that the lines for each step
        can be looked up. */
    void setPatterns (int bassPatternIndex, int chordPatternIndex) noexcept;

    /** The rhythm parameter's value: taken at once while stopped, at the next
        bar line (or the next start) while playing. */
    void setRhythm (int index);

    /** On a bar line, before its first step: a rhythm waiting for a bar line
        is taken now rather than at the next one. */
    void takeRhythmAtBarLine();

    /** Makes the rhythm current now and tells the listener. */
    void selectRhythm (int index);

    /** Executes one of the transport's panel commands; the looper's codes and
        unknown codes are ignored. */
    void handleCommand (Command code, int arg);

    void start();
    void stop();

    /** The host's transport at the start of a block, before the block's
        commands. While the host plays the band runs on the host's grid: a
        host start starts it at the step that is due, a jump or a loop moves
        it to the step due there, and the host's stop stops it (an ending
        asked for plays out first, at the host's last tempo). A block in
        which the host does not play leaves a band started at the panel
        running on its own. */
    void followHost (const HostPosition& host);

    /** The band no longer follows the host; it plays on from where it is,
        at its own tempo. */
    void stopFollowingHost() noexcept;

    bool isFollowingHost() const noexcept { return following; }

    /** Puts the variation in force at once, as a replayed loop does at the
        start of each pass. */
    void setVariation (int newVariation) noexcept;

    /** A fill into the target variation: from the current step when enough of
        the bar is left, else as the whole next bar. */
    void requestFill (int targetVariation);

    /** Where a step of the bar sounds, in beats from the bar's start, with
        the rhythm's swing. */
    double stepPosition (int stepIndex) const;

    /** Sounds one step and schedules the next; the render loop calls it when isTickDue. */
    void tick();

    /** The bar-line logic; runs at the end of a bar's last tick. */
    void onBarEnd();

    // Synchronised start
    /** A chord key went down: with SYNC armed and the rhythm stopped, the
        start now waits for the chord. */
    void chordKeyWentDown() noexcept;

    /** Chord recognition produced a chord (root 0 or more): a waiting start
        happens now, so the first step coincides with the chord. */
    void chordRecognised();

    // The render loop
    bool isTickDue() const noexcept { return playing && samplesToNextStep < tickThresholdSamples; }

    /** The longest chunk the render loop may render before the next tick. */
    int chunkLimit (int remaining) const noexcept;

    void advance (int samples) noexcept;

    // State, for the display and the engine
    bool isPlaying() const noexcept { return playing; }
    bool isEndingPending() const noexcept { return endingPending; }
    Section getSection() const noexcept { return section; }
    int32_t getVariation() const noexcept { return variation; }
    int32_t getNextVariation() const noexcept { return nextVariation; }
    int32_t getStep() const noexcept { return step; }
    int32_t getRhythmIndex() const noexcept { return rhythmIndex; }
    int32_t getStepsPerBar() const noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    /** Writes the transport's fields of the status as the panel shows them. */
    void fillStatus (EngineStatus& status) const noexcept;

private:
    // A tick falls on the first sample at which less than half a sample is left.
    static constexpr double tickThresholdSamples = 0.5;

    // Seeds the generator for random drum steps; also the fallback when a
    // rhythm's own seed would be 0, which xorshift never leaves.
    static constexpr uint32_t defaultRandomSeed = 19088743u;

    /** A drum section to read, whether built in (DrumGrid) or custom (SectionText). */
    struct GridView
    {
        int32_t bars = 0;
        const std::array<std::string, numDrumInstruments>* lanes = nullptr;
    };

    int effectiveRhythmIndex() const noexcept;
    const RhythmOverride* customRhythm() const;
    float tuneFor (int instrument) const;
    double swingAmount() const;
    double samplesPerBeat() const noexcept;

    GridView variationGrid (int variationIndex) const;
    GridView fillGrid (int targetVariation) const;
    GridView currentGrid (int& barToRead) const;

    void alignToHost();
    void retimeToHost();

    void strikeGrid (const GridView& grid, int barToRead);
    void playLines();
    float randomStepVelocity() noexcept;
    void enterBreakNow();

    Listener& listener;
    const Rhythm* rhythm = nullptr;
    const Overrides* content = nullptr;

    double sampleRate = defaultSampleRate;
    double tempo = defaultTempo;
    int autoFillBars = 0;
    int bassPattern = 0;
    int chordPattern = 0;

    bool playing = false;
    bool introArmed = false;
    bool syncArmed = false;
    bool startOnChord = false;
    Section section = Section::Main;
    int32_t variation = 0;
    int32_t nextVariation = 0;
    int32_t sectionBar = 0;
    int32_t step = 0;
    bool fillPending = false;
    bool breakPending = false;
    bool endingPending = false;
    bool crashPending = false;
    double samplesToNextStep = 0.0; // fractional: carried from step to step so the tempo never drifts
    uint32_t randomState = defaultRandomSeed;
    int32_t rhythmIndex = -1; // -1 until the first selection
    int32_t pendingRhythm = -1;

    // Following a playing host. Positions are the host's quarter notes.
    bool following = false;              // locked to the host's grid
    bool onHostClock = false;            // steps last as the host's tempo says (also while an ending plays out after its stop)
    double hostSamplesPerQuarter = 0.0;
    double hostPpq = 0.0;                // the host's position at the next sample to render
    double lastReportedPpq = 0.0;        // the position the host gave last
    double hostBarStartPpq = 0.0;        // one of the host's bar lines
    double hostBarQuarters = 4.0;
    double barStartPpq = 0.0;            // where the band's current bar began
};

} // namespace QVT
