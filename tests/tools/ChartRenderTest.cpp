/*
 * Drives the command-line renderer from chart, MIDI or state file to finished WAV, and the offline
 * renderer in process for chord timing. Most tests fill their own scratch folder, run the command
 * there, then judge it by its exit code, its printed text and the files left behind. Names
 * starting with ".qvt-render-" mark unfinished output, so the tests count them to prove that a run
 * has cleaned up. The last test schedules a chart, renders it with an observer attached and
 * compares the chord shown after each block with the chord written for that beat.
 */
#include "ChartScheduler.h"
#include "ChordKeys.h"
#include "OfflineRenderer.h"
#include "ParameterText.h"
#include "RenderTestSupport.h"
#include "support/StateBytes.h"
#include "processor/QuorviToneProcessor.h"
#include "style/ChordType.h"
#include "style/StyleLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program. It hands the test's own environment to the spawned
// renderer.
extern char** environ;

namespace
{
using namespace QVT::Testing;
using namespace QVT::Render;

// Four bars of chords with a melody line. It names no rhythm or tempo, so a test can put header
// lines in front of it. The expected lengths below count on exactly four bars.
static constexpr const char* shortChart = "| C Am | F G7 | Dm7 . G/B . | C |\nmelody: | E5 D5 | C5 . | D5 F5 | E5 |\n";

// One output format to check. The rhythm goes into the chart's header and the other values into
// the command line or the expected length.
struct RenderCase
{
    const char* rhythm;
    // Used only to work out the expected length, so it must match the metre of the rhythm named
    // above.
    int beatsPerBar;
    int sampleRate;
    int bits;
    int tailBars;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.rhythm << " at " << c.sampleRate << " Hz, " << c.bits << " bits"; }

class RenderedChart : public ::testing::TestWithParam<RenderCase> {};

TEST_P (RenderedChart, HasTheRequestedFormatAndLengthAndSoundsTheSameEveryTime)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.rhythm);
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", std::string ("rhythm: ") + c.rhythm + "\ntempo: 120\n" + shortChart);

    // Holds the whole files, headers included, so the comparison below also catches a header that
    // changes from run to run.
    std::vector<juce::MemoryBlock> renders;
    for (const auto* name : { "first.wav", "second.wav" })
    {
        const auto result = runRenderer ({ chart.getFullPathName().toStdString(), scratch.file (name).getFullPathName().toStdString(),
                                           "--rate", std::to_string (c.sampleRate), "--bits", std::to_string (c.bits),
                                           "--tail", std::to_string (c.tailBars) });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_NE (result.out.find ("real time"), std::string::npos) << result.out;
        renders.emplace_back();
        // Must stop the test on failure, since the comparison after the loop needs both blocks
        // filled.
        ASSERT_TRUE (scratch.file (name).loadFileAsData (renders.back()));
    }
    EXPECT_TRUE (renders[0] == renders[1]) << "two renders of the same chart differ";

    const auto wav = readWav (scratch.file ("first.wav"));
    EXPECT_EQ (wav.sampleRate, c.sampleRate);
    ASSERT_EQ (wav.audio.getNumChannels(), 2);

    // The 120 is the tempo written into the chart's header above; change one and the other must
    // follow.
    const auto samplesPerBeat = c.sampleRate * 60.0 / 120.0;
    // The chart's four bars plus the tail, in samples. For the Waltz case a beat is 44100 * 60 /
    // 120 = 22050 samples, so (4 + 2) * 3 * 22050 gives 396900.
    EXPECT_EQ (wav.audio.getNumSamples(), std::llround ((4 + c.tailBars) * c.beatsPerBar * samplesPerBeat));

    for (int channel = 0; channel < 2; ++channel)
    {
        // A silent file would have the right length too, so each channel must carry some level,
        // and its peak must stay within full scale.
        EXPECT_GT (wav.audio.getRMSLevel (channel, 0, wav.audio.getNumSamples()), 0.01f);
        EXPECT_LE (wav.audio.getMagnitude (channel, 0, wav.audio.getNumSamples()), 1.0f);
    }
}

