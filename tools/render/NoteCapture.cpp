/*
 * Reconstructs the notes the engine played by comparing its voices after each block with what was
 * seen after the block before. Pitched voices are judged by start order, note and envelope stage,
 * drum voices by their playing position. Each change goes into its part's sequence, timed in
 * output samples, and the export later converts those times to ticks at one fixed tempo. A pitched
 * note that starts and reaches its release within a single block is not recorded.
 */
#include "NoteCapture.h"

#include "engine/AccompanimentEngine.h"

namespace QVT::Render
{

namespace
{
    static constexpr int drumPart = 3;
    static constexpr int drumChannel = 10;
    static constexpr int ticksPerQuarter = 960;
    static constexpr double drumNoteSeconds = 0.1;

    // General MIDI drum notes for the kit's instruments in kit order
    // (kick, snare, rim, clap, closed, pedal and open hat, low, mid and high
    // tom, crash, ride, cowbell, clave, shaker, conga).
    static constexpr std::array<int, 16> drumNotes { 36, 38, 37, 39, 42, 44, 46, 45, 47, 50, 49, 51, 56, 75, 82, 63 };

    // Channels and programs close in colour to the built-in parts: a finger
    // bass, an electric piano and a synth lead.
    static constexpr std::array<int, 3> channels { 1, 2, 3 };
    // Counted from 0, as a program change carries them: 33 here is number 34 in a list that counts
    // from 1.
    static constexpr std::array<int, 3> programs { 33, 4, 80 };

    PartSynth& partSynth (AccompanimentEngine& engine, int part)
    {
        return part == 0 ? engine.getBassSynth() : part == 1 ? engine.getChordSynth() : engine.getSoloSynth();
    }
}

NoteCapture::NoteCapture (AccompanimentEngine& engineToWatch, double rate, int64_t leadInSamples)
    : engine (engineToWatch), sampleRate (rate), leadIn (leadInSamples)
{
    // The watching code indexes these lists by voice number without a check, so a synth must not
    // gain voices after this point.
    for (int part = 0; part < 3; ++part)
        open[(size_t) part].resize ((size_t) partSynth (engine, part).numVoices());
    drumPositions.assign ((size_t) DrumSynth::numVoices, -1.0);
}

void NoteCapture::blockFinished (int64_t firstSample, int)
{
    // Times count from the first sample kept, and all that happens in earlier blocks lands on 0.
    // With a lead of 4800, the block at 4608 gives 0 and the one at 5120 gives 320.
    const auto sample = std::max ((int64_t) 0, firstSample - leadIn);
    for (int part = 0; part < 3; ++part)
        watchPart (part, sample);
    watchDrums (sample);
}

void NoteCapture::add (int part, const juce::MidiMessage& message)
{
    parts[(size_t) part].addEvent (message);
}

void NoteCapture::watchPart (int part, int64_t sample)
{
    auto& synth = partSynth (engine, part);
    const auto channel = channels[(size_t) part];
    const auto time = (double) sample;

    for (int i = 0; i < synth.numVoices(); ++i)
    {
        const auto& voice = synth.voice (i);
        auto& seen = open[(size_t) part][(size_t) i];
        const auto sounding = voice.active && voice.stage != SynthVoice::releaseStage;
        // A voice that is struck again on the same note within one block differs only in its start
        // order.
        const auto restarted = voice.startOrder != seen.startOrder;
        const auto retargeted = seen.note >= 0 && voice.note != seen.note; // a tied note moved to the new chord

        // The note-off is added before the note-on of the same moment, so a repeated pitch is not
        // cut short by the end of its predecessor.
        if (seen.note >= 0 && (! sounding || restarted || retargeted))
        {
            add (part, juce::MidiMessage::noteOff (channel, seen.note).withTimeStamp (time));
            seen.note = -1;
        }
        if (sounding && (restarted || retargeted))
        {
            // The lower limit is 1 because a note-on with velocity 0 would be read as a note-off.
            // A voice velocity of 0.8 gives 102.
            const auto velocity = juce::jlimit (1, 127, juce::roundToInt (voice.velocity * 127.0f));
            add (part, juce::MidiMessage::noteOn (channel, voice.note, (juce::uint8) velocity).withTimeStamp (time));
            seen.note = voice.note;
        }
        // Remembered for silent voices too, so a start that was already over when the block ended
        // is not taken for a new one later.
        seen.startOrder = voice.startOrder;
    }
}

void NoteCapture::watchDrums (int64_t sample)
{
    auto& drums = engine.getDrums();
    for (int i = 0; i < DrumSynth::numVoices; ++i)
    {
        const auto& voice = drums.getVoice (i);
        auto& last = drumPositions[(size_t) i];
        // A position lower than the last one means the voice began again: from 9600 to 256 is a
        // hit, from 9600 to 10112 is the same sound going on.
        const auto isNewHit = voice.active && (last < 0.0 || voice.position < last);
        last = voice.active ? voice.position : -1.0;
        if (! isNewHit)
            continue;

        const auto note = drumNotes[(size_t) std::clamp (voice.instrument, 0, 15)];
        const auto velocity = juce::jlimit (1, 127, juce::roundToInt (voice.gain * 127.0f));
        add (drumPart, juce::MidiMessage::noteOn (drumChannel, note, (juce::uint8) velocity).withTimeStamp ((double) sample));
        // The end of a drum sound is not watched; its note-off is written ahead at a fixed
        // distance, 4800 samples at 48000 Hz.
        add (drumPart, juce::MidiMessage::noteOff (drumChannel, note).withTimeStamp ((double) sample + drumNoteSeconds * sampleRate));
    }
}

juce::MidiFile NoteCapture::toMidiFile (double tempo) const
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    // At 120 beats per minute and 48000 Hz this is 2 * 960 / 48000 = 0.04, so sample 24000 falls
    // on tick 960.
    const auto ticksPerSample = tempo / 60.0 * ticksPerQuarter / sampleRate;

    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / tempo)).withTimeStamp (0.0));
    file.addTrack (conductor);

    for (int part = 0; part < 4; ++part)
    {
        juce::MidiMessageSequence track;
        if (part < drumPart)
            track.addEvent (juce::MidiMessage::programChange (channels[(size_t) part], programs[(size_t) part]).withTimeStamp (0.0));
        for (const auto* holder : parts[(size_t) part])
            track.addEvent (holder->message.withTimeStamp (std::round (holder->message.getTimeStamp() * ticksPerSample)));
        track.sort();
        // Besides pairing the notes, this ends a note where the same key is struck again before
        // its note-off, as with drum hits less than 0.1 seconds apart.
        track.updateMatchedPairs();
        file.addTrack (track);
    }
    return file;
}

} // namespace QVT::Render
