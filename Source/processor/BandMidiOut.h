#pragma once

#include "engine/PerformanceEventList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace QVT
{

/** The band sent as MIDI: every note start and end and every drum hit the
    engine logs, bass on channel 1, chords on 2, the solo voice with its
    harmony on 3 and the drums on 10 (PerformanceMidiMap), so that a host can
    record the accompaniment or play it on other instruments.

    Timing: an event goes out at the sample its sound comes out, the engine's
    sample plus the processor's latency (the limiter's look-ahead). The host
    compensates the latency the plug-in reports for everything the plug-in
    sends, so MIDI and audio stay together whether it compensates or not; an
    event that falls beyond the block waits for the next one.

    Every note-on gets its note-off: from the log (release, gate end, stolen
    voice, harmony slide), after the drum note's length, or, when the
    performance is cut off (prepare, a loaded state, the end of playback, a
    bypass), at the start of the next block for every note still sounding.

    All buffers are sized by prepare. On the audio thread nothing allocates:
    a note-on that finds no room is dropped and counted, a note-off waits
    for the next block. */
class BandMidiOut
{
public:
    BandMidiOut();

    /** With the audio stopped: sizes everything for blocks of up to
        maxBlockSamples. Notes sent before end at the next block's start;
        what was waiting to go out is forgotten, as the engine forgets it. */
    void prepare (double sampleRate, int maxBlockSamples, int latencySamples);

    /** Any thread: every note sounding ends at the start of the next block,
        and note ends the engine logs later for them are not sent again. */
    void requestAllNotesOff() noexcept { allNotesOffRequested.store (true); }

    /** Where the engine writes this block's events (audio thread). */
    PerformanceEventList& events() noexcept { return blockEvents; }

    /** Audio thread, once the block is rendered and the host's MIDI in is
        played: replaces what the host's buffer holds by the MIDI out due in
        this block. blockStartSample is the engine's clock at its start. */
    void writeBlock (juce::MidiBuffer& hostMidi, int64_t blockStartSample, int numSamples) noexcept;

    /** Events lost for want of room since construction. */
    uint64_t getDroppedCount() const noexcept { return dropped + blockEvents.getDroppedCount(); }

private:
    /** One message waiting for its block, at its output sample. */
    struct Pending
    {
        int64_t sample = 0;
        uint8_t status = 0;
        uint8_t note = 0;
        uint8_t velocity = 0;
    };

    void queue (int64_t sample, int status, int note, int velocity) noexcept;
    void queueEvent (const PerformanceEvent& event) noexcept;
    void endEverySentNote (int64_t sample) noexcept;

    using NoteCounts = std::array<std::array<uint8_t, 128>, 16>;

    PerformanceEventList blockEvents;  // audio thread
    std::vector<Pending> pending;      // audio thread; its room is set by prepare
    bool isRoomy (const juce::MidiBuffer& buffer) const noexcept;

    // A MIDI buffer tells nobody its room, so the two that prepare sizes are
    // known by their storage, wherever a swap has taken it: a host's buffer
    // of unknown room takes one in exchange for its own.
    std::array<juce::MidiBuffer, 2> spares;          // audio thread
    std::array<const uint8_t*, 2> roomyStorage {};   // the storage prepare sized
    size_t roomBytes = 0;
    NoteCounts started {};             // per channel and note: starts taken from the log and not yet ended
    NoteCounts sent {};                // per channel and note: note-ons sent and not yet ended
    int latencySamples = 0;
    int drumNoteSamples = 1;
    uint64_t dropped = 0;
    std::atomic<bool> allNotesOffRequested { false };
};

} // namespace QVT
