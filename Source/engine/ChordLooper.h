#pragma once

#include "engine/EngineStatus.h"
#include "records/EngineCommand.h"
#include "engine/HandOff.h"
#include "records/Chord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace QVT
{

/** One recorded change: a chord, or (with arrangement on) a variation, fill
    or break command, at the step of the loop where it takes effect. */
struct LoopEvent
{
    enum Type : int32_t
    {
        chordChange = 0,
        variation = 1,
        fill = 2,
        breakCommand = 3
    };

    int32_t bar = 0;
    int32_t step = 0;
    int32_t type = chordChange;
    int32_t arg = 0;       // the variation, for variation events
    int32_t root = -1;     // the chord current when the event was recorded
    int32_t chordType = 0;
    int32_t bass = -1;
};

/** Records the player's chord changes for a number of bars while the rhythm
    runs, then plays them back in a loop so that both hands are free for the
    melody.

    Everything runs on the audio thread except copyFinishedLoop and
    installLoop, which the saved state calls on the message thread. The two
    never share a lock: a finished take is published by the audio thread for
    saving through a triple buffer, and a loaded take reaches the audio thread
    through a hand-off, which it takes in at its next call. */
class ChordLooper
{
public:
    static constexpr int maxEvents = 4096;
    static constexpr int32_t maxLengthBars = 256;
    static constexpr int32_t defaultLengthBars = 16;

    /** What the looper needs of the rest of the engine, all on the audio thread. */
    struct Host
    {
        virtual ~Host() = default;
        virtual Chord currentChord() const = 0;
        virtual int32_t currentStep() const = 0;       // the step that sounds next
        virtual int32_t currentVariation() const = 0;
        virtual bool isInMainSection() const = 0;
        /** Makes the chord current and lets the band follow it. */
        virtual void replayChord (const Chord& chord) = 0;
        /** Runs a Variation, Fill or Break command as if its button was pressed. */
        virtual void replayCommand (Command code, int32_t arg) = 0;
        virtual void restoreVariation (int32_t variation) = 0;
    };

    /** A finished loop as the saved state keeps it. Message thread only. */
    struct Content
    {
        bool isLooping = false; // false: Ready
        int32_t lengthBars = defaultLengthBars;
        int32_t startVariation = 0;
        bool arrangement = true;
        std::vector<LoopEvent> events;
    };

    explicit ChordLooper (Host& hostToUse) : host (hostToUse) {}

    // Audio thread
    /** Takes in a loop installed since the last call: once a block, before
        the block's commands and steps. */
    void takeInstalledLoop() noexcept;
    /** The length and arrangement switch that the next take will use. */
    void setTakeSettings (int32_t lengthBars, bool arrangement) noexcept;
    void handleCommand (Command code);
    void onStep (int32_t step);
    void onBar();
    void onStart (bool introWasArmed);
    void onStop();
    void recordEvent (int32_t type, int32_t arg);

    // Any thread
    LooperState getState() const noexcept { return state.load (std::memory_order_acquire); }
    int32_t getLoopBar() const noexcept { return loopBar.load (std::memory_order_relaxed); }
    int32_t getLengthBars() const noexcept { return lengthBars.load (std::memory_order_relaxed); }

    // Message thread
    /** Copies a Looping or Ready loop with at least one event; false otherwise. */
    bool copyFinishedLoop (Content& destination) const;
    /** Replaces whatever the looper holds, a take in progress included. The
        loop waits for the next start or Main bar line. Its state shows at
        once; its events reach the audio thread at its next call. */
    void installLoop (const Content& source);

    // For tests, on the audio thread's side
    int getEventCount() const noexcept { return count; }
    const LoopEvent& getEvent (int index) const noexcept { return events[(size_t) index]; }

private:
    /** A finished take as published for saving. */
    struct FinishedTake
    {
        std::array<LoopEvent, maxEvents> events {};
        int count = 0;
        int32_t lengthBars = defaultLengthBars;
        int32_t startVariation = 0;
        bool arrangement = true;
    };

    void startRecording();
    void empty() noexcept;
    void setState (LooperState s) noexcept { state.store (s, std::memory_order_release); }
    void publishTake() noexcept;
    void setLoopBar (int32_t bar) noexcept { loopBar.store (bar, std::memory_order_relaxed); }
    void applyEvent (const LoopEvent& event);

    Host& host;

    std::array<LoopEvent, maxEvents> events {};
    int count = 0;
    std::atomic<int32_t> lengthBars { defaultLengthBars };
    std::atomic<int32_t> loopBar { 0 };    // -1 while playback waits for its start
    int cursor = 0;
    int32_t startVariation = 0;
    bool arrangement = true;
    bool replaying = false;
    std::atomic<LooperState> state { LooperState::Empty };

    HandOff<Content> installed;                 // loaded loops, from the message thread
    mutable TripleBuffer<FinishedTake> finished; // finished takes, for the message thread

    // The parameters the next take starts from.
    int32_t takeLengthBars = defaultLengthBars;
    bool takeArrangement = true;
};

} // namespace QVT