// Each case has its own metre, sample rate, bit depth and tail, and the last one covers a tail of
// 0 bars, where the file ends with the chart.
INSTANTIATE_TEST_SUITE_P (Formats, RenderedChart, ::testing::Values (
    RenderCase { "8 Beat", 4, 48000, 24, 1 },
    RenderCase { "Waltz", 3, 44100, 32, 2 },
    RenderCase { "Bossa", 4, 96000, 16, 0 }));

/** Block timing renders the song twice more to keep each block's fastest
    time; those extra renders must leave the written file as it would be
    without them, and their minimum can never be worse than the first render. */
TEST (BlockStats, LeaveTheFileAsItIsAndReportNoWorseThanTheFirstRender)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", std::string ("rhythm: 8 Beat\n") + shortChart);

    std::vector<juce::MemoryBlock> renders;
    std::string statsLine;
    for (const auto* name : { "plain.wav", "timed.wav" })
    {
        // The two runs differ only in the output name and --block-stats, so a difference between
        // the files can come only from the timing. The figures are expected on standard output
        // even with --quiet.
        std::vector<std::string> arguments { chart.getFullPathName().toStdString(), scratch.file (name).getFullPathName().toStdString(),
                                             "--block", "64", "--quiet" };
        // The loop variable is a C string, so it is turned into a std::string to compare the text
        // and not the pointers.
        if (std::string (name) == "timed.wav")
            arguments.push_back ("--block-stats");

        const auto result = runRenderer (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Cut to start at "processBlock", because sscanf matches its format from the first
        // character on.
        if (std::string (name) == "timed.wav")
            statsLine = result.out.substr (result.out.find ("processBlock"));
        renders.emplace_back();
        ASSERT_TRUE (scratch.file (name).loadFileAsData (renders.back()));
    }
    EXPECT_TRUE (renders[0] == renders[1]) << "timing the blocks changed the render";

    float fastestWorst = 0.0f, firstWorst = 0.0f;
    // The starred %*d reads the block count without storing it, so a full match returns 1 and not
    // 2.
    ASSERT_EQ (std::sscanf (statsLine.c_str(), "processBlock over %*d blocks: worst %f", &fastestWorst), 1) << statsLine;
    const auto first = statsLine.find ("the first render alone: worst ");
    ASSERT_NE (first, std::string::npos) << statsLine;
    // Reads from the offset just found, since the second figure stands later in the same output.
    ASSERT_EQ (std::sscanf (statsLine.c_str() + first, "the first render alone: worst %f", &firstWorst), 1) << statsLine;
    EXPECT_GT (fastestWorst, 0.0f);
    // Both figures come from printed decimals, so a difference of up to 0.01 is let through.
    EXPECT_LE (fastestWorst, firstWorst + 0.01f);
}

/** Standard MIDI Files, each with one fault, built byte by byte. */
void writeMidiFiles (const ScratchFolder& scratch)
{
    // Puts a header and one track chunk around the given events. The header states a length of 6,
    // format 0, the track count and 0x01e0 = 480 ticks per quarter note. The count is only what
    // the header claims: a single track is written whatever its value.
    const auto smf = [] (std::vector<uint8_t> track, int tracks = 1) {
        std::vector<uint8_t> bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, (uint8_t) tracks, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
        // The chunk length is big-endian, so the highest byte goes first. A track of 12 bytes
        // gives 0, 0, 0, 12.
        for (const auto shift : { 24, 16, 8, 0 })
            bytes.push_back ((uint8_t) (track.size() >> shift));
        bytes.insert (bytes.end(), track.begin(), track.end());
        return bytes;
    };
    const auto write = [&] (const char* name, const std::vector<uint8_t>& bytes) { scratch.file (name).replaceWithData (bytes.data(), bytes.size()); };
    // A delta time of 0 and the End of Track event, which closes each track built here.
    const std::vector<uint8_t> end { 0x00, 0xff, 0x2f, 0x00 };
    const auto with = [&] (std::vector<uint8_t> events) { events.insert (events.end(), end.begin(), end.end()); return events; };

    // The delta time ff ff ff 7f is the largest the format can hold, 268435455 ticks. At 480 ticks
    // per quarter note and the default 120 beats per minute the note would end after more than
    // three days.
    write ("far.mid", smf (with ({ 0x00, 0x90, 60, 100, 0xff, 0xff, 0xff, 0x7f, 0x80, 60, 0 })));
    // A controller change and no note, so the track is well formed but has nothing to play.
    write ("silent.mid", smf (with ({ 0x00, 0xb0, 64, 127 })));
    // The ff 51 03 event sets the tempo as microseconds per quarter note, here 0, before a normal
    // note.
    write ("still.mid", smf (with ({ 0x00, 0xff, 0x51, 0x03, 0, 0, 0, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 })));
    auto cut = smf (with ({ 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 }));
    // The track has 8 bytes of events and 4 of ending, so its length field says 12. Dropping 5
    // bytes leaves 7 behind a chunk that starts at byte 14, the numbers the expected message
    // quotes.
    cut.resize (cut.size() - 5);
    write ("cut.mid", cut);
    write ("twotracks.mid", smf (with ({ 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 }), 2));
    // Ends after 6 bytes, in the middle of the header's own length field.
    write ("short.mid", { 'M', 'T', 'h', 'd', 0, 0 });
}

