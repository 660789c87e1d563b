/*
 * Plays the whole processor and judges what comes out of it: pitch, level, silence, timing and
 * limits. Most tests set parameters or override content, post commands and gather the output with
 * play into a Take, which the level, zero-crossing and onset measurements then read. Settings
 * reach the engine while a block is rendered, so tests that look into the engine or start notes on
 * its synths render one block first. The extremes test calls processBlock itself, so that the
 * allocation count can be read right after that one call.
 */
#include "sound/AudioAnalysis.h"
#include "sound/BuiltInTones.h"
#include "style/StyleLibrary.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using QVT::Testing::ProcessorHarness;

/** Renders the processor block by block into one long stereo take. */
struct Take
{
    std::vector<float> left, right;

    void append (const juce::AudioBuffer<float>& buffer)
    {
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
    }
};

// The MIDI events go into the first block only, and that block counts towards numBlocks. At least
// one block is rendered even if numBlocks is 0. The harness reuses its buffer, so each block has
// to be copied before the next one is rendered.
Take play (ProcessorHarness& harness, int numBlocks, juce::MidiBuffer first = {})
{
    Take take;
    harness.process (first);
    take.append (harness.buffer);
    for (int i = 1; i < numBlocks; ++i)
    {
        harness.process();
        take.append (harness.buffer);
    }
    return take;
}

// Compares neighbours inside the window only, so start + count must not exceed the size of x. A
// sample of exactly zero counts as being above the line, so a wave that lands on zero on its way
// up is counted once.
int countUpwardZeroCrossings (const std::vector<float>& x, size_t start, size_t count)
{
    int crossings = 0;
    for (size_t i = start + 1; i < start + count; ++i)
        crossings += (x[i - 1] < 0.0f && x[i] >= 0.0f) ? 1 : 0;
    return crossings;
}

class SoloThroughTheProcessor : public ::testing::TestWithParam<double> {};

TEST_P (SoloThroughTheProcessor, AKeyPlaysTheSoloToneAtPitchAndStopsWhenReleased)
{
    const auto rate = GetParam();
    ProcessorHarness harness (rate, 512);
    harness.setParameter ("chordMode", 0.0f);
    harness.setParameter ("speaker", 0.0f);
    harness.setParameter ("reverb", 0.0f);

    // A plain sine as the user's own solo tone: its pitch is easy to read at the output.
    QVT::ToneDef sine;
    // Full sustain keeps the level steady for the measurement, and the high cutoff leaves the sine
    // as it is.
    sine.wave = QVT::ToneDef::sine;
    sine.sustain = 1.0f;
    sine.release = 0.05f;
    sine.cutoff = 20000.0f;
    harness.processor.getOverrideStore().setTone (2, sine);

    juce::MidiBuffer keyDown;
    keyDown.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
    // The block count rounds down, to 86 blocks or 44032 samples at 44.1 kHz. That still covers
    // the measured window, which ends at three quarters of a second.
    const auto held = play (harness, (int) (rate / 512.0), keyDown);

    const auto second = (size_t) rate;
    // The first quarter of a second is left out so that the start of the note does not affect the
    // count.
    const auto start = second / 4;
    const auto span = second / 2;
    // Key 69 is 440 Hz, which gives 220 cycles in half a second. The tolerance of one covers a
    // window that begins or ends in the middle of a cycle.
    const auto crossings = countUpwardZeroCrossings (held.left, start, span);
    EXPECT_NEAR (crossings, 220, 1) << "440 Hz over half a second";
    EXPECT_GT (QVT::Testing::rms (held.left, start, span), 0.05);

    juce::MidiBuffer keyUp;
    keyUp.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
    const auto released = play (harness, (int) (rate / 512.0), keyUp);
    // The window opens half a second after the key goes up, ten times the release of 0.05 s.
    EXPECT_LT (QVT::Testing::rms (released.left, second / 2, second / 4), 1.0e-5) << "gone after the release";
}

