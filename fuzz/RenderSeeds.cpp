// Writes the seed corpora of the chart and MIDI-file fuzzers: the example
// charts and small charts that use every mark, slash chords, melody lines and
// comments; and small Standard MIDI Files put together byte by byte, so that
// the seeds hold exactly the forms a file may take (both formats, running
// status, note-offs written as silent note-ons, tempo changes, the sustain
// pedal, keys on both sides of the split at 60), and a few that the reader
// refuses, to start the fuzzer next to each refusal.
//
// Usage: QuorviToneRenderSeeds <chart corpus folder> <MIDI corpus folder>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// The chart fuzzer's first two bytes: 16 or 12 steps, one tail bar, 112 bpm
// and the split at 60, as the chart fuzzer reads them.
static constexpr const char* sixteenSteps = "JI";
static constexpr const char* twelveSteps = "KI";
static constexpr const char* noTailLowSplit = "H1"; // 16 steps, no tail, 112 bpm, the split at 36

const char* const everyMark = R"(# every arrangement button, one after another
rhythm: 8 Beat
tempo: 120

[intro] [var1] | C | G7 |
[var2] | Am | F |
[fill] | Dm7 G7 |
[var3] | C/E . F . |
[break] | G |
[var4] | C |
[ending] | G7sus4 G7 | C |

melody: | r | G4 . . . | E5 . C5 . | A4 . F4 . | D5 F5 A5 C6 |
melody: | E5 . . . | D5 . B4 . | C5 | D5 . . r | C5 . . . |
)";

const char* const slashChords = R"(# slash chords: the bass is the lowest key
| C/E | Dm7/C G/B |        # a bass walking down
| F/A . G/B . | Cmaj7/E |
| Am7/G | D7/F# | Dm/F | C#m7b5/G |
| Cdim7/A | Bb/D Eb/G | F#m/C# | C |
)";

const char* const waltzMelody = "# three beats to the bar, with Windows line ends\r\n"
                                "tempo: 150\r\n"
                                "| C | F C . | G7 . . | C |\r\n"
                                "melody: | E5 . G5 | F#5 . r | Bb4 Cb5 B#4 | C5 . . |\r\n";

const char* const busyBar = R"(| C . . . . . . . . . . . . . . . | Am F | Dm G | C |
melody: | C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5 G5 A5 B5 C6 D6 | G9 . . . | C8 . r . | r |
)";

// Charts the reader or the scheduler refuses, one reason each.
using namespace std::string_view_literals;
const std::string_view refused[] = {
    "| C | [fill] | G |\n"sv,
    "| C | G |\n| F | [ending] G | C | Am |\n"sv,
    "| C G Am |\n"sv,
    "| C |\nmelody: | E5 | G5 |\n"sv,
    "| C |\nmelody: | B3 |\n"sv,
    "tempo: 100\n| C | Am/G |\n"sv,
    "| C | Hm |\n"sv,
    "| C |\n[var5] | G |\n"sv,
    "| C |\ntempo: 90\n"sv,
    "| C\n"sv,
    "| . | C |\n"sv,
    "[intro]\n"sv,
    "| C |\0| G |\n"sv,
};

bool writeBytes (const juce::File& folder, const juce::String& name, std::string_view bytes)
{
    return folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
}

bool writeChart (const juce::File& folder, const juce::String& name, const char* setting, std::string_view chart)
{
    return writeBytes (folder, name + ".chart", std::string (setting) + std::string (chart));
}

bool writeChartSeeds (const juce::File& folder)
{
    bool written = true;
    for (const auto& example : juce::File (QVT_EXAMPLES_DIR).findChildFiles (juce::File::findFiles, false, "*.chart"))
    {
        const auto text = example.loadFileAsString().toStdString();
        written &= writeChart (folder, example.getFileNameWithoutExtension() + "-16", sixteenSteps, text);
        written &= writeChart (folder, example.getFileNameWithoutExtension() + "-12", twelveSteps, text);
    }

    written &= writeChart (folder, "every-mark", sixteenSteps, everyMark);
    written &= writeChart (folder, "slash-chords", sixteenSteps, slashChords);
    written &= writeChart (folder, "slash-chords-low-split", noTailLowSplit, slashChords);
    written &= writeChart (folder, "waltz-melody", twelveSteps, waltzMelody);
    written &= writeChart (folder, "busy-bar", sixteenSteps, busyBar);

    int number = 0;
    for (const auto chart : refused)
        written &= writeChart (folder, "refused-" + juce::String (++number), sixteenSteps, chart);
    return written;
}

