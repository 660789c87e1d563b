/*
 * The renderer is run as a program on small charts, and what it leaves behind is examined: WAV
 * files, stems, MIDI, console output and exit code. The stems are checked against the mix they
 * should add up to, and a count-in by rendering the same chart with and without it and comparing
 * positions to the sample. The progress line is tested as plain text and then on a real terminal.
 * The last tests give command lines or settings that must fail, and check that no files or folders
 * are left over.
 */
#include "CountIn.h"
#include "PerformanceMidi.h"
#include "RenderProgress.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace
{
using namespace QVT::Testing;
using namespace QVT::Render;

// The order matters: StemsCase::sounds and the stem indices in the tests follow it, with the drums
// at 0. The names are also the endings of the files, as in "song-drums.wav".
static constexpr std::array<const char*, 4> stemNames { "drums", "bass", "chords", "solo" };
static constexpr int latencySamples = 72; // the limiter's look-ahead at 48 kHz

std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

std::vector<WavContent> readStems (const juce::File& folder, const char* mixName)
{
    std::vector<WavContent> stems;
    for (const auto* name : stemNames)
        stems.push_back (readWav (folder.getChildFile (juce::String (mixName) + "-" + name + ".wav")));
    return stems;
}

/** The first sample at or after from whose magnitude, on either channel, passes threshold; -1 for none. */
int firstAbove (const juce::AudioBuffer<float>& audio, float threshold, int from = 0, int to = -1)
{
    // The end is exclusive and is cut to the buffer, and a negative start counts as 0. The
    // comparison is strict, so a threshold of 0 finds the first sample that is not exactly silent.
    const auto end = to < 0 ? audio.getNumSamples() : std::min (to, audio.getNumSamples());
    for (int i = std::max (0, from); i < end; ++i)
        if (std::abs (audio.getSample (0, i)) > threshold || std::abs (audio.getSample (1, i)) > threshold)
            return i;
    return -1;
}

struct StemsCase
{
    const char* label;
    std::string chart;
    std::vector<std::string> settings;
    std::array<bool, 4> sounds; // drums, bass, chords, solo
    int countInBars;
};

void PrintTo (const StemsCase& c, std::ostream* os) { *os << c.label; }

class RenderedStems : public ::testing::TestWithParam<StemsCase> {};

/** The stems are the mix taken apart before the speaker and the limiter: at a
    volume the limiter leaves alone and with the speaker off, they add up to
    the mix sample for sample, each as long as the mix. A part that does not
    play leaves its stem silent, and before the song's first downbeat (after a
    count-in) only the drums stem, with the clicks, sounds. */
TEST_P (RenderedStems, AddUpToTheMixAndAreSilentWhereTheirPartIsNot)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.label);
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", c.chart);
    const auto stemsFolder = scratch.file ("stems/of/the/song");

    // Written with 32 bits because one step of a 16-bit file, about 3.1e-5, is already more than
    // the 1e-5 by which the sum may miss the mix. The stems folder is several levels deep and does
    // not exist yet, so the renderer has to make it.
    std::vector<std::string> arguments { pathOf (chart), pathOf (scratch.file ("song.wav")), "--bits", "32", "--stems", pathOf (stemsFolder),
                                         "--count-in", std::to_string (c.countInBars), "--set", "speaker=off", "--set", "volume=0.45" };
    for (const auto& setting : c.settings)
        arguments.insert (arguments.end(), { "--set", setting });
    const auto result = runRenderer (arguments);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto mix = readWav (scratch.file ("song.wav"));
    const auto stems = readStems (stemsFolder, "song");
    const auto length = mix.audio.getNumSamples();
    ASSERT_GT (length, 0);
    // Checked before the sums, so that a chart that is too loud is reported as such and not as
    // stems that do not match.
    ASSERT_LT (mix.audio.getMagnitude (0, length), 0.85f) << "loud enough for the limiter to act: the sum could not match";

    for (size_t s = 0; s < stems.size(); ++s)
    {
        SCOPED_TRACE (stemNames[s]);
        ASSERT_EQ (stems[s].audio.getNumChannels(), 2);
        // Fatal, as the sum below reads every stem up to the length of the mix.
        ASSERT_EQ (stems[s].audio.getNumSamples(), length);
        EXPECT_EQ (stems[s].sampleRate, mix.sampleRate);
        const auto peak = stems[s].audio.getMagnitude (0, length);
        if (c.sounds[s])
            EXPECT_GT (peak, 0.01f);
        else
            EXPECT_EQ (peak, 0.0f) << "a part that does not play left sound in its stem";
    }

    float worst = 0.0f;
    int worstAt = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
        {
            auto sum = 0.0f;
            for (const auto& stem : stems)
                sum += stem.audio.getSample (channel, i);
            // The comparison keeps the earliest of equally large errors, so the message points to
            // where the stems first part that far.
            if (const auto error = std::abs (sum - mix.audio.getSample (channel, i)); error > worst)
            {
                worst = error;
                worstAt = i;
            }
        }
    EXPECT_LT (worst, 1.0e-5f) << "the stems and the mix part at sample " << worstAt;

    // The song's first downbeat, as heard: the count-in, then the latency.
    const auto downbeat = (int) CountIn::lengthSamples (c.countInBars, 16, 120.0, 48000.0) + latencySamples;
    // With two bars of count-in the downbeat is at 2 x 4 beats x 24000 samples, plus 72: sample
    // 192072. Without a count-in only the 72 samples of latency are checked. The drums at index 0
    // are left out, because the clicks are theirs.
    for (size_t s = 1; s < stems.size(); ++s)
        EXPECT_EQ (firstAbove (stems[s].audio, 0.0f, 0, downbeat), -1) << stemNames[s] << " sounds before the song";
    if (c.countInBars > 0)
    {
        EXPECT_GT (stems[0].audio.getMagnitude (0, downbeat), 0.01f) << "no clicks in the drums stem";
    }
}

