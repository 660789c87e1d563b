/*
 * The performance log of a band is exported as a MIDI file, written to bytes, read in again and
 * compared with the log. expectFileMatchesLog does the comparison in both directions: each note of
 * the log claims one message of the file, and afterwards no message may be left unclaimed. It is
 * fed a recorded song and then a synthetic log full of tempo changes. The last test runs the
 * renderer itself and looks at what the first track says about chords, sections and metre.
 */
#include "PerformanceMidi.h"
#include "RenderTestSupport.h"
#include "golden/BandRecording.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace QVT::Testing;
using QVT::PerformanceEvent;
using QVT::Part;
using QVT::Render::PerformanceMidi;

juce::MidiFile readBack (const juce::MidiFile& written)
{
    juce::MemoryOutputStream bytes;
    EXPECT_TRUE (written.writeTo (bytes));
    // The stream reads straight from the buffer without copying it, so bytes has to outlive it.
    juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (in));
    // From here on the time stamps are seconds, worked out from the file's own tempo events, so a
    // wrong tempo map shows up as wrong times.
    file.convertTimestampTicksToSeconds();
    return file;
}

/** Seconds per tick at the tempo in force at a time of the file read back. */
double secondsPerTick (const juce::MidiFile& file, double seconds)
{
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    // Half a second, or 120 bpm, is what a MIDI file means before its first tempo event.
    auto secondsPerQuarter = 0.5;
    // The events come in order of time, so the last one not later than the given time wins.
    for (const auto* holder : tempos)
        if (holder->message.getTimeStamp() <= seconds)
            secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();
    return secondsPerQuarter / PerformanceMidi::ticksPerQuarter;
}

/** Every note start and end and every drum hit of the log is in the file
    read back, in its part's track, within half a tick: the file keeps
    the time of every event as closely as its ticks can. */
void expectFileMatchesLog (const std::vector<PerformanceEvent>& events, double sampleRate, int64_t firstSample)
{
    // The end lies one sample past the last event, so that this event is still inside. The log
    // must not be empty.
    const auto file = readBack (PerformanceMidi::fromEvents (events, sampleRate, firstSample, events.back().sample + 1));
    ASSERT_EQ (file.getNumTracks(), 5);

    std::map<Part, int> trackOf { { Part::Bass, 1 }, { Part::Chords, 2 }, { Part::Solo, 3 }, { Part::Drums, 4 } };
    // These point into file, which has to stay alive and unchanged through the comparison.
    std::map<int, std::vector<const juce::MidiMessage*>> notes;
    // Track 0 holds no part. Drum note-offs are left out because the log knows only hits, and
    // would otherwise remain unclaimed at the end.
    for (int t = 1; t < 5; ++t)
        for (const auto* holder : *file.getTrack (t))
            if (holder->message.isNoteOnOrOff() && (t < 4 || holder->message.isNoteOn()))
                notes[t].push_back (&holder->message);

    // A reader puts note-offs before note-ons of the same time, so within
    // one time the order may differ from the log's.
    std::map<int, std::vector<bool>> used;
    // One flag for each message, so two equal notes at the same time need two messages in the
    // file.
    for (const auto& [track, messages] : notes)
        used[track].assign (messages.size(), false);

    size_t compared = 0;
    for (const auto& e : events)
    {
        const auto isNote = e.type == PerformanceEvent::Type::noteStart || e.type == PerformanceEvent::Type::noteEnd;
        if (! isNote && e.type != PerformanceEvent::Type::drumHit)
            continue;

        const auto track = trackOf[e.part];
        // Events from before the first sample are expected at time zero.
        const auto seconds = (double) std::max ((int64_t) 0, e.sample - firstSample) / sampleRate;
        // The nearest tick is at most half a tick away; the tiny addition absorbs rounding in the
        // conversion to seconds. The size of a tick depends on the tempo, so it is looked up for
        // each event.
        const auto tolerance = 0.5 * secondsPerTick (file, seconds) + 1.0e-9;
        const auto isOn = e.type != PerformanceEvent::Type::noteEnd;
        const auto note = e.type == PerformanceEvent::Type::drumHit ? PerformanceMidi::drumNotes[(size_t) e.instrument] : e.pitch;
        SCOPED_TRACE ("track " + std::to_string (track) + ", note " + std::to_string (note) + " at sample " + std::to_string (e.sample));

        const auto& messages = notes[track];
        auto& taken = used[track];
        // The size of the list stands for "not found" and also keeps the search running, which
        // ends at the first free match.
        auto found = messages.size();
        for (size_t i = 0; i < messages.size() && found == messages.size(); ++i)
            if (! taken[i] && messages[i]->isNoteOn() == isOn && messages[i]->getNoteNumber() == note
                && std::abs (messages[i]->getTimeStamp() - seconds) <= tolerance)
                found = i;
        ASSERT_LT (found, messages.size()) << "no such note in the file within a tick";
        taken[found] = true;

        const auto& m = *messages[found];
        // Bass, chords and solo use the number of their track as channel; drums are on track 4 but
        // on channel 10, the percussion channel of General MIDI.
        EXPECT_EQ (m.getChannel(), e.part == Part::Drums ? 10 : track);
        if (isOn)
        {
            // A velocity of 0.5 becomes 64. The lower limit is 1 because a note-on with velocity 0
            // means a note-off in MIDI.
            EXPECT_EQ (m.getVelocity(), juce::jlimit (1, 127, juce::roundToInt (e.velocity * 127.0f)));
        }
        ++compared;
    }

    // The other direction: whatever was not claimed above is a note the log never had.
    for (const auto& [track, messages] : notes)
        EXPECT_EQ (std::count (used[track].begin(), used[track].end(), true), (std::ptrdiff_t) messages.size())
            << "the file has notes the log does not in track " << track;
    EXPECT_GT (compared, 0u);
}