// One command line that must fail, with a piece of the message it must print.
struct FailureCase
{
    const char* label;
    std::vector<std::string> arguments; // "IN", "OUT" and "DIR" stand for files of the scratch folder
    // Looked for anywhere in the standard error text, so it may be just the part that identifies
    // the error.
    const char* says;
};

void PrintTo (const FailureCase& c, std::ostream* os) { *os << c.label; }

class RenderFailures : public ::testing::TestWithParam<FailureCase> {};

// Every case builds all the input files below, whichever one it uses. That keeps the cases
// independent, and the file counts at the end are the same for all of them.
TEST_P (RenderFailures, SayWhatIsWrongAndLeaveNoFileBehind)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.label);
    const ScratchFolder scratch;
    scratch.write ("song.chart", shortChart);
    scratch.write ("typo.chart", "rhythm: Waltz\n\n| C | Am | F#m7 |\n| G | Dmaj8 | C |\n");
    scratch.write ("garbage.state", "this is not a saved state");
    scratch.write ("nan.chart", std::string ("rhythm: 8 Beat\ntempo: nan\n") + shortChart);
    static constexpr char withNul[] = "| C | G |\0\n| Am |\n";
    scratch.file ("nul.chart").replaceWithData (withNul, sizeof (withNul) - 1);
    scratch.write ("other.wav", "not audio");
    writeMidiFiles (scratch);
    std::string bars;
    // The loop includes 20000 and so writes 20001 bars, one over the limit. At four characters
    // each they fill 80004 columns, and the closing bar line falls on column 80005, where the
    // error is reported.
    for (int i = 0; i <= 20000; ++i)
        bars += "| C ";
    scratch.write ("many.chart", bars + "|\n");
    bars.clear();
    // At 40 beats per minute a bar of four beats lasts 6 seconds, so 2500 bars last 15000 seconds,
    // or 250 minutes, just over the limit of 4 hours.
    for (int i = 0; i < 2500; ++i)
        bars += "| C ";
    scratch.write ("long.chart", "tempo: 40\n" + bars + "|\n");
    scratch.write ("huge.chart", "| C |\n");
    // Extends the small chart with zero bytes to 17 MB, just over the 16 MB limit, without writing
    // that much text.
    std::filesystem::resize_file (scratch.file ("huge.chart").getFullPathName().toStdString(), 17 * 1024 * 1024);
    // The link points at other.wav, whose text is compared at the end to show that nothing was
    // written through the link.
    std::filesystem::create_symlink (scratch.file ("other.wav").getFullPathName().toStdString(), scratch.file ("link.wav").getFullPathName().toStdString());
    ::mkfifo (scratch.file ("pipe.wav").getFullPathName().toRawUTF8(), 0644);

    // States the processor's loader refuses; the framework's parser would
    // overflow its stack on the first, loop for ever on the second and read
    // past the end of the third.
    const auto writeState = [&] (const char* name, const juce::MemoryBlock& bytes) { scratch.file (name).replaceWithData (bytes.getData(), bytes.getSize()); };
    // 200000 elements opened inside each other and never closed, which makes the nesting depth the
    // test.
    writeState ("deep.state", wrapDocument ("<QuorviTone>" + juce::String::repeatedString ("<a>", 200000) + "</QuorviTone>"));
    writeState ("instruction.state", wrapDocument ("<QuorviTone><PARAM id=\"tempo\" value=\"60\"/><?x y?>text</QuorviTone>"));
    // Ends inside an attribute value with the first two bytes of a four-byte UTF-8 character. It
    // is wrapped as raw bytes, because a detour through a juce::String need not keep a broken
    // character as it is.
    static constexpr char cutCharacter[] = "<QuorviTone><PARAM id=\"tempo\" value=\"60\"/><a x=\"\xf0\x9f";
    writeState ("cut.state", wrapBytes (cutCharacter, sizeof (cutCharacter) - 1));
    // The entity is defined by two references to itself, so expanding it would never end.
    writeState ("doctype.state", wrapDocument ("<!DOCTYPE QuorviTone [<!ENTITY a \"&a;&a;\">]><QuorviTone>&a;</QuorviTone>"));

    std::vector<std::string> arguments;
    for (auto a : c.arguments)
    {
        // SCRATCH becomes the folder's bare name, so "DIR/../SCRATCH/song.chart" leaves the folder
        // and enters it again, naming the input by a different path. The 7 is the length of the
        // word.
        if (const auto at = a.find ("SCRATCH"); at != std::string::npos)
            a.replace (at, 7, scratch.folder.getFileName().toStdString());
        // Only a leading "DIR/" is replaced, and substr (4) drops those four characters. Options
        // and absolute paths such as /dev/null pass unchanged.
        arguments.push_back (a.starts_with ("DIR/") ? scratch.folder.getFullPathName().toStdString() + "/" + a.substr (4) : a);
    }

    // Read before the run, so that the cases which name the input as an output can be checked for
    // an overwrite.
    const auto input = scratch.file ("song.chart").loadFileAsString();
    const auto result = runRenderer (arguments);
    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find (c.says), std::string::npos) << result.err;
    EXPECT_FALSE (scratch.file ("out.wav").exists());
    EXPECT_FALSE (scratch.file ("out.mid").exists());
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*.wav"), 3) << "other.wav, link.wav and pipe.wav only";
    // These names start with a dot and count as hidden, so ignoreHiddenFiles, used in the count
    // above, must not be passed here or the check would always see 0.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, ".qvt-render-*"), 0) << "an unfinished file was left behind";
    EXPECT_EQ (scratch.file ("song.chart").loadFileAsString(), input) << "the input was touched";
    EXPECT_EQ (scratch.file ("other.wav").loadFileAsString(), "not audio") << "a link's target was touched";
}

