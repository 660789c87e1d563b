#include "MidiFileInput.h"

#include "processor/EngineCommand.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace QVT::Render
{

std::optional<std::string> MidiFileInput::load (const juce::File& file)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return "cannot open " + file.getFullPathName().toStdString() + ": " + stream.getStatus().getErrorMessage().toStdString();

    juce::MidiFile midiFile;
    if (! midiFile.readFrom (stream))
        return file.getFullPathName().toStdString() + " is not a Standard MIDI File";
    if (midiFile.getTimeFormat() <= 0)
        return file.getFullPathName().toStdString() + " counts time in SMPTE frames, which is not supported: save it with beats";

    juce::MidiMessageSequence tempoEvents;
    midiFile.findAllTempoEvents (tempoEvents);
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
            endSeconds = std::max (endSeconds, message.getTimeStamp());
            if (message.isNoteOnOrOff() || message.isController())
                events.addEvent (message);
        }
    }
    events.sort();
    return std::nullopt;
}

RenderPlan MidiFileInput::plan (double sampleRate, double tailSeconds) const
{
    RenderPlan plan;
    const auto toSample = [sampleRate] (double seconds) { return (int64_t) std::llround (seconds * sampleRate); };

    plan.addCommand (0, EngineCommand::SyncStart);
    for (const auto* holder : events)
        plan.addMidi (toSample (holder->message.getTimeStamp()), holder->message);

    const auto end = toSample (endSeconds);
    plan.addCommand (end, EngineCommand::Stop);
    plan.outputSamples = end + toSample (tailSeconds);
    plan.sortByTime();
    return plan;
}

} // namespace QVT::Render