TEST (MidiExport, ASongReadBackMatchesTheLogEventForEvent)
{
    // Strummed chords (offsets inside steps), a melody with harmony and a swung rhythm.
    const auto recording = recordChart ("rhythm: Shuffle\nchordPattern: Strum\nharmony: 3 notes\n"
                                        "| C Am7 | F G7 |\n[fill] | Dm7 | G7 C |\n"
                                        "melody: | E5 G5 | A5 . | F5 D5 | B4 C5 |\n");
    ASSERT_TRUE (recording.problem.empty()) << recording.problem;
    // The lead-in's length is passed as the first sample, so the file's time zero is where the
    // lead-in ends.
    expectFileMatchesLog (recording.events, QVT::Testing::BandRecording::sampleRate, recording.leadInSamples);
}

/** Tempo changes at odd samples, as a host's tempo automation gives them:
    every later event must still come back within a tick. */
TEST (MidiExport, TicksMapBackToSamplesAcrossTempoChanges)
{
    static constexpr double rate = 44100.0;
    std::vector<PerformanceEvent> events;
    const auto add = [&] (int64_t sample, PerformanceEvent::Type type, float value) {
        PerformanceEvent e;
        e.sample = sample;
        e.type = type;
        e.part = Part::Solo;
        // The pitch follows from the number of events so far and runs through the octave from 60
        // to 71, which keeps neighbouring notes distinct.
        e.pitch = (int16_t) (60 + events.size() % 12);
        e.velocity = 0.5f;
        e.tempo = value;
        events.push_back (e);
    };

    add (0, PerformanceEvent::Type::tempo, 112.0f);
    int64_t sample = 0;
    for (int i = 0; i < 400; ++i)
    {
        // Steps of 1000 to 4000 samples in no regular pattern. A note lasts 333, so it ends before
        // the next begins and the log stays in order of time.
        sample += 1000 + (i * 7919) % 3001;
        // Eight changes in all, the first at i = 25 to 165.37 bpm. The tempo goes in before the
        // note at the same sample, so it already holds for that note.
        if (i % 50 == 25)
            add (sample, PerformanceEvent::Type::tempo, 40.0f + (float) ((i * 37) % 200) + 0.37f);
        add (sample, PerformanceEvent::Type::noteStart, 0.0f);
        add (sample + 333, PerformanceEvent::Type::noteEnd, 0.0f);
        // add gives the end a pitch of its own, one count further, so the start's pitch is copied
        // over it.
        events.back().pitch = events[events.size() - 2].pitch;
    }

    expectFileMatchesLog (events, rate, 0);
}

TEST (MidiExport, TheRendererNamesTheChordsAsMarkersAndTheSectionsAsCuePoints)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", "rhythm: 8 Beat\n[intro] | C | Am7 |\n| F G7 |\n[break] | Dm7/A |\n| C |\n");
    const auto midi = scratch.file ("song.mid");
    const auto result = runRenderer ({ chart.getFullPathName().toStdString(), scratch.file ("song.wav").getFullPathName().toStdString(),
                                       "--export-midi", midi.getFullPathName().toStdString() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    juce::FileInputStream in (midi);
    juce::MidiFile file;
    ASSERT_TRUE (in.openedOk() && file.readFrom (in));
    ASSERT_EQ (file.getNumTracks(), 5);

    std::vector<std::string> markers, cues;
    int timeSignatures = 0;
    for (const auto* holder : *file.getTrack (0))
    {
        const auto& m = holder->message;
        // Meta event type 6 is a marker and type 7 a cue point.
        if (m.isTextMetaEvent() && m.getMetaEventType() == 6)
            markers.push_back (m.getTextFromTextMetaEvent().toStdString());
        if (m.isTextMetaEvent() && m.getMetaEventType() == 7)
            cues.push_back (m.getTextFromTextMetaEvent().toStdString());
        if (m.isTimeSignatureMetaEvent())
        {
            int numerator = 0, denominator = 0;
            m.getTimeSignatureInfo (numerator, denominator);
            EXPECT_EQ (numerator, 4);
            EXPECT_EQ (denominator, 4);
            ++timeSignatures;
        }
    }

    EXPECT_EQ (markers, (std::vector<std::string> { "C", "Am7", "F", "G7", "Dm7/A", "C" }));
    // Only the intro and the break are marked in the chart. The cues must also show the return to
    // the first variation after each of them, and the stop.
    EXPECT_EQ (cues, (std::vector<std::string> { "Intro", "Var 1", "Break", "Var 1", "Stop" }));
    EXPECT_EQ (timeSignatures, 1);

    // Each part's notes on its own channel, the drums on 10.
    for (int t = 1; t < 5; ++t)
    {
        int notes = 0;
        for (const auto* holder : *file.getTrack (t))
            if (holder->message.isNoteOn())
            {
                EXPECT_EQ (holder->message.getChannel(), t == 4 ? 10 : t);
                ++notes;
            }
        // This chart has no melody, so the solo track may be empty: -1 lets a count of 0 pass.
        EXPECT_GT (notes, t == 3 ? -1 : 0) << "track " << t;
    }
}

} // namespace