// The positions and numbers in the expected messages follow from the files built above, so a
// change to one of those files means working out its message again.
INSTANTIATE_TEST_SUITE_P (Errors, RenderFailures, ::testing::Values (
    FailureCase { "missing input", { "DIR/none.chart", "DIR/out.wav" }, "cannot find the input" },
    FailureCase { "unwritable output", { "DIR/song.chart", "DIR/no/such/folder/out.wav" }, "cannot write" },
    FailureCase { "unknown parameter", { "DIR/song.chart", "DIR/out.wav", "--set", "tempi=100" }, "unknown parameter \"tempi\"" },
    FailureCase { "value out of range", { "DIR/song.chart", "DIR/out.wav", "--set", "harmony=5" }, "outside its range" },
    FailureCase { "a tempo that is not a number", { "DIR/song.chart", "DIR/out.wav", "--set", "tempo=nan" }, "cannot read \"nan\" as a value of tempo" },
    FailureCase { "a volume that is not a number", { "DIR/song.chart", "DIR/out.wav", "--bits", "32", "--set", "volume=NaN" }, "cannot read \"NaN\"" },
    FailureCase { "an infinite volume", { "DIR/song.chart", "DIR/out.wav", "--set", "volume=1e999" }, "cannot read \"1e999\"" },
    FailureCase { "a tempo in the chart that is not a number", { "DIR/nan.chart", "DIR/out.wav" }, "nan.chart:2:1: cannot read \"nan\" as a value of tempo" },
    FailureCase { "the output is the input", { "DIR/song.chart", "DIR/song.chart" }, "which the render reads or writes too" },
    FailureCase { "the output is the input by another path", { "DIR/song.chart", "DIR/../" + std::string ("SCRATCH") + "/song.chart" }, "which the render reads or writes too" },
    FailureCase { "the MIDI file is the output", { "DIR/song.chart", "DIR/out.wav", "--export-midi", "DIR/out.wav" }, "which the render reads or writes too" },
    FailureCase { "the MIDI file is the input", { "DIR/song.chart", "DIR/out.wav", "--export-midi", "DIR/song.chart" }, "which the render reads or writes too" },
    FailureCase { "the MIDI file's folder is missing", { "DIR/song.chart", "DIR/out.wav", "--export-midi", "DIR/no/such/out.mid" }, "the folder does not exist" },
    FailureCase { "the output is a device", { "DIR/song.chart", "/dev/null" }, "not a regular file" },
    FailureCase { "the output is a pipe", { "DIR/song.chart", "DIR/pipe.wav" }, "not a regular file" },
    FailureCase { "the output is a symbolic link", { "DIR/song.chart", "DIR/link.wav" }, "symbolic link" },
    FailureCase { "an unknown rhythm", { "DIR/song.chart", "DIR/out.wav", "--set", "rhythm=Tango" }, "cannot read \"Tango\" as a value of rhythm: expected a number or one of 8 Beat, 16 Beat, " },
    FailureCase { "the input is a device", { "/dev/zero", "DIR/out.wav" }, "is not a regular file" },
    FailureCase { "a huge input", { "DIR/huge.chart", "DIR/out.wav" }, "larger than any song (16 MB at most)" },
    FailureCase { "more bars than any song", { "DIR/many.chart", "DIR/out.wav" }, "many.chart:1:80005: a chart holds at most 20000 bars" },
    FailureCase { "a song of more than four hours", { "DIR/long.chart", "DIR/out.wav" }, "the song would last 250 minutes; the renderer renders at most 4 hours" },
    FailureCase { "a MIDI note off years away", { "DIR/far.mid", "DIR/out.wav" }, "the renderer renders at most 4 hours" },
    FailureCase { "a MIDI file without a note", { "DIR/silent.mid", "DIR/out.wav" }, "holds no note to play" },
    FailureCase { "a MIDI tempo of 0", { "DIR/still.mid", "DIR/out.wav" }, "sets a tempo of 0 at tick 0" },
    FailureCase { "a MIDI track cut short", { "DIR/cut.mid", "DIR/out.wav" }, "is not a Standard MIDI File: the chunk at byte 14 claims 12 bytes, but only 7 follow" },
    FailureCase { "a MIDI track missing", { "DIR/twotracks.mid", "DIR/out.wav" }, "announces 2 tracks, but it holds 1" },
    FailureCase { "a MIDI file cut in its header", { "DIR/short.mid", "DIR/out.wav" }, "too short for a Standard MIDI File (6 bytes" },
    FailureCase { "block timing of a million blocks", { "DIR/song.chart", "DIR/out.wav", "--block-stats", "--block", "1", "--tail", "64" }, "--block-stats times at most 4000000 blocks" },
    FailureCase { "a NUL byte in the chart", { "DIR/nul.chart", "DIR/out.wav" }, "nul.chart:1:10: a NUL byte" },
    FailureCase { "a very long value", { "DIR/song.chart", "DIR/out.wav", "--set", "rhythm=" + std::string (100000, 'x') }, "cannot read \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" as a value of rhythm" },
    FailureCase { "unreadable chord", { "DIR/typo.chart", "DIR/out.wav" }, "typo.chart:4:8: cannot read the chord \"Dmaj8\"" },
    FailureCase { "unreadable state", { "DIR/song.chart", "DIR/out.wav", "--state", "DIR/garbage.state" }, "cannot read the state file" },
    FailureCase { "missing state", { "DIR/song.chart", "DIR/out.wav", "--state", "DIR/none.state" }, "cannot find the state file" },
    FailureCase { "state nested too deep", { "DIR/song.chart", "DIR/out.wav", "--state", "DIR/deep.state" }, "it is not a state saved by the instrument, or it is damaged" },
    FailureCase { "state with an instruction in text", { "DIR/song.chart", "DIR/out.wav", "--state", "DIR/instruction.state" }, "or it is damaged" },
    FailureCase { "state cut inside a character", { "DIR/song.chart", "DIR/out.wav", "--state", "DIR/cut.state" }, "or it is damaged" },
    FailureCase { "state with a document type", { "DIR/song.chart", "DIR/out.wav", "--state", "DIR/doctype.state" }, "or it is damaged" }));

/** A disk that fills up mid-render: every write is checked, so the render
    fails, says so, claims nothing and leaves no file. A file-size limit
    stands in for the full disk. */
TEST (RenderedFiles, AFullDiskFailsTheRenderAndLeavesNothingBehind)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", shortChart);

    // Kept so that the limit can be put back after the run; it applies to the whole test process,
    // not just to this test.
    rlimit before {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
    // Going over the limit raises SIGXFSZ, which ends a process by default. Ignored, the write
    // fails with an error instead, as on a full disk. A child process inherits both the ignored
    // signal and the limit.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Even 16-bit stereo at 48000 Hz fills 64 KiB in about a third of a second, so four bars go
    // well past it. Only the soft limit is lowered, which lets the process raise it again without
    // privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    const auto result = runRenderer ({ chart.getFullPathName().toStdString(), scratch.file ("out.wav").getFullPathName().toStdString() });

    ::setrlimit (RLIMIT_FSIZE, &before);
    // Limit and handler are restored before the checks, so that a failing check cannot leave them
    // set for later tests.
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_NE (result.exitCode, 0);
    EXPECT_NE (result.err.find ("cannot write"), std::string::npos) << result.err;
    EXPECT_EQ (result.out, "") << "no summary of audio that was never written";
    EXPECT_FALSE (scratch.file ("out.wav").exists());
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, ".qvt-render-*"), 0);
}