/** A Standard MIDI File, written as its bytes go. */
class MidiBytes
{
public:
    MidiBytes (uint32_t format, uint32_t tracks, uint32_t division)
    {
        text ("MThd");
        word (6, 4);
        word (format, 2);
        word (tracks, 2);
        word (division, 2);
    }

    void startTrack()
    {
        text ("MTrk");
        trackStart = bytes.size();
        word (0, 4); // the length, filled in by endTrack()
    }

    void endTrack (uint32_t delta = 0)
    {
        event (delta, { 0xff, 0x2f, 0x00 });
        const auto length = (uint32_t) (bytes.size() - trackStart - 4);
        for (int i = 0; i < 4; ++i)
            bytes[trackStart + (size_t) i] = (char) (length >> (24 - 8 * i));
    }

    /** A delta time, then the event's bytes as given: leaving out the status
        byte uses running status. */
    void event (uint32_t delta, std::initializer_list<int> data)
    {
        quantity (delta);
        for (const auto byte : data)
            bytes += (char) byte;
    }

    void tempo (uint32_t delta, uint32_t microsecondsPerQuarter)
    {
        event (delta, { 0xff, 0x51, 0x03, (int) (microsecondsPerQuarter >> 16) & 0xff,
                        (int) (microsecondsPerQuarter >> 8) & 0xff, (int) microsecondsPerQuarter & 0xff });
    }

    std::string bytes;

private:
    void text (const char* chunk) { bytes += chunk; }

    void word (uint32_t value, int size)
    {
        for (int i = size - 1; i >= 0; --i)
            bytes += (char) (value >> (8 * i));
    }

    /** A variable-length quantity: seven bits a byte, the high bit set on
        every byte but the last. */
    void quantity (uint32_t value)
    {
        std::string reversed (1, (char) (value & 0x7f));
        while ((value >>= 7) != 0)
            reversed += (char) (0x80 | (value & 0x7f));
        bytes.append (reversed.rbegin(), reversed.rend());
    }

    size_t trackStart = 0;
};

// At 120 beats a minute and 96 ticks a beat, a tick is 5.2 ms: the fuzzer's
// four blocks of 512 samples at 16 kHz end at tick 24.
std::string formatZeroRunningStatus()
{
    MidiBytes file (0, 1, 96);
    file.startTrack();
    file.tempo (0, 500000);
    file.event (0, { 0x90, 48, 90 });
    file.event (0, { 52, 90 });
    file.event (0, { 55, 90 });
    file.event (2, { 72, 100 });
    file.event (2, { 0xb0, 64, 127 });
    file.event (8, { 0x90, 72, 0 });
    file.event (2, { 74, 100 });
    file.event (6, { 0xb0, 64, 0 });
    file.event (2, { 0x90, 74, 0 });
    file.event (0, { 48, 0 });
    file.event (0, { 52, 0 });
    file.event (0, { 55, 0 });
    file.endTrack (4);
    return file.bytes;
}

std::string formatOneThreeTracks()
{
    MidiBytes file (1, 3, 480);
    file.startTrack();
    file.event (0, { 0xff, 0x03, 0x04, 'b', 'a', 'n', 'd' });
    file.event (0, { 0xff, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08 });
    file.tempo (0, 400000);
    file.tempo (60, 300000);
    file.tempo (480, 600000);
    file.endTrack();

    file.startTrack();
    file.event (0, { 0x90, 43, 80 });
    file.event (0, { 0x90, 47, 80 });
    file.event (0, { 0x90, 50, 80 });
    file.event (0, { 0x90, 53, 80 });
    file.event (120, { 0x80, 43, 64 });
    file.event (0, { 47, 64 });
    file.event (0, { 50, 64 });
    file.event (0, { 53, 64 });
    file.event (0, { 0x90, 36, 80 });
    file.event (0, { 40, 80 });
    file.event (0, { 43, 80 });
    file.event (960, { 0x80, 36, 0 });
    file.event (0, { 40, 0 });
    file.event (0, { 43, 0 });
    file.endTrack();

    file.startTrack();
    file.event (0, { 0xc1, 5 });
    file.event (0, { 0xb1, 7, 100 });
    file.event (30, { 0x91, 76, 110 });
    file.event (30, { 0xe1, 0x00, 0x50 });
    file.event (30, { 0x81, 76, 0 });
    file.event (0, { 0x91, 79, 110 });
    file.event (0, { 0x91, 60, 100 });
    file.event (240, { 79, 0 });
    file.event (0, { 60, 0 });
    file.endTrack();
    return file.bytes;
}

