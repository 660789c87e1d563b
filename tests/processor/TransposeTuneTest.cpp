/*
 * Plays keys into a processor and checks that transposition and master tuning reach what sounds. A
 * test sets parameters and feeds MIDI block by block, then judges the outcome by the performance
 * log, the MIDI coming back, the rendered samples or the chord panel. Log checks compare note
 * starts and ends per pitch, so a note that moves or hangs shows as an unbalanced count. Pitch
 * checks swap in a pure sine and measure its frequency. The order matters throughout: changes take
 * effect over processed blocks, so a test processes or ticks before it reads.
 */
#include "engine/PerformanceLog.h"
#include "records/EngineCommand.h"
#include "support/Pitch.h"
#include "support/ProcessorHarness.h"
#include "ui/EditorProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
using QVT::Part;
using QVT::PerformanceEvent;
using QVT::Testing::ProcessorHarness;

std::vector<PerformanceEvent> drainLog (ProcessorHarness& h)
{
    // Reads in chunks of up to 256 until a read yields nothing. What has been read is gone from
    // the log, so a second call returns only newer events.
    std::vector<PerformanceEvent> events;
    PerformanceEvent chunk[256];
    for (int n; (n = h.processor.getPerformanceLog().read (chunk, 256)) > 0;)
        events.insert (events.end(), chunk, chunk + n);
    return events;
}

// The C++ remainder keeps the sign of its left operand, so 12 is added before the second
// remainder: -1 gives -1, then 11, and -12 gives 0.
int pitchClass (int semitones) { return ((semitones % 12) + 12) % 12; }

/** The MIDI the processor sent out in a block, kept as {note, channel} of every note-on. */
void collectNoteOns (const juce::MidiBuffer& midi, std::vector<std::pair<int, int>>& into)
{
    // A note-on with velocity zero counts as a note-off in JUCE, so it is not collected.
    for (const auto metadata : midi)
        if (const auto m = metadata.getMessage(); m.isNoteOn())
            into.emplace_back (m.getNoteNumber(), m.getChannel());
}

//==============================================================================
/** C E G held below the split, A4 played above it with the harmony at three
    notes, and the band running for a bar: what the log and the MIDI out say
    sounded. */
struct SoundingRun
{
    // In log order, covering the chord, band and solo parts together; readers filter by type and
    // part.
    std::vector<PerformanceEvent> events;
    std::vector<std::pair<int, int>> midiNoteOns;
    QVT::Chord displayed;
};

// Each call builds its own harness, so two runs start from the same state and can be compared
// sample for sample. Parameters are set before the first block, so the chord is already read under
// the transposition.
SoundingRun playTransposed (int transpose)
{
    SoundingRun run;
    ProcessorHarness h;
    h.setParameter ("transpose", (float) transpose);
    h.setParameter ("harmony", 2.0f);

    // The buffer is taken by value because processing uses it both ways: keys go in, and what the
    // processor sends comes back in the same buffer. Collecting must therefore follow the call.
    const auto block = [&] (juce::MidiBuffer midi) {
        h.process (midi);
        collectNoteOns (midi, run.midiNoteOns);
    };

    // All three keys fall at the start of one block, so the chord arrives whole rather than as
    // partial chords. They are never released, which leaves the chord in force for the rest of the
    // run.
    juce::MidiBuffer chordKeys;
    for (const auto note : { 48, 52, 55 })
        chordKeys.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    block (chordKeys);
    for (int i = 0; i < 4; ++i)
        block ({});

    juce::MidiBuffer melody;
    melody.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    block (melody);
    h.processor.postCommand (QVT::Command::StartStop, 0);
    for (int i = 0; i < 220; ++i) // a bar at 112 beats a minute
        block ({});

    // The melody key is released and one more block processed before the log is read, since the
    // test expects an end for each solo start.
    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
    block (release);
    block ({});

    // Chord fields are separate atomics, loaded in the order root, type, bass that the expected
    // chord also uses.
    const auto& d = h.processor.getDisplayState();
    run.displayed = { d.chordRoot.load(), d.chordType.load(), d.chordBass.load() };
    run.events = drainLog (h);
    return run;
}