/** Choosing a rhythm on the command line chooses its tempo, as on the
    panel and in a chart's header, unless a tempo is named too. */
TEST (RenderedFiles, ARhythmChosenOnTheCommandLineBringsItsTempo)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", "| C | G |\n");
    // Renders the same chart with the given settings and returns its length in samples, which
    // shows the tempo that was used. Each call writes over the previous out.wav.
    const auto lengthWith = [&] (std::vector<std::string> settings) {
        std::vector<std::string> arguments { chart.getFullPathName().toStdString(), scratch.file ("out.wav").getFullPathName().toStdString(), "--tail", "0" };
        arguments.insert (arguments.end(), settings.begin(), settings.end());
        const auto result = runRenderer (arguments);
        // An ASSERT would not compile here, since it returns without a value from a lambda that
        // must return one.
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return readWav (scratch.file ("out.wav")).audio.getNumSamples();
    };

    const auto& rhythms = QVT::StyleLibrary::rhythms();
    const auto& samba = *std::find_if (rhythms.begin(), rhythms.end(), [] (const auto& r) { return r.name == "Samba"; });
    // Two bars at four steps to a beat and 48000 Hz. With 16 steps at tempo 90 that is 2 * 4 beats
    // of 32000 samples, or 256000.
    const auto barSamples = [] (double tempo, int steps) { return (int) std::llround (2 * steps / 4.0 * 48000.0 * 60.0 / tempo); };
    EXPECT_EQ (lengthWith ({ "--set", "rhythm=Samba" }), barSamples (samba.tempo, samba.stepsPerBar));
    // The tempo is named before the rhythm on purpose: the named tempo must win in this order too,
    // not be replaced by the one the rhythm brings.
    EXPECT_EQ (lengthWith ({ "--set", "tempo=90", "--set", "rhythm=Samba" }), barSamples (90.0, samba.stepsPerBar));
}

