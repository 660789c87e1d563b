#pragma once

#include "OfflineRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace QVT
{
class AccompanimentEngine;
}

namespace QVT::Render
{

/** Writes down, block by block, the notes the instrument's bass, chord,
    solo and drum voices start and end, so that the same music can be fed to
    another synthesiser for comparison. It looks at the voices after each
    block, so times are rounded down to the block's start; for a comparison
    of rendering cost that is plenty. */
class NoteCapture : public BlockObserver
{
public:
    NoteCapture (AccompanimentEngine& engineToWatch, double sampleRate, int64_t leadInSamples);

    void blockFinished (int64_t firstSample, int numSamples) override;

    /** One track per part on General MIDI channels (drums on 10), timed at
        the given tempo. */
    juce::MidiFile toMidiFile (double tempo) const;

private:
    struct OpenNote
    {
        int note = -1;
        uint32_t startOrder = 0;
    };

    void watchPart (int part, int64_t sample);
    void watchDrums (int64_t sample);
    void add (int part, const juce::MidiMessage& message);

    AccompanimentEngine& engine;
    double sampleRate;
    int64_t leadIn;
    std::array<std::vector<OpenNote>, 3> open;   // bass, chords, solo: by voice
    std::vector<double> drumPositions;           // by drum voice; -1 when silent
    std::array<juce::MidiMessageSequence, 4> parts; // timestamps in samples
};

} // namespace QVT::Render