// Reduces the bass to pairs of start sample and pitch class, so timing must match exactly while
// the octave may differ. With a shift of 7, an untransposed 36 becomes class 7 and matches a
// transposed 43 or 31 alike.
std::vector<std::pair<int64_t, int>> bassPitchClasses (const std::vector<PerformanceEvent>& events, int shift)
{
    std::vector<std::pair<int64_t, int>> line;
    for (const auto& e : events)
        if (e.type == PerformanceEvent::Type::noteStart && e.part == Part::Bass)
            line.emplace_back (e.sample, pitchClass (e.pitch + shift));
    return line;
}

class Transposition : public ::testing::TestWithParam<int> {};

TEST_P (Transposition, TheChordTheBandTheSoloAndTheMidiOutSoundMoved)
{
    const auto t = GetParam();
    SCOPED_TRACE ("transpose " + std::to_string (t));
    // Static, so the reference run is played once per process and shared by the later cases. At
    // transposition 0 the test compares two separate runs, which also requires playback to be
    // repeatable.
    static const auto untransposed = playTransposed (0);
    const auto run = playTransposed (t);
    const auto root = pitchClass (t);
    // Fields are root, type and bass. Type 0 goes with the tones 0, 4 and 7 tested below, and the
    // bass equals the root because the lowest key held is C. Both -12 and 12 give root 0.
    const QVT::Chord sounding { root, 0, root };

    // The chord in force is the sounding one, in the log and on the display.
    const auto firstChord = std::find_if (run.events.begin(), run.events.end(),
                                          [] (const PerformanceEvent& e) { return e.type == PerformanceEvent::Type::chord; });
    // Stops the test here, because the next line dereferences the iterator.
    ASSERT_NE (firstChord, run.events.end());
    EXPECT_EQ (firstChord->chord, sounding);
    EXPECT_EQ (run.displayed, sounding);

    // The melody moves by the transposition; its harmony is made of the
    // sounding chord's tones, below it; every solo note ends.
    const auto melody = 69 + t;
    std::map<int, int> openSolo;
    bool melodyStarted = false;
    int harmonyNotes = 0;
    for (const auto& e : run.events)
    {
        if (e.part != Part::Solo)
            continue;
        if (e.type == PerformanceEvent::Type::noteStart)
        {
            // Starts add one and ends take one away per pitch, so each count must finish at zero.
            // A missing end leaves 1, an end without a start leaves -1.
            ++openSolo[e.pitch];
            if (e.pitch == melody)
            {
                melodyStarted = true;
                continue;
            }
            ++harmonyNotes;
            EXPECT_LT (e.pitch, melody);
            // Measured from the sounding root, so one set of intervals serves all transpositions:
            // at 2, harmony note 66 gives 64, then 4, the third of D.
            const auto interval = pitchClass (e.pitch - root);
            EXPECT_TRUE (interval == 0 || interval == 4 || interval == 7) << "harmony note " << e.pitch;
        }
        else if (e.type == PerformanceEvent::Type::noteEnd)
        {
            --openSolo[e.pitch];
        }
    }
    EXPECT_TRUE (melodyStarted);
    // One melody key with harmony at 2 must add exactly two notes. A harmony restarted during the
    // bar would raise the count and fail.
    EXPECT_EQ (harmonyNotes, 2);
    for (const auto& [pitch, open] : openSolo)
        EXPECT_EQ (open, 0) << "solo note " << pitch << " left open";

    // The band: the chord part plays the sounding chord's tones, and the
    // bass line is the untransposed one moved note for note.
    int chordNotes = 0;
    for (const auto& e : run.events)
    {
        if (e.type != PerformanceEvent::Type::noteStart || e.part != Part::Chords)
            continue;
        ++chordNotes;
        const auto interval = pitchClass (e.pitch - root);
        EXPECT_TRUE (interval == 0 || interval == 4 || interval == 7) << "chord note " << e.pitch;
    }
    EXPECT_GT (chordNotes, 0);
    const auto bass = bassPitchClasses (run.events, 0);
    EXPECT_FALSE (bass.empty());
    // The shift is applied to the reference, not to this run, so both sides are in sounding pitch
    // classes.
    EXPECT_EQ (bass, bassPitchClasses (untransposed.events, t));

    // The drums are in no key: they play exactly as untransposed.
    const auto drumHits = [] (const std::vector<PerformanceEvent>& events) {
        std::vector<std::pair<int64_t, int>> hits;
        for (const auto& e : events)
            if (e.type == PerformanceEvent::Type::drumHit)
                hits.emplace_back (e.sample, e.instrument);
        return hits;
    };
    EXPECT_FALSE (drumHits (run.events).empty());
    EXPECT_EQ (drumHits (run.events), drumHits (untransposed.events));

    // The MIDI out carries the sounding melody on the solo channel.
    EXPECT_NE (std::find (run.midiNoteOns.begin(), run.midiNoteOns.end(), std::pair { melody, 3 }), run.midiNoteOns.end());
}

