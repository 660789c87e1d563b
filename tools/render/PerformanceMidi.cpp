/*
 * Turns the logged performance into MIDI tracks in one pass over the events. fromEvents takes each
 * event's sample, shifts it by the lead-in and has a TempoMap turn it into a tick, then puts it on
 * the conductor track or on the track of its part. Tempo events change the map as they are met, so
 * the events have to come in time order. Started notes are counted until they end, and those left
 * over are closed at the end tick.
 */
#include "PerformanceMidi.h"

#include "style/ChordType.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace QVT::Render
{

namespace
{
    static constexpr int markerMeta = 6;
    static constexpr int cueMeta = 7;
    static constexpr int trackNameMeta = 3;
    static constexpr double microsecondsPerMinute = 60.0e6;
    static constexpr double defaultTempo = 120.0;

    /** Samples to ticks as a reader of the file will see them: a new tempo
        starts on a whole tick, and the tick's time is the one the previous
        tempo gives it, not the sample the change happened at. */
    class TempoMap
    {
    public:
        // Starts at 120 BPM, the tempo a MIDI reader assumes before the first tempo event. At
        // 48000 Hz that is 0.04 ticks a sample, so one second is 1920 ticks.
        explicit TempoMap (double rate) : sampleRate (rate) { setTempo (0.0, defaultTempo); }

        /** Returns the tick the tempo starts at and the tempo as written. */
        std::pair<int64_t, int> setTempo (double sample, double bpm)
        {
            // The maximum keeps a tempo from starting before the previous one.
            const auto tick = std::max (originTick, tickAt (sample));
            // Moves the origin by whole ticks at the old tempo, so this has to run before
            // ticksPerSample changes. At 0.04 ticks a sample, a change at sample 30010 falls on
            // tick 1200, whose time is sample 30000.
            originSample += (double) (tick - originTick) / ticksPerSample;
            originTick = tick;
            // The ticks below are derived from this rounded value, not from bpm: 132 BPM gives
            // 454545 microseconds, and using the exact tempo would let events drift from what the
            // file says.
            microsecondsPerQuarter = std::max (1, (int) std::lround (microsecondsPerMinute / std::max (1.0, bpm)));
            ticksPerSample = PerformanceMidi::ticksPerQuarter * 1.0e6 / ((double) microsecondsPerQuarter * sampleRate);
            return { tick, microsecondsPerQuarter };
        }

        int64_t tickAt (double sample) const
        {
            return originTick + std::llround ((sample - originSample) * ticksPerSample);
        }

    private:
        double sampleRate;
        int64_t originTick = 0;
        double originSample = 0.0;
        double ticksPerSample = 1.0;
        int microsecondsPerQuarter = 500000;
    };

    int midiVelocity (float velocity)
    {
        return PerformanceMidiMap::velocityOf (velocity);
    }

    size_t trackOf (Part part)
    {
        switch (part)
        {
            case Part::Bass:   return 0;
            case Part::Chords: return 1;
            case Part::Solo:   return 2;
            case Part::Drums:  break;
        }
        // Drums get the index just past partChannels, which is how the note cases tell them from
        // the pitched parts.
        return 3;
    }

    juce::MidiMessage at (juce::MidiMessage message, int64_t tick)
    {
        message.setTimeStamp ((double) tick);
        return message;
    }
}

std::string PerformanceMidi::sectionName (int section, int variation)
{
    // The variation counts from 0 in the log and from 1 in the text, and is clamped first: 1 gives
    // Var 2, and 7 gives Var 4.
    const auto var = "Var " + std::to_string (std::clamp (variation, 0, 3) + 1);
    switch (section)
    {
        case 0: return "Intro";
        case 1: return var;
        case 2: return "Fill to " + var;
        case 3: return "Break";
        case 4: return "Ending";
        default: return "Stop";
    }
}

juce::MidiFile PerformanceMidi::fromEvents (const std::vector<PerformanceEvent>& events, double sampleRate, int64_t firstSample, int64_t endSample,
                                            int countInStepsPerBar)
{
    TempoMap tempoMap (sampleRate);
    juce::MidiMessageSequence conductor;
    std::array<juce::MidiMessageSequence, 4> tracks; // bass, chords, solo, drums
    std::map<std::pair<size_t, int>, int> sounding;  // (track, pitch) -> notes started and not ended

    // What happened during the lead-in (the first chord's recognition) is
    // written at its end, where the file starts.
    const auto sampleOf = [firstSample] (int64_t sample) { return (double) std::max ((int64_t) 0, sample - firstSample); };

    const char* const names[] { "Bass", "Chords", "Solo", "Drums" };
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        tracks[t].addEvent (juce::MidiMessage::textMetaEvent (trackNameMeta, names[t]));
        if (t < partChannels.size())
            tracks[t].addEvent (juce::MidiMessage::programChange (partChannels[t], partPrograms[t]));
    }

    // Zero until a signature is written, so the first bar line with a positive count writes one,
    // unless the count-in already wrote the same.
    int stepsPerBar = 0;
    if (countInStepsPerBar > 0)
    {
        stepsPerBar = countInStepsPerBar;
        // Four steps make a quarter note: 16 steps are 4/4 and 12 are 3/4.
        conductor.addEvent (at (juce::MidiMessage::timeSignatureMetaEvent (stepsPerBar / 4, 4), 0));
        conductor.addEvent (at (juce::MidiMessage::textMetaEvent (cueMeta, "Count-in"), 0));
    }

    for (const auto& e : events)
    {
        const auto sample = sampleOf (e.sample);
        using Type = PerformanceEvent::Type;
        switch (e.type)
        {
            case Type::tempo:
            {
                const auto [tick, microseconds] = tempoMap.setTempo (sample, e.tempo);
                conductor.addEvent (at (juce::MidiMessage::tempoMetaEvent (microseconds), tick));
                break;
            }
            case Type::barLine:
                if (e.stepsPerBar != stepsPerBar && e.stepsPerBar > 0)
                {
                    stepsPerBar = e.stepsPerBar;
                    conductor.addEvent (at (juce::MidiMessage::timeSignatureMetaEvent (stepsPerBar / 4, 4), tempoMap.tickAt (sample)));
                }
                break;
            case Type::chord:
                conductor.addEvent (at (juce::MidiMessage::textMetaEvent (markerMeta, e.chord.isNone() ? "N.C." : chordText (e.chord)),
                                        tempoMap.tickAt (sample)));
                break;
            case Type::section:
                conductor.addEvent (at (juce::MidiMessage::textMetaEvent (cueMeta, sectionName (e.section, e.variation)), tempoMap.tickAt (sample)));
                break;
            case Type::noteStart:
            {
                const auto track = trackOf (e.part);
                if (track >= partChannels.size())
                    break;
                tracks[track].addEvent (at (juce::MidiMessage::noteOn (partChannels[track], e.pitch, (juce::uint8) midiVelocity (e.velocity)),
                                            tempoMap.tickAt (sample)));
                ++sounding[{ track, e.pitch }];
                break;
            }
            case Type::noteEnd:
            {
                const auto track = trackOf (e.part);
                auto open = sounding.find ({ track, e.pitch });
                // An end without a counted start is dropped, so the track gets no note-off that
                // lacks its note-on.
                if (open == sounding.end() || open->second == 0)
                    break;
                --open->second;
                tracks[track].addEvent (at (juce::MidiMessage::noteOff (partChannels[track], e.pitch), tempoMap.tickAt (sample)));
                break;
            }
            case Type::drumHit:
            {
                const auto note = PerformanceMidiMap::drumNoteOf (e.instrument);
                tracks[3].addEvent (at (juce::MidiMessage::noteOn (drumChannel, note, (juce::uint8) midiVelocity (e.velocity)), tempoMap.tickAt (sample)));
                // The length becomes ticks at the tempo of the hit, as later tempo events have not
                // been read yet.
                tracks[3].addEvent (at (juce::MidiMessage::noteOff (drumChannel, note), tempoMap.tickAt (sample + drumNoteSeconds * sampleRate)));
                break;
            }
            case Type::step:
                break;
        }
    }

    // Uses the last tempo met. A pitch started twice and not ended gets two note-offs here.
    const auto endTick = tempoMap.tickAt (sampleOf (endSample));
    for (const auto& [key, count] : sounding)
        for (int i = 0; i < count; ++i)
            tracks[key.first].addEvent (at (juce::MidiMessage::noteOff (partChannels[key.first], key.second), endTick));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (conductor);
    for (auto& track : tracks)
    {
        track.updateMatchedPairs();
        file.addTrack (track);
    }
    return file;
}

} // namespace QVT::Render
