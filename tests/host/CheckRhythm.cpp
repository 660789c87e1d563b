// Judges which rhythm a host recorded: the instrument itself renders, offline,
// the first seconds of the rhythm chosen by a program change and started, and
// of the default rhythm started alike. From its first sound on, the
// recording's level, in steps of 10 ms, must follow the chosen rhythm's
// closely, and the default's clearly less: the two differ in kit, tempo and
// metre, so a recording of the wrong one cannot pass.
//
//   QuorviToneCheckRhythm FILE.wav RHYTHM
//
// Prints the two likenesses and exits non-zero when the recording is not the
// chosen rhythm.

#include "processor/QuorviToneProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
    constexpr int blockSamples = 512;
    constexpr double comparedSeconds = 2.5;
    constexpr double frameSeconds = 0.01;
    constexpr float onsetLevel = 1.0e-4f;
    constexpr double minLikeness = 0.8;
    constexpr double minLead = 0.2;
    constexpr int startController = 102;

    /** The left channel of a take: the rhythm chosen (or none) and started. */
    std::vector<float> render (int rhythm, double sampleRate, int numSamples)
    {
        QVT::QuorviToneProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRate, blockSamples);
        processor.prepareToPlay (sampleRate, blockSamples);
        juce::AudioBuffer<float> buffer (2, blockSamples);
        std::vector<float> out;

        const auto play = [&] (const juce::MidiMessage* message) {
            juce::MidiBuffer midi;
            if (message != nullptr)
                midi.addEvent (*message, 0);
            buffer.clear();
            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSamples);
        };

        if (rhythm >= 0)
        {
            const auto choose = juce::MidiMessage::programChange (1, rhythm);
            play (&choose);
            processor.handOverMidiControl(); // as a host's message thread would, rendering the kit
        }
        out.clear();

        const auto start = juce::MidiMessage::controllerEvent (1, startController, 127);
        play (&start);
        while ((int) out.size() < numSamples)
            play (nullptr);
        return out;
    }

    /** The level in frames of 10 ms from the first sound on. */
    std::vector<double> envelope (const std::vector<float>& x, double sampleRate)
    {
        size_t onset = 0;
        while (onset < x.size() && std::abs (x[onset]) < onsetLevel)
            ++onset;

        const auto frame = (size_t) (frameSeconds * sampleRate);
        const auto frames = (size_t) (comparedSeconds / frameSeconds);
        std::vector<double> levels;
        for (size_t f = 0; f < frames; ++f)
        {
            double sum = 0.0;
            for (size_t i = onset + f * frame; i < onset + (f + 1) * frame && i < x.size(); ++i)
                sum += (double) x[i] * (double) x[i];
            levels.push_back (std::sqrt (sum / (double) frame));
        }
        return levels;
    }

    /** Pearson's correlation of two level curves. */
    double likeness (const std::vector<double>& a, const std::vector<double>& b)
    {
        const auto n = std::min (a.size(), b.size());
        double ma = 0.0, mb = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            ma += a[i];
            mb += b[i];
        }
        ma /= (double) n;
        mb /= (double) n;

        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " FILE.wav RHYTHM\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])));
    if (reader == nullptr)
    {
        std::cerr << "FAIL: cannot read " << argv[1] << "\n";
        return 1;
    }

    const auto rate = reader->sampleRate;
    juce::AudioBuffer<float> recorded (1, (int) reader->lengthInSamples);
    reader->read (&recorded, 0, recorded.getNumSamples(), 0, true, false);
    const std::vector<float> take (recorded.getReadPointer (0), recorded.getReadPointer (0) + recorded.getNumSamples());

    const auto needed = (int) ((comparedSeconds + 0.5) * rate);
    const auto chosen = std::atoi (argv[2]);
    const auto heard = envelope (take, rate);
    const auto asChosen = likeness (heard, envelope (render (chosen, rate, needed), rate));
    const auto asDefault = likeness (heard, envelope (render (-1, rate, needed), rate));

    std::cout << "likeness to rhythm " << chosen << ": " << asChosen << ", to the default rhythm: " << asDefault << "\n";
    if (asChosen < minLikeness || asChosen < asDefault + minLead)
    {
        std::cerr << "FAIL: the recording is not rhythm " << chosen << "\n";
        return 1;
    }
    return 0;
}