// The end of a gtest range is exclusive, so this runs -12 to 12, 25 cases.
INSTANTIATE_TEST_SUITE_P (EverySemitone, Transposition, ::testing::Range (-12, 13));

//==============================================================================
/** A step of a scenario: each is played as one block and three more. */
struct Step
{
    enum Kind { keyDown, keyUp, pedalDown, pedalUp, transpose } kind;
    // A key number for the key steps and semitones for a transposition; the pedal steps ignore it,
    // which is why it has a default.
    int value = 0;
};

struct HangingCase
{
    const char* name;
    // In the scenarios below, mode 0 sends low keys such as 12 to the solo voice, while in mode 2
    // the keys 48, 52 and 55 form a chord and start no solo note.
    int chordMode;
    // At 2 the expected starts hold two extra notes under the melody, at 0 none.
    int harmony;
    std::vector<Step> steps;
    std::vector<int> soloStarts; // in order: the pitches the solo voice started
};

void PrintTo (const HangingCase& c, std::ostream* os) { *os << c.name; }

class TranspositionWhileHeld : public ::testing::TestWithParam<HangingCase> {};

/** A note keeps the pitch it started on, its release finds it whatever the
    transposition is by then, and nothing is left sounding. */
TEST_P (TranspositionWhileHeld, EveryNoteEndsOnThePitchItStartedOn)
{
    const auto& c = GetParam();
    ProcessorHarness h;
    h.setParameter ("chordMode", (float) c.chordMode);
    h.setParameter ("harmony", (float) c.harmony);

    for (const auto& step : c.steps)
    {
        juce::MidiBuffer midi;
        switch (step.kind)
        {
            case Step::keyDown:   midi.addEvent (juce::MidiMessage::noteOn (1, step.value, (juce::uint8) 100), 0); break;
            case Step::keyUp:     midi.addEvent (juce::MidiMessage::noteOff (1, step.value), 0); break;
            // Controller 64 is the sustain pedal: 127 presses it and 0 lifts it.
            case Step::pedalDown: midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0); break;
            case Step::pedalUp:   midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 0); break;
            // The transposition changes between blocks and the MIDI buffer stays empty, so held
            // notes see the change with no key event to go with it.
            case Step::transpose: h.setParameter ("transpose", (float) step.value); break;
        }
        h.process (midi);
        for (int i = 0; i < 3; ++i)
            h.process();
    }

    std::vector<int> starts;
    std::map<int, int> open;
    for (const auto& e : drainLog (h))
    {
        if (e.part != Part::Solo)
            continue;
        if (e.type == PerformanceEvent::Type::noteStart)
        {
            starts.push_back (e.pitch);
            ++open[e.pitch];
        }
        else if (e.type == PerformanceEvent::Type::noteEnd)
        {
            // Checked before the decrement, so an end logged ahead of its start fails even if the
            // final count would balance.
            EXPECT_GT (open[e.pitch], 0) << "an end of " << e.pitch << " that never started";
            --open[e.pitch];
        }
    }

    EXPECT_EQ (starts, c.soloStarts);
    for (const auto& [pitch, count] : open)
        EXPECT_EQ (count, 0) << "note " << pitch << " left sounding";

    // The log shows only what was reported, so the voices and the engine's own counts are checked
    // too. A voice may still be active while it fades out; it fails only if it is also held.
    auto& solo = h.engine().getSoloSynth();
    for (int v = 0; v < solo.numVoices(); ++v)
        EXPECT_FALSE (solo.voice (v).active && solo.voice (v).held) << "voice " << v << " still held on " << solo.voice (v).note;
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (h.engine().getSoundingCount (note), 0) << "pitch " << note;
}