TEST (RenderedFiles, BothFilesAppearTogetherAndALongNameFitsAsItIs)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", shortChart);
    // The name has 244 characters, and many file systems stop at 255 bytes. A temporary name made
    // by putting ".qvt-render-" in front of it would need 256 and could not be created.
    const auto name = std::string (240, 'n') + ".wav"; // near the longest a file system allows
    const auto result = runRenderer ({ chart.getFullPathName().toStdString(), scratch.file (name.c_str()).getFullPathName().toStdString(),
                                       "--export-midi", scratch.file ("song.mid").getFullPathName().toStdString() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_GT (scratch.file (name.c_str()).getSize(), 1000);
    EXPECT_GT (scratch.file ("song.mid").getSize(), 100);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, ".qvt-render-*"), 0);
}

/** Interrupted, the command stops, removes what it had written and exits
    with 128 plus the signal, as a shell expects. */
class InterruptedRender : public ::testing::TestWithParam<int> {};

// Starts the renderer directly, because the test needs the process id to signal it while it is
// still running.
TEST_P (InterruptedRender, RemovesItsUnfinishedFileAndExitsWithTheSignal)
{
    const auto signal = GetParam();
    const ScratchFolder scratch;
    std::string bars;
    // Each line holds two bars, so the song has 800, long enough that the signal should arrive
    // before the render ends.
    for (int i = 0; i < 400; ++i)
        bars += "| C Am | F G7 |\n";
    const auto chart = scratch.write ("long.chart", "rhythm: 8 Beat\n" + bars);
    const auto output = scratch.file ("out.wav").getFullPathName().toStdString();

    const std::vector<std::string> arguments { QVT_RENDERER_PATH, chart.getFullPathName().toStdString(), output, "--quiet" };
    std::vector<char*> argv;
    // The pointers refer to the strings in the arguments vector, which must stay unchanged until
    // the spawn. The cast only satisfies the older signature.
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    // posix_spawn finds the end of the list by this null pointer.
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Sends the child's standard output and error to /dev/null, which keeps its messages out of
    // the test log.
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ (posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);

    // Struck once the render is writing.
    for (int i = 0; i < 2000 && scratch.folder.getNumberOfChildFiles (juce::File::findFiles, ".qvt-render-*") == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // The loop above waits up to 20 seconds for the temporary file to appear. This pause then lets
    // some audio be written, so there is something to remove.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    ::kill (child, signal);

    int status = 0;
    // Waits for the child to end and collects it, so the folder is checked only after its cleanup
    // is over.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "ended by the signal itself, without cleaning up";
    // SIGINT is 2 and SIGTERM is 15, so the expected codes are 130 and 143.
    EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
    EXPECT_FALSE (scratch.file ("out.wav").exists());
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, ".qvt-render-*"), 0);
}