// The test above works out the downbeat from 120 bpm and 16 steps to the bar, so tempo and metre
// of these charts cannot change without it.
static const std::string melodyChart = "rhythm: 8 Beat\ntempo: 120\n| C Am | F G7 | C |\nmelody: | E5 D5 | C5 A4 | G4 |\n";
static const std::string chordsOnlyChart = "rhythm: 8 Beat\ntempo: 120\n| C Am | F G7 | C |\n";

// The four flags follow stemNames: "bass=0" goes with false in second place. A part turned down to
// 0 must leave its stem exactly silent, not just quiet.
INSTANTIATE_TEST_SUITE_P (Parts, RenderedStems, ::testing::Values (
    StemsCase { "every part, the solo harmonised and echoed", melodyChart, { "harmony=2", "echo=on", "chordPattern=Strum" }, { true, true, true, true }, 0 },
    StemsCase { "no melody: the solo stem is silent", chordsOnlyChart, {}, { true, true, true, false }, 0 },
    StemsCase { "the bass faded out, after a count-in", melodyChart, { "bass=0" }, { true, false, true, true }, 2 },
    StemsCase { "drums and chords faded out, the level matched", melodyChart, { "drums=0", "chords=0", "levelMatch=on" }, { false, true, false, true }, 0 }));

struct CountInCase
{
    const char* rhythm;
    double tempo;
    // Four steps make a beat: 16 is a bar of four beats, 12 the waltz's three.
    int stepsPerBar;
    int bars;
    int sampleRate;
};

void PrintTo (const CountInCase& c, std::ostream* os) { *os << c.bars << " bars of " << c.rhythm << " at " << c.tempo << " bpm, " << c.sampleRate << " Hz"; }

class CountedIn : public ::testing::TestWithParam<CountInCase> {};

/** A count-in of N bars moves the song's first downbeat by exactly N bars of
    samples, and puts a click on every beat before it, to the sample: the
    kit's side stick, louder on each bar's first beat, in the mix, the
    drums stem and the MIDI file alike. */