using S = Step;
// Expected starts are key plus the transposition at the moment of striking: 64 after a change to 7
// starts 71. At the edges, 120 + 12 = 132 and 5 - 12 = -7 lie outside 0 to 127 and start nothing,
// while 12 - 12 = 0 still sounds. In the last case the change alone starts nothing; striking 48
// again has the chord read anew, and 72 and 67 give way to 74 and 69.
INSTANTIATE_TEST_SUITE_P (Scenarios, TranspositionWhileHeld, ::testing::Values (
    HangingCase { "a held key keeps its pitch, the next key takes the new transposition", 0, 0,
                  { { S::keyDown, 60 }, { S::transpose, 7 }, { S::keyDown, 64 }, { S::keyUp, 60 }, { S::keyUp, 64 } },
                  { 60, 71 } },
    HangingCase { "a key ringing under the pedal ends at its pitch when the pedal rises", 0, 0,
                  { { S::transpose, 2 }, { S::keyDown, 69 }, { S::pedalDown }, { S::keyUp, 69 }, { S::transpose, -5 }, { S::pedalUp } },
                  { 71 } },
    HangingCase { "striking a ringing key again after a change ends the old pitch and starts the new", 0, 0,
                  { { S::pedalDown }, { S::keyDown, 69 }, { S::keyUp, 69 }, { S::transpose, 12 }, { S::keyDown, 69 },
                    { S::pedalUp }, { S::keyUp, 69 } },
                  { 69, 81 } },
    HangingCase { "at the edges, keys pushed off the range sound nothing and leave nothing", 0, 0,
                  { { S::transpose, 12 }, { S::keyDown, 120 }, { S::transpose, -12 }, { S::keyDown, 5 }, { S::keyDown, 12 },
                    { S::keyUp, 120 }, { S::keyUp, 5 }, { S::keyUp, 12 } },
                  { 0 } },
    // C is read as D after the change, so the harmony under the held E5
    // moves to D's tones while the melody stays where it started.
    HangingCase { "a held melody's harmony follows the next chord read", 2, 2,
                  { { S::keyDown, 48 }, { S::keyDown, 52 }, { S::keyDown, 55 }, { S::keyDown, 76 }, { S::transpose, 2 },
                    { S::keyDown, 48 }, { S::keyUp, 76 } },
                  { 76, 72, 67, 74, 69 } }));

//==============================================================================
/** A plain sine solo tone, so that the pitch reads cleanly at the output. */
QVT::ToneDef sineTone()
{
    // Full sustain keeps the level steady for as long as the key is held, and the high cutoff
    // leaves the sine practically unfiltered.
    QVT::ToneDef sine;
    sine.wave = QVT::ToneDef::sine;
    sine.sustain = 1.0f;
    sine.release = 0.05f;
    sine.cutoff = 20000.0f;
    return sine;
}

using QVT::Testing::measuredHz;

struct TuningCase
{
    float masterTuneHz;
    int transpose;
    int key;
    float retunedHz; // the tuning moved to while the key is held; 0 for none
    // For the tuning in force when measuring, so the retuned one where there is one.
    double expectedHz;
};

void PrintTo (const TuningCase& c, std::ostream* os)
{
    *os << "A4 " << c.masterTuneHz << ", transpose " << c.transpose << ", key " << c.key << ", retuned " << c.retunedHz;
}

class MasterTune : public ::testing::TestWithParam<TuningCase> {};