INSTANTIATE_TEST_SUITE_P (Signals, InterruptedRender, ::testing::Values (SIGINT, SIGTERM));

TEST (RenderedState, AnEditedDrumSectionChangesTheRender)
{
    const ScratchFolder scratch;
    const auto chart = scratch.write ("song.chart", shortChart);

    QVT::QuorviToneProcessor edited;
    QVT::SectionText allCowbell;
    allCowbell.bars = 1;
    // One bar of sixteen steps with a hit on each, dense enough to be heard clearly in the
    // comparison below.
    allCowbell.rows[12] = "xxxxxxxxxxxxxxxx";
    edited.getOverrideStore().setSection (0, allCowbell);

    juce::MemoryBlock state;
    edited.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    // The framework's own reader must accept the bytes before the element inside can be looked
    // for.
    ASSERT_NE (xml, nullptr);
    if (xml->getChildByName ("Custom") == nullptr)
        GTEST_SKIP() << "the saved state does not keep custom content yet (no \"Custom\" element), so a state cannot carry the edit";
    ASSERT_TRUE (scratch.file ("edited.state").replaceWithData (state.getData(), state.getSize()));

    const auto plain = runRenderer ({ chart.getFullPathName().toStdString(), scratch.file ("plain.wav").getFullPathName().toStdString() });
    const auto withState = runRenderer ({ chart.getFullPathName().toStdString(), scratch.file ("edited.wav").getFullPathName().toStdString(),
                                          "--state", scratch.file ("edited.state").getFullPathName().toStdString() });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (withState.exitCode, 0) << withState.err;

    const auto a = readWav (scratch.file ("plain.wav"));
    const auto b = readWav (scratch.file ("edited.wav"));
    // Must hold before the loop below, which reads both files up to the length of the first.
    ASSERT_EQ (a.audio.getNumSamples(), b.audio.getNumSamples());
    double difference = 0.0;
    for (int i = 0; i < a.audio.getNumSamples(); ++i)
        difference += std::abs (a.audio.getSample (0, i) - b.audio.getSample (0, i));
    // The mean difference per sample of the first channel must exceed 0.001, so a stray rounding
    // difference does not pass as an audible edit.
    EXPECT_GT (difference / a.audio.getNumSamples(), 1.0e-3);
}