std::string pedalsAndPanics()
{
    MidiBytes file (0, 1, 96);
    file.startTrack();
    file.event (0, { 0x90, 45, 100 });
    file.event (0, { 0xb0, 64, 100 });
    file.event (0, { 0x90, 49, 100 });
    file.event (1, { 0xf0, 0x03, 0x7e, 0x09, 0xf7 });
    file.event (0, { 0x90, 52, 100 });
    file.event (1, { 0xff, 0x01, 0x02, 'h', 'i' });
    file.event (0, { 0x9f, 84, 127 });
    file.event (3, { 0x80, 45, 0 });
    file.event (0, { 49, 0 });
    file.event (0, { 0xb0, 64, 10 });
    file.event (3, { 0xb0, 123, 0 });
    file.event (0, { 0x90, 41, 60 });
    file.event (0, { 44, 60 });
    file.event (0, { 48, 60 });
    file.event (3, { 0xb0, 120, 0 });
    file.event (0, { 0xb0, 64, 127 });
    file.event (3, { 0x90, 62, 1 });
    file.event (3, { 0xb0, 64, 0 });
    file.endTrack (3);
    return file.bytes;
}

/** Hours long at the slowest tempo a file can state (a tick is 0.7 s), and
    years to its end with the longest delta time: only its start is played. */
std::string hoursLong()
{
    MidiBytes file (0, 1, 24);
    file.startTrack();
    file.tempo (0, 0xffffff);
    file.event (0, { 0x90, 50, 90 });
    file.event (0, { 54, 90 });
    file.event (0, { 57, 90 });
    file.event (20000, { 0x80, 50, 0 });
    file.event (0, { 54, 0 });
    file.event (0, { 57, 0 });
    file.endTrack (0x0fffffff);
    return file.bytes;
}

std::string framesNotBeats()
{
    MidiBytes file (0, 1, 0xe728); // 25 frames a second, 40 ticks a frame
    file.startTrack();
    file.event (0, { 0x90, 48, 90 });
    file.endTrack (40);
    return file.bytes;
}

std::string zeroTempo()
{
    MidiBytes file (0, 1, 96);
    file.startTrack();
    file.tempo (0, 0);
    file.event (0, { 0x90, 48, 90 });
    file.endTrack (40);
    return file.bytes;
}

std::string noNotes()
{
    MidiBytes file (0, 1, 96);
    file.startTrack();
    file.event (0, { 0xb0, 64, 127 });
    file.event (10, { 0x90, 48, 0 });
    file.endTrack (40);
    return file.bytes;
}

std::string shortChunk()
{
    auto bytes = formatZeroRunningStatus();
    bytes.resize (bytes.size() - 5);
    return bytes;
}

bool writeMidiSeeds (const juce::File& folder)
{
    return writeBytes (folder, "format-0-running-status.mid", formatZeroRunningStatus())
        && writeBytes (folder, "format-1-three-tracks.mid", formatOneThreeTracks())
        && writeBytes (folder, "pedals-and-panics.mid", pedalsAndPanics())
        && writeBytes (folder, "hours-long.mid", hoursLong())
        && writeBytes (folder, "refused-frames.mid", framesNotBeats())
        && writeBytes (folder, "refused-zero-tempo.mid", zeroTempo())
        && writeBytes (folder, "refused-no-notes.mid", noNotes())
        && writeBytes (folder, "refused-short-chunk.mid", shortChunk());
}
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: QuorviToneRenderSeeds <chart corpus folder> <MIDI corpus folder>\n";
        return 2;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto charts = here.getChildFile (argv[1]);
    const auto midiFiles = here.getChildFile (argv[2]);
    if (! charts.createDirectory() || ! midiFiles.createDirectory())
        return 1;

    return writeChartSeeds (charts) && writeMidiSeeds (midiFiles) ? 0 : 1;
}
