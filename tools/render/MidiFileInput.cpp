/*
 * Loads a Standard MIDI File into one merged list of notes and controllers timed in seconds, then
 * lays that list out as a render plan at a given sample rate. The chunk layout is checked by hand
 * before the framework parses the same bytes, so that a refusal can say what is wrong and where.
 * The plan is built from what loading left in the object, so a load has to succeed first.
 */
#include "MidiFileInput.h"

#include "records/EngineCommand.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QVT::Render
{

namespace
{
    // The most significant byte comes first: 00 00 01 E0 gives 480. The caller makes sure the
    // bytes exist, and 4 is the most the result can hold.
    uint32_t bigEndian (const uint8_t* p, int bytes) noexcept
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    /** Why the bytes are not a Standard MIDI File, and where: the chunks'
        layout, which the framework's reader only accepts or refuses. */
    std::optional<std::string> layoutProblem (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const uint8_t*> (data.getData());
        const auto size = data.getSize();
        static constexpr size_t headerSize = 14;

        if (size < headerSize)
            return "it is too short for a Standard MIDI File (" + std::to_string (size) + " bytes; the header alone takes 14)";
        if (std::memcmp (bytes, "MThd", 4) != 0)
            return "it does not start with the \"MThd\" header chunk";
        if (bigEndian (bytes + 4, 4) < 6)
            return "its header chunk at byte 0 is shorter than the 6 bytes it needs";

        const auto tracks = bigEndian (bytes + 10, 2);
        if (tracks == 0)
            return "its header announces no track";

        // The header states its own length and may be longer than 6 bytes, so the first chunk is
        // found from that length; with the usual 6 it is at byte 14.
        size_t at = 8 + bigEndian (bytes + 4, 4);
        uint32_t found = 0;
        while (at + 8 <= size)
        {
            const auto length = bigEndian (bytes + at + 4, 4);
            // The loop condition keeps at + 8 within size, so this subtraction cannot wrap below
            // zero, whatever length the chunk claims.
            if (length > size - at - 8)
                return "the chunk at byte " + std::to_string (at) + " claims " + std::to_string (length) + " bytes, but only "
                       + std::to_string (size - at - 8) + " follow";
            // Chunks of another type are stepped over by their length and do not count as tracks.
            if (std::memcmp (bytes + at, "MTrk", 4) == 0)
                ++found;
            at += 8 + length;
        }
        // One to seven bytes are left over here, too few for a chunk's type and length.
        if (at < size)
            return "it ends inside a chunk header at byte " + std::to_string (at);
        if (found < tracks)
            return "its header announces " + std::to_string (tracks) + " tracks, but it holds " + std::to_string (found);
        return std::nullopt;
    }
}

std::optional<std::string> MidiFileInput::load (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return "cannot open " + path;

    if (const auto problem = layoutProblem (data))
        return path + " is not a Standard MIDI File: " + *problem;

    juce::MemoryInputStream stream (data, false);
    juce::MidiFile midiFile;
    if (! midiFile.readFrom (stream))
        return path + " is not a Standard MIDI File: the events of a track cannot be read";
    if (midiFile.getTimeFormat() <= 0)
        return file.getFullPathName().toStdString() + " counts time in SMPTE frames, which is not supported: save it with beats";

    juce::MidiMessageSequence tempoEvents;
    midiFile.findAllTempoEvents (tempoEvents);
    // This has to come before the conversion to seconds, while the time stamps are still ticks
    // that the message can name. It also keeps the division below from dividing by zero.
    for (const auto* holder : tempoEvents)
        if (holder->message.getTempoSecondsPerQuarterNote() <= 0.0)
            return path + " sets a tempo of 0 at tick " + std::to_string ((int64_t) holder->message.getTimeStamp()) + ", at which nothing would ever play";
    if (tempoEvents.getNumEvents() > 0)
        tempo = 60.0 / tempoEvents.getEventPointer (0)->message.getTempoSecondsPerQuarterNote();

    midiFile.convertTimestampTicksToSeconds();
    events.clear();
    endSeconds = 0.0;
    for (int track = 0; track < midiFile.getNumTracks(); ++track)
    {
        const auto* sequence = midiFile.getTrack (track);
        for (const auto* holder : *sequence)
        {
            const auto& message = holder->message;
            // Every event counts here, also those not kept for playing, so silence up to a late
            // end-of-track mark is part of the length.
            endSeconds = std::max (endSeconds, message.getTimeStamp());
            if (message.isNoteOnOrOff() || message.isController())
                events.addEvent (message);
        }
    }
    events.sort();

    // A note-on with velocity 0 is a note-off by the MIDI convention and does not count as a note
    // here.
    const auto hasNote = std::any_of (events.begin(), events.end(), [] (const auto* holder) { return holder->message.isNoteOn(); });
    if (! hasNote)
        return path + " holds no note to play";
    return std::nullopt;
}

RenderPlan MidiFileInput::plan (double sampleRate, double tailSeconds) const
{
    RenderPlan plan;
    const auto toSample = [sampleRate] (double seconds) { return (int64_t) std::llround (seconds * sampleRate); };

    plan.addCommand (0, Command::SyncStart);
    for (const auto* holder : events)
        plan.addMidi (toSample (holder->message.getTimeStamp()), holder->message);

    // A file of 10 seconds with a tail of 2 at 48000 Hz stops at sample 480000 and renders 576000
    // samples.
    const auto end = toSample (endSeconds);
    plan.addCommand (end, Command::Stop);
    plan.outputSamples = end + toSample (tailSeconds);
    plan.sortByTime();
    return plan;
}

} // namespace QVT::Render