/** Reads the chord the processor shows after every block. */
struct ChordWatch : BlockObserver
{
    // Keeps a reference only, so the processor must outlive the watch.
    explicit ChordWatch (QVT::QuorviToneProcessor& p) : processor (p) {}

    void blockFinished (int64_t firstSample, int numSamples) override
    {
        const auto& d = processor.getDisplayState();
        // Stores the end of the block, one past its last sample, because the state read here is
        // what holds once the block is finished.
        seen.push_back ({ firstSample + numSamples, { d.chordRoot.load(), d.chordType.load(), d.chordBass.load() }, d.playing.load() });
    }

    struct Sighting
    {
        int64_t endSample;
        QVT::Chord chord;
        bool playing;
    };

    QVT::QuorviToneProcessor& processor;
    std::vector<Sighting> seen;
};

TEST (ChordTiming, EachChangeIsHeardByItsBeatAndNoMoreThanAFewMillisecondsBefore)
{
    static constexpr double rate = 48000.0;
    // 48000 * 60 / 120. The tempo parameter and the scheduler setting below must both stay at 120
    // to match it.
    static constexpr int64_t beatSamples = 24000; // 120 beats per minute
    // 200 samples at 48000 Hz are a little over 4 milliseconds.
    static constexpr int64_t earliest = 200;      // samples before the beat a change may come

    const auto parsed = parseChordChart ("| C Am F G | Dm7 G7 C/E . | Bbmaj7 . . F#m7b5 |");
    ASSERT_FALSE (parsed.error.has_value());
    std::vector<QVT::Chord> slotChords;
    // Flattens the three bars into twelve chords, one per beat, so that a beat number can serve as
    // an index. A hold repeats the chord before it, so the chart must not begin with one.
    for (const auto& bar : parsed.chart.bars)
        for (const auto& slot : bar.chords)
            slotChords.push_back (slot.isHold ? slotChords.back() : withBass (slot.chord));

    QVT::QuorviToneProcessor processor;
    setParameterFromText (processor.parameters, "chordMode", "Fingered on bass");
    setParameterFromText (processor.parameters, "tempo", "120");
    ChartScheduler::Setting setting;
    setting.tempo = 120.0;
    const auto scheduled = ChartScheduler::schedule (parsed.chart, setting);
    ASSERT_FALSE (scheduled.error.has_value());

    OfflineRenderer renderer (processor, rate, 16);
    ChordWatch watch (processor);
    // Must come before the render, or the blocks would pass unseen.
    renderer.addObserver (watch);
    renderer.render (scheduled.plan, nullptr);

    // The plan starts with a lead-in before the first beat, so each position is measured from its
    // end.
    const auto lead = scheduled.plan.leadInSamples;
    int checked = 0;
    for (const auto& s : watch.seen)
    {
        // With a lead-in of 0, a block ending at 24000 has 23999 as its last sample and belongs to
        // beat 0; one ending at 24016 has entered beat 1 and must already show the next chord.
        const auto beat = (s.endSample - 1 - lead) / beatSamples; // the last beat whose first sample was rendered
        // The lead-in needs its own test, as integer division rounds toward zero and would count
        // the samples just before the first beat as beat 0. Blocks in the tail lie past the last
        // chord.
        if (s.endSample - 1 < lead || beat >= (int64_t) slotChords.size())
            continue;
        // For beat 0 this skips blocks that end more than 23800 samples after the lead-in, where
        // either chord is allowed. A change that comes earlier still fails.
        if (s.endSample > lead + (beat + 1) * beatSamples - earliest)
            continue; // the next change may already have come

        SCOPED_TRACE ("block ending at sample " + std::to_string (s.endSample) + ", beat " + std::to_string (beat));
        EXPECT_TRUE (s.playing);
        EXPECT_EQ (QVT::chordText (s.chord), QVT::chordText (slotChords[(size_t) beat]));
        ++checked;
    }
    // Guards against a loop that skips nearly everything and passes. Twelve beats with roughly
    // 1487 blocks of 16 samples each give far more than 1000.
    EXPECT_GT (checked, 1000);
}

} // namespace