INSTANTIATE_TEST_SUITE_P (Rates, SoloThroughTheProcessor, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (EngineSound, DrumPadSoundsTheInstrumentOnItsOwn)
{
    ProcessorHarness harness;
    play (harness, 4);
    harness.processor.postCommand (QVT::Command::DrumPad, 0);
    const auto kick = play (harness, 20);
    EXPECT_GT (QVT::Testing::rms (kick.left, 0, 4096), 1.0e-3);

    // Numbers just outside the range on both sides must be ignored and leave nothing sounding.
    harness.processor.postCommand (QVT::Command::DrumPad, 16); // no such instrument
    harness.processor.postCommand (QVT::Command::DrumPad, -1);
    // These blocks give the kick time to die away, so that the next take can be held to near
    // silence.
    play (harness, 200);
    const auto after = play (harness, 4);
    EXPECT_LT (QVT::Testing::rms (after.left, 0, after.left.size()), 1.0e-6);
}

TEST (EngineSound, StartStopPlaysTheRhythmThroughTheOutput)
{
    ProcessorHarness harness;
    harness.processor.postCommand (QVT::Command::StartStop, 0);
    const auto playing = play (harness, 100); // a bar at 112 bpm is about 2.1 s: 100 blocks is one
    EXPECT_TRUE (harness.processor.getDisplayState().playing.load());
    EXPECT_GT (QVT::Testing::rms (playing.left, 0, playing.left.size()), 1.0e-3);
    EXPECT_EQ (harness.processor.getDisplayState().section.load(), QVT::Section::Main);

    // The same command starts and stops the rhythm, and a single block is enough for the display
    // to show the stop.
    harness.processor.postCommand (QVT::Command::StartStop, 0);
    play (harness, 1);
    EXPECT_FALSE (harness.processor.getDisplayState().playing.load());
}

/** Every parameter at one end of its range, every part sounding. */
struct ExtremeCase
{
    const char* name;
    bool atMaximum;
    double sampleRate;
    int blockSamples;
};

class EngineExtremes : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P (EngineExtremes, NoNanNoInfinityNoAllocation)
{
    const auto& c = GetParam();
    ProcessorHarness harness (c.sampleRate, c.blockSamples);

    // Parameters are set by their normalised value, so 0 and 1 stand for the ends of whatever
    // range each one has.
    for (auto* p : harness.processor.getParameters())
        p->setValueNotifyingHost (c.atMaximum ? 1.0f : 0.0f);
    // This comes after the loop because the loop has just changed the chord mode too. With it at 0
    // the keys below play the solo tone.
    harness.setParameter ("chordMode", 0.0f);

    // The harshest tone the editor allows on every part.
    auto tone = QVT::builtInToneAt (QVT::findToneByName ("String Machine"));
    tone.resonance = 0.95f;
    tone.cutoff = c.atMaximum ? 1.0e6f : 1.0f;
    tone.chorus = true;
    auto& store = harness.processor.getOverrideStore();
    for (int part = 0; part < 3; ++part)
        store.setTone (part, tone);

    // One block lets the parameters reach the engine before notes are started on its synths
    // directly.
    harness.process();
    harness.engine().getBassSynth().noteOn (28, 1.0f, -1);
    for (int i = 0; i < 12; ++i)
        harness.engine().getChordSynth().noteOn (40 + i * 5, 1.0f, -1);

    // Half a second of sound at any block size, plus one block for the remainder: 48001 blocks of
    // 1 sample at 96 kHz, but only 12 of 4096.
    const auto blocks = (int) (c.sampleRate * 0.5) / c.blockSamples + 1;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        // 7 and 100 share no factor, so the notes run through all of 20 to 119 before one repeats.
        // No key is ever released, which keeps the voices under pressure.
        midi.addEvent (juce::MidiMessage::noteOn (1, 20 + (b * 7) % 100, (juce::uint8) 127), 0);
        if (b % 3 == 0)
            harness.processor.postCommand (QVT::Command::DrumPad, b % 16);
        if (b == 1)
            harness.processor.postCommand (QVT::Command::StartStop, 0);

        // The counter starts after the MIDI buffer is filled and the commands are posted, so it
        // covers the processor's work and not the test's own.
        QVT::Testing::ScopedAllocationCounter allocations;
        harness.processor.processBlock (harness.buffer, midi);
        ASSERT_EQ (allocations.count(), 0u) << "block " << b;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSamples; ++i)
            {
                const auto x = harness.buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (x)) << "block " << b << " sample " << i;
                ASSERT_LE (std::abs (x), 1.0f);
            }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, EngineExtremes, ::testing::Values (
    ExtremeCase { "min44k1block7", false, 44100.0, 7 },
    ExtremeCase { "max48kblock512", true, 48000.0, 512 },
    ExtremeCase { "min96kblock4096", false, 96000.0, 4096 },
    ExtremeCase { "max96kblock1", true, 96000.0, 1 },
    ExtremeCase { "max44k1block64", true, 44100.0, 64 }),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace

namespace
{

// Returns the index of each loud sample that follows more than quietSamples without one; the first
// loud sample always counts. Every loud sample restarts the quiet stretch, so the swings within
// one kick do not count as new onsets. With a limit of 20000, a kick heard from 0 to 5000 and
// another at 96000 give two onsets.
std::vector<size_t> onsetsOf (const std::vector<float>& x, float threshold, size_t quietSamples)
{
    std::vector<size_t> onsets;
    size_t lastLoud = 0;
    bool heardAny = false;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (std::abs (x[i]) <= threshold)
            continue;
        if (! heardAny || i - lastLoud > quietSamples)
            onsets.push_back (i);
        heardAny = true;
        lastLoud = i;
    }
    return onsets;
}

TEST (EngineSound, BarsOfTheRhythmLandOnExactSamples)
{
    // One kick per bar at 120 bpm: a bar is exactly 96000 samples at 48 kHz,
    // whatever the block size the host uses.
    for (const int blockSamples : { 512, 97 })
    {
        // Neither 512 nor 97 divides 96000, so bar lines fall inside blocks and a start rounded to
        // a block edge would show.
        SCOPED_TRACE (blockSamples);
        ProcessorHarness harness (48000.0, blockSamples);
        harness.setParameter ("tempo", 120.0f);
        harness.setParameter ("reverb", 0.0f);

        QVT::SectionText oneKick;
        oneKick.bars = 1;
        oneKick.rows[0] = "x...............";
        harness.processor.getOverrideStore().setSection (0, oneKick);
        harness.process();

        harness.processor.postCommand (QVT::Command::StartStop, 0);
        // The take runs just past 384000 samples, where the fifth bar begins, so a fifth onset may
        // appear. That is why the check below asks for at least four.
        const auto take = play (harness, 4 * 96000 / blockSamples + 2);
        const auto onsets = onsetsOf (take.left, 1.0e-4f, 20000);

        ASSERT_GE (onsets.size(), 4u);
        // Distances are taken from the first onset, so the time a kick needs to pass the threshold
        // cancels out.
        for (size_t bar = 1; bar < 4; ++bar)
            EXPECT_EQ (onsets[bar] - onsets[0], bar * 96000) << "bar " << bar;
    }
}

} // namespace

namespace
{

class EveryRhythm : public ::testing::TestWithParam<int> {};

TEST_P (EveryRhythm, StartStopPlaysItWithItsOwnKit)
{
    const auto index = GetParam();
    const auto& rhythm = QVT::StyleLibrary::rhythmAt (index);
    SCOPED_TRACE (rhythm.name);

    ProcessorHarness harness;
    harness.setParameter ("rhythm", (float) index);
    harness.setParameter ("tempo", (float) rhythm.tempo);
    harness.process();
    EXPECT_EQ (harness.engine().getTransport().getRhythmIndex(), index);
    EXPECT_EQ (harness.engine().getDrums().getSelectedKit(), rhythm.kit);
    EXPECT_EQ (harness.engine().getTransport().getStepsPerBar(), rhythm.stepsPerBar);

    harness.processor.postCommand (QVT::Command::StartStop, 0);
    // A bar of four beats in blocks of 512, rounded up: at 120 bpm, 96000 samples need 188 blocks.
    const auto bar = play (harness, 48000 * 60 * 4 / rhythm.tempo / 512 + 1);
    EXPECT_GT (QVT::Testing::rms (bar.left, 0, bar.left.size()), 1.0e-3) << "the drums are heard";
    EXPECT_TRUE (harness.processor.getDisplayState().playing.load());
}

INSTANTIATE_TEST_SUITE_P (Table, EveryRhythm, ::testing::Range (0, QVT::StyleLibrary::numRhythms));

} // namespace