TEST_P (MasterTune, TheSoloVoiceSoundsAtTheTunedPitch)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    ProcessorHarness h (rate, 512);
    // Keeps a low key such as 57 on the solo voice; the speaker and reverb are set to zero so they
    // do not colour the measured signal.
    h.setParameter ("chordMode", 0.0f);
    h.setParameter ("speaker", 0.0f);
    h.setParameter ("reverb", 0.0f);
    h.setParameter ("masterTune", c.masterTuneHz);
    h.setParameter ("transpose", (float) c.transpose);
    h.processor.getOverrideStore().setTone (2, sineTone());

    std::vector<float> take;
    // Sends the keys in the first block only and appends the left channel of each block. A fresh
    // buffer is made per block because processing may change its contents.
    const auto play = [&] (int blocks, juce::MidiBuffer first) {
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi = i == 0 ? first : juce::MidiBuffer {};
            h.process (midi);
            take.insert (take.end(), h.buffer.getReadPointer (0), h.buffer.getReadPointer (0) + h.buffer.getNumSamples());
        }
    };

    juce::MidiBuffer keyDown;
    keyDown.addEvent (juce::MidiMessage::noteOn (1, c.key, (juce::uint8) 110), 0);
    // 94 blocks of 512 are 48128 samples, just over a second at 48 kHz.
    play (94, keyDown); // a second
    if (c.retunedHz > 0.0f)
    {
        // Drops the sound made at the old tuning, so only the second after the change is measured.
        // The key is not struck again: the voice already sounding has to follow.
        take.clear();
        h.setParameter ("masterTune", c.retunedHz);
        play (94, {});
    }

    // The middle half, samples 12032 to 36096, leaves out the attack and any settling after a
    // retune.
    const auto hz = measuredHz (take, take.size() / 4, take.size() * 3 / 4, rate);
    // Within a twentieth of a cent.
    EXPECT_NEAR (hz, c.expectedHz, c.expectedHz * 3.0e-5);
}

// Several cases reach A4 from another key, so transposition and tuning must combine: 76 - 7 and 64
// + 5 are both 69 and sound at the master tune itself.
INSTANTIATE_TEST_SUITE_P (Pitches, MasterTune, ::testing::Values (
    TuningCase { 415.0f, 0, 69, 0.0f, 415.0 },
    TuningCase { 440.0f, 0, 69, 0.0f, 440.0 },
    TuningCase { 466.0f, 0, 69, 0.0f, 466.0 },
    TuningCase { 442.5f, 0, 69, 0.0f, 442.5 },
    TuningCase { 440.0f, 3, 69, 0.0f, 440.0 * std::pow (2.0, 3.0 / 12.0) },
    TuningCase { 440.0f, -12, 69, 0.0f, 220.0 },
    TuningCase { 466.0f, 12, 57, 0.0f, 466.0 },
    TuningCase { 415.0f, -7, 76, 0.0f, 415.0 },
    TuningCase { 440.0f, 0, 69, 466.0f, 466.0 },
    TuningCase { 466.0f, 5, 64, 415.0f, 415.0 }));

//==============================================================================
struct PartTuningCase
{
    Part part;
    float masterTuneHz;
};

void PrintTo (const PartTuningCase& c, std::ostream* os) { *os << "part " << (int) c.part << " at A4 " << c.masterTuneHz; }

class EveryPitchedPart : public ::testing::TestWithParam<PartTuningCase> {};

/** The bass and chord parts are tuned as the solo voice is: each part's own
    synthesiser, as the engine tunes it, sounds A4 at the master tune. */
TEST_P (EveryPitchedPart, PlaysA4AtTheMasterTune)
{
    const auto& c = GetParam();
    static constexpr double rate = 48000.0;
    ProcessorHarness h (rate, 512);
    h.setParameter ("masterTune", c.masterTuneHz);
    // Runs the engine once with the new parameter before its synthesisers are played directly,
    // since nothing here tunes them by hand.
    h.process();

    auto& engine = h.engine();
    // Binds to the engine's own synthesiser, not a copy, so the tuning it was given is what gets
    // tested.
    auto& synth = c.part == Part::Bass ? engine.getBassSynth() : c.part == Part::Chords ? engine.getChordSynth() : engine.getSoloSynth();
    synth.loadTone (sineTone());
    synth.noteOn (69, 1.0f, -1);

    // Half a second, 24000 samples per channel. Measuring starts at sample 6000 to pass the attack
    // and runs to the end, as the note is never released.
    std::vector<float> left ((size_t) rate / 2), right ((size_t) rate / 2);
    synth.render (left.data(), right.data(), (int) left.size(), 0.0f);
    const auto hz = measuredHz (left, left.size() / 4, left.size(), rate);
    EXPECT_NEAR (hz, c.masterTuneHz, c.masterTuneHz * 3.0e-5);
}