TEST_P (CountedIn, MovesTheSongByItsBarsAndClicksOnEveryBeat)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.rhythm);
    const ScratchFolder scratch;
    // The tempo is written as a whole number, so the cases have to use whole tempos, or the chart
    // and the calculation would differ.
    const auto chart = scratch.write ("song.chart", std::string ("rhythm: ") + c.rhythm + "\ntempo: " + std::to_string ((int) c.tempo)
                                                        + "\n| C | Am | F G7 |\n");
    // 1.5 ms, but at least 8 samples: 72 at 48 kHz, 66 at 44.1 kHz and 144 at 96 kHz.
    const auto latency = std::max (8, (int) std::lround (0.0015 * c.sampleRate));

    // Renders the chart with the given count-in and returns its stems. The name keeps the files of
    // the two runs apart in one folder. The reverb is off because the checks below want exact
    // silence shortly before each click, which a tail would fill.
    const auto render = [&] (const char* name, int bars) {
        std::vector<std::string> arguments { pathOf (chart), pathOf (scratch.file ((std::string (name) + ".wav").c_str())), "--bits", "32",
                                             "--rate", std::to_string (c.sampleRate), "--count-in", std::to_string (bars),
                                             "--stems", pathOf (scratch.folder), "--set", "reverb=0",
                                             "--export-midi", pathOf (scratch.file ((std::string (name) + ".mid").c_str())) };
        const auto result = runRenderer (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return readStems (scratch.folder, name);
    };
    const auto plain = render ("plain", 0);
    const auto counted = render ("counted", c.bars);
    ASSERT_EQ (plain.size(), 4u);

    // The whole count-in is rounded once. At 97 bpm and 96 kHz a beat is about 59381.44 samples,
    // so four bars make 950103; sixteen beats rounded one by one would come out 7 short.
    const auto countIn = std::llround (c.bars * c.stepsPerBar / 4.0 * 60.0 / c.tempo * c.sampleRate);
    EXPECT_EQ (CountIn::lengthSamples (c.bars, c.stepsPerBar, c.tempo, c.sampleRate), countIn);
    EXPECT_EQ (counted[0].audio.getNumSamples(), plain[0].audio.getNumSamples() + countIn);

    // The bass's and the chords' first sound.
    for (size_t s = 1; s < 3; ++s)
    {
        SCOPED_TRACE (stemNames[s]);
        const auto before = firstAbove (plain[s].audio, 1.0e-4f);
        // The search begins where the song should, so a part that came in too early would not show
        // here as the right distance.
        const auto after = firstAbove (counted[s].audio, 1.0e-4f, (int) countIn);
        // A result of -1 means the part never sounded, and the difference below would say nothing.
        ASSERT_GE (before, 0);
        EXPECT_EQ (after - before, countIn);
    }

    // Each click starts at its beat plus the latency; found against its own
    // peak, so that the accent's level does not move the edge.
    const auto beatsPerBar = c.stepsPerBar / 4;
    const auto samplesPerBeat = 60.0 / c.tempo * c.sampleRate;
    const auto& drums = counted[0].audio;
    std::vector<float> peaks;
    for (int beat = 0; beat < c.bars * beatsPerBar; ++beat)
    {
        SCOPED_TRACE ("beat " + std::to_string (beat));
        // Each beat is worked out from the start and then rounded, so that fractions do not add up
        // from beat to beat.
        const auto at = (int) std::llround (beat * samplesPerBeat) + latency;
        const auto windowEnd = at + (int) (samplesPerBeat / 2);
        // For the first beat the window would begin before the file; firstAbove starts at 0 then
        // and checks just the latency.
        EXPECT_EQ (firstAbove (drums, 0.0f, at - (int) (samplesPerBeat / 4), at), -1) << "sound before the click";
        const auto peak = drums.getMagnitude (at, windowEnd - at);
        // Fatal, since the edge is looked for relative to this peak. It also means that peaks has
        // an entry for every beat once the loop is done.
        ASSERT_GT (peak, 0.01f);
        peaks.push_back (peak);
        // The search starts 8 samples ahead of the expected place, so that a click that comes
        // early is seen and not cut off.
        const auto edge = firstAbove (drums, peak * 0.05f, at - 8, windowEnd);
        EXPECT_GE (edge, at) << "the click comes early";
        EXPECT_LT (edge, at + 48) << "the click comes late";
        if (beat > 0)
        {
            // The click's own attack takes some samples to reach 5 percent of its peak. That delay
            // is the same for every beat, so comparing it with the first click's shows a shift of
            // a single sample, which the window of 48 above would let through.
            const auto firstEdge = firstAbove (drums, peaks[0] * 0.05f, latency - 8, latency + (int) (samplesPerBeat / 2));
            EXPECT_EQ (edge - at, firstEdge - latency) << "not on its beat to the sample";
        }
    }
    for (size_t beat = 0; beat < peaks.size(); ++beat)
        if (beat % (size_t) beatsPerBar != 0)
        {
            // The integer division finds the first beat of the same bar: in a waltz, beat 5 gives
            // 5 / 3 * 3 = 3. The accent has to be more than a fifth louder.
            EXPECT_GT (peaks[beat / (size_t) beatsPerBar * (size_t) beatsPerBar], 1.2f * peaks[beat]) << "beat " << beat << " is as loud as the bar's first";
        }

    // The MIDI file: the metre from its first tick, a side stick on every
    // beat of the count-in, and the song's first section where its bar falls.
    juce::FileInputStream in (scratch.file ("counted.mid"));
    juce::MidiFile file;
    ASSERT_TRUE (in.openedOk() && file.readFrom (in));
    // The file is not converted to seconds here, so its time stamps are ticks and a beat is one
    // quarter note.
    const auto ticksPerBeat = (double) PerformanceMidi::ticksPerQuarter;
    std::vector<std::pair<double, int>> sideSticks;
    // Track 4 has the drums, and 37 is the side stick of General MIDI. The limit lies one tick
    // before the downbeat, so a side stick in the song's own pattern is not counted.
    for (const auto* holder : *file.getTrack (4))
        if (holder->message.isNoteOn() && holder->message.getNoteNumber() == 37 && holder->message.getTimeStamp() < c.bars * beatsPerBar * ticksPerBeat - 1)
            sideSticks.emplace_back (holder->message.getTimeStamp(), holder->message.getVelocity());
    // Fatal, and an exact count: a missing or doubled click would shift the accents compared
    // below.
    ASSERT_EQ (sideSticks.size(), (size_t) (c.bars * beatsPerBar));
    for (size_t beat = 0; beat < sideSticks.size(); ++beat)
    {
        EXPECT_NEAR (sideSticks[beat].first, (double) beat * ticksPerBeat, 0.5) << "beat " << beat;
        EXPECT_EQ (sideSticks[beat].second, beat % (size_t) beatsPerBar == 0 ? CountIn::accentVelocity : CountIn::beatVelocity);
    }

    std::vector<std::pair<double, std::string>> cues;
    int numerator = 0, denominator = 0;
    // Negative until a time signature is seen, so only the first one is kept.
    double signatureTick = -1.0;
    for (const auto* holder : *file.getTrack (0))
    {
        const auto& m = holder->message;
        if (m.isTextMetaEvent() && m.getMetaEventType() == 7)
            cues.emplace_back (m.getTimeStamp(), m.getTextFromTextMetaEvent().toStdString());
        if (m.isTimeSignatureMetaEvent() && signatureTick < 0.0)
        {
            m.getTimeSignatureInfo (numerator, denominator);
            signatureTick = m.getTimeStamp();
        }
    }
    EXPECT_EQ (signatureTick, 0.0);
    EXPECT_EQ (numerator, beatsPerBar);
    ASSERT_GE (cues.size(), 2u);
    EXPECT_EQ (cues[0], (std::pair<double, std::string> { 0.0, "Count-in" }));
    EXPECT_EQ (cues[1].second, "Var 1");
    // The song's section begins after the count-in's beats: for two bars of waltz, 6 quarters into
    // the file.
    EXPECT_NEAR (cues[1].first, c.bars * beatsPerBar * ticksPerBeat, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Metres, CountedIn, ::testing::Values (
    CountInCase { "8 Beat", 120.0, 16, 1, 48000 },
    CountInCase { "Waltz", 150.0, 12, 2, 48000 },
    CountInCase { "8 Beat", 112.0, 16, 2, 44100 },   // beats of a fractional number of samples
    CountInCase { "Bossa", 97.0, 16, 4, 96000 }));

struct ProgressCase
{
    const char* label;
    RenderProgress::Song song;
    // In samples, like the song's length; the time shown comes from dividing by the sample rate.
    int64_t written;
    double elapsedSeconds;
    const char* shows;
};

void PrintTo (const ProgressCase& c, std::ostream* os) { *os << c.label; }

class ProgressLine : public ::testing::TestWithParam<ProgressCase> {};

TEST_P (ProgressLine, NamesTheBarsTheAudioTimeAndTheTimeLeft)
{
    const auto& c = GetParam();
    EXPECT_EQ (RenderProgress::describe (c.song, c.written, c.elapsedSeconds), c.shows);
}

// Eight bars of 96000 samples at 48 kHz are two seconds each, which gives the 0:16.0 in the cases.
static constexpr RenderProgress::Song eightBars { 1536, 8 * 96000, 96000.0, 48000.0 };

// The time left is the time spent, scaled by what remains: 10 of 1000 bars in one second leave 99
// seconds, shown as 1:39. Positions are cut and not rounded, so 95999 samples show as 0:01.9 and
// still as bar 0. The number of bars is rounded up: 100 samples beyond the eighth make nine. With
// nothing written yet there is nothing to scale, and no estimate appears.
INSTANTIATE_TEST_SUITE_P (Lines, ProgressLine, ::testing::Values (
    ProgressCase { "at the start, no estimate yet", eightBars, 0, 0.0, "0 of 8 bars, 0:00.0 of 0:16.0" },
    ProgressCase { "within the first bar", eightBars, 95999, 0.5, "0 of 8 bars, 0:01.9 of 0:16.0, about 0:04 left" },
    ProgressCase { "half way", eightBars, 4 * 96000, 2.0, "4 of 8 bars, 0:08.0 of 0:16.0, about 0:02 left" },
    ProgressCase { "done", eightBars, 8 * 96000, 4.0, "8 of 8 bars, 0:16.0 of 0:16.0, done" },
    ProgressCase { "a song ending inside its last bar", { 0, 8 * 96000 + 100, 96000.0, 48000.0 }, 8 * 96000, 4.0, "8 of 9 bars, 0:16.0 of 0:16.0, about 0:00 left" },
    ProgressCase { "the first hundredth: the first estimate", { 0, 1000 * 144000, 144000.0, 48000.0 }, 10 * 144000, 1.0, "10 of 1000 bars, 0:30.0 of 50:00.0, about 1:39 left" },
    ProgressCase { "hours left", { 0, 3 * 3600 * 48000, 96000.0, 48000.0 }, 3600 * 48000, 1800.0, "1800 of 5400 bars, 1:00:00.0 of 3:00:00.0, about 1:00:00 left" }));

std::string readText (const juce::File& file) { return file.loadFileAsString().toStdString(); }

/** On a terminal the progress redraws in place and is wiped at the end;
    into a file or a pipe nothing of it is written. The terminal is a
    pseudo-terminal that script(1) opens. */
TEST (RenderProgressOutput, IsDrawnOnATerminalAndNowhereElse)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", "rhythm: 8 Beat\ntempo: 120\n| C | Am | F | G |\n");
    // Single quotes keep each path whole for the shell, and still work when the command is put
    // inside the double quotes of script -c further down.
    const std::string command = std::string ("'") + QVT_RENDERER_PATH + "' '" + pathOf (chart) + "' '" + pathOf (scratch.file ("out.wav")) + "'";

    ASSERT_EQ (std::system ((command + " >" + pathOf (scratch.file ("out.txt")) + " 2>" + pathOf (scratch.file ("err.txt"))).c_str()), 0);
    // A debug build of the framework announces its version on standard
    // error; no line of the progress may follow it there.
    const auto errors = readText (scratch.file ("err.txt"));
    // Every progress line contains "bars, ", so this fragment is enough to recognise one, whatever
    // else is on standard error.
    EXPECT_EQ (errors.find ("bars, "), std::string::npos) << "progress in a file";
    EXPECT_EQ (errors.find ('\r'), std::string::npos) << "progress in a file";
    EXPECT_NE (readText (scratch.file ("out.txt")).find ("real time"), std::string::npos);

    // Placed after the checks on plain files, so those run even where script is missing.
    if (std::system ("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";
    const auto typescript = scratch.file ("typescript");
    // The -e option makes script return the exit code of the command, so a failing render is
    // noticed here; -q leaves out its own messages.
    ASSERT_EQ (std::system (("script -qec \"" + command + "\" '" + pathOf (typescript) + "' >/dev/null 2>&1 </dev/null").c_str()), 0);
    const auto session = readText (typescript);
    // The chart has four bars, but the progress is expected to count to five.
    EXPECT_NE (session.find ("of 5 bars, "), std::string::npos) << session;
    // The carriage return goes back to the start of the line and the escape sequence clears it to
    // its end, which is how a shorter text leaves nothing of a longer one.
    EXPECT_NE (session.find ("\r\x1b[K"), std::string::npos) << "not drawn in place";
    EXPECT_NE (session.find ("real time"), std::string::npos);

    ASSERT_EQ (std::system (("script -qec \"" + command + " --quiet\" '" + pathOf (typescript) + "' >/dev/null 2>&1 </dev/null").c_str()), 0);
    EXPECT_EQ (readText (typescript).find ("bars, "), std::string::npos) << "--quiet still drew the progress";
}

struct UsageCase
{
    const char* label;
    std::vector<std::string> arguments; // "DIR/" stands for the scratch folder
    const char* says;
};

void PrintTo (const UsageCase& c, std::ostream* os) { *os << c.label; }

class RenderUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P (RenderUsage, RefusesTheCommandLineAndWritesNothing)
{
    const auto& c = GetParam();
    const ScratchFolder scratch;
    // These two files are what the folder count at the end of the test expects to find, so another
    // one written here has to be added there.
    scratch.write ("song.chart", "| C | G |\n");
    scratch.write ("a-file", "not a folder");
    std::vector<std::string> arguments;
    // "DIR/out.wav" becomes the scratch folder's path with "/out.wav" behind it; other arguments
    // pass unchanged.
    for (const auto& a : c.arguments)
        arguments.push_back (a.starts_with ("DIR/") ? pathOf (scratch.folder) + "/" + a.substr (4) : a);

    const auto result = runRenderer (arguments);
    // A command line that is refused gives 2, while a render that fails later gives 1, as the test
    // of the stems' folder expects.
    EXPECT_EQ (result.exitCode, 2);
    EXPECT_NE (result.err.find (c.says), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("usage:"), std::string::npos);
    // Counts folders as well as files, so a stems folder made before the refusal would be noticed
    // too.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "something was written";
}

INSTANTIATE_TEST_SUITE_P (Arguments, RenderUsage, ::testing::Values (
    UsageCase { "a negative count-in", { "DIR/song.chart", "DIR/out.wav", "--count-in", "-1" }, "--count-in expects a whole number from 0 to 16, not \"-1\"" },
    UsageCase { "a count-in too long", { "DIR/song.chart", "DIR/out.wav", "--count-in", "17" }, "--count-in expects a whole number from 0 to 16" },
    UsageCase { "a count-in in words", { "DIR/song.chart", "DIR/out.wav", "--count-in", "two" }, "--count-in expects a whole number" },
    UsageCase { "stems without a folder", { "DIR/song.chart", "DIR/out.wav", "--stems", "" }, "--stems expects a folder" },
    UsageCase { "stems in a folder under a file", { "DIR/song.chart", "DIR/out.wav", "--stems", "DIR/a-file/stems" }, "--stems cannot create the folder" },
    UsageCase { "stems in place of a file", { "DIR/song.chart", "DIR/out.wav", "--stems", "DIR/a-file" }, "--stems cannot create the folder" }));

/** The stems' folder is made before the render; a render that then fails
    takes it away again, and an existing folder is left as it was. */
TEST (RenderedStemsFolder, AFailedRenderTakesAwayTheFoldersItMade)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", "| C | G |\n");
    // The command line itself is in order, but no setting is called "tempi", so the run fails
    // after the folder has been made. Two levels are asked for, and the check looks at the outer
    // one, so removing only "stems" is not enough.
    const auto result = runRenderer ({ pathOf (chart), pathOf (scratch.file ("out.wav")), "--stems", pathOf (scratch.file ("new/stems")),
                                       "--set", "tempi=100" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_FALSE (scratch.file ("new").exists()) << "the folders made for the stems stayed";

    // Now the folder exists already and holds the chart. Both must survive the failure, so the
    // clean-up may remove only what the run itself created.
    const auto again = runRenderer ({ pathOf (chart), pathOf (scratch.file ("out.wav")), "--stems", pathOf (scratch.folder), "--set", "tempi=100" });
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_TRUE (scratch.folder.isDirectory());
    EXPECT_TRUE (chart.existsAsFile());
}

} // namespace