INSTANTIATE_TEST_SUITE_P (Parts, EveryPitchedPart, ::testing::Values (
    PartTuningCase { Part::Bass, 415.0f }, PartTuningCase { Part::Bass, 466.0f },
    PartTuningCase { Part::Chords, 415.0f }, PartTuningCase { Part::Chords, 466.0f },
    PartTuningCase { Part::Solo, 415.0f }, PartTuningCase { Part::Solo, 466.0f }));

//==============================================================================
struct DisplayCase
{
    int chordMode;
    std::vector<int> keys;
    int transpose;
    const char* shown;
};

void PrintTo (const DisplayCase& c, std::ostream* os) { *os << c.shown << " at " << c.transpose; }

// The editor fixture is already a gtest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TransposedChordDisplay : public QVT::Testing::EditorFixture, public ::testing::WithParamInterface<DisplayCase> {};

/** The chord display names what the band plays, not the keys held. */
TEST_P (TransposedChordDisplay, NamesTheSoundingChord)
{
    const auto& c = GetParam();
    setParam ("chordMode", (float) c.chordMode);
    setParam ("transpose", (float) c.transpose);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer keys;
    for (const auto key : c.keys)
        keys.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
    // The keys go in with the first block and stay down. The panel is ticked only afterwards, so
    // that it picks up the chord the processor has read.
    for (int i = 0; i < 5; ++i)
    {
        juce::MidiBuffer midi = i == 0 ? keys : juce::MidiBuffer {};
        processor.processBlock (buffer, midi);
    }
    probe->tick();

    EXPECT_EQ (probe->chordLcd().getLine1(), juce::String (c.shown));
}

/** With no audio running the panel reads the keys itself, and names them
    as they would sound too. */
TEST_F (TransposedChordDisplay, NamesTheSoundingChordWithNoAudio)
{
    setParam ("transpose", 5.0f);
    // One tick past the threshold puts the editor in its no-audio state, and the assertion makes
    // sure of that before the keys go down.
    probe->tick (QVT::QuorviToneEditor::noAudioTicks + 1);
    ASSERT_TRUE (editor->isShowingNoAudio());

    // The keys go straight into the keyboard state, as no block is processed here. C, E and G
    // moved up by 5 are F, A and C, hence F.
    for (const auto key : { 48, 52, 55 })
        processor.getKeyboardState().noteOn (1, key, 0.8f);
    probe->tick();

    EXPECT_EQ (probe->chordLcd().getLine1(), juce::String ("F"));
    EXPECT_EQ (probe->chordLcd().getLine2(), juce::String ("NO AUDIO"));
}

// Root and bass move together: E, G and C moved by -11 put C on C# and the low E on F, giving
// C#/F. Moving by 12 either way leaves the name C, and the chord type is kept, as when A C E G
// moved by -3 reads F#m7.
INSTANTIATE_TEST_SUITE_P (Chords, TransposedChordDisplay, ::testing::Values (
    DisplayCase { 2, { 48, 52, 55 }, 2, "D" },
    DisplayCase { 2, { 48, 52, 55 }, -12, "C" },
    DisplayCase { 2, { 48, 52, 55 }, 12, "C" },
    DisplayCase { 2, { 48, 52, 55, 58 }, 1, "C#7" },
    DisplayCase { 2, { 45, 48, 52, 55 }, -3, "F#m7" },
    DisplayCase { 3, { 40, 43, 48 }, 2, "D/F#" },
    DisplayCase { 3, { 40, 43, 48 }, -11, "C#/F" },
    DisplayCase { 1, { 48 }, -1, "B" }));

} // namespace
