// Judges a stereo recording of the instrument made by a host: it must sound,
// stay below full scale, and carry each expected pitch clearly above the pitches
// a quarter tone either side of it. The pitches are judged in overlapping
// windows and the clearest one counts: on a busy machine the JACK server may
// skip a cycle now and then, and the click it leaves smears the spectrum of
// the window around it, not the pitch itself.
//
//   QuorviToneCheckRecording FILE.wav [frequencyHz ...]
//   QuorviToneCheckRecording --allow-silence FILE.wav
//
// The second form is for a host that has nothing to play: only the headroom
// is checked.
//
// Prints one line per finding and exits non-zero on the first failure.

#include "sound/AudioAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
    using QVT::Testing::decibels;
    using QVT::Testing::twoPi;

    // The output limiter holds peaks near -1 dBFS. A float sample beyond full
    // scale reaches a 32-bit integer file as exactly -1 or +1 (the converter
    // saturates or yields the most negative integer), so anything this close
    // to full scale means the instrument overshot.
    constexpr float fullScale = 0.999f;
    // Quieter than this over the sounding part is a host that delivered nothing.
    constexpr double silentRms = 1.0e-3;
    // Leading samples below this are the wait before the first note.
    constexpr float onsetLevel = 1.0e-4f;
    // The quarter-tone neighbours of the lowest note measured (65 Hz) lie 1.9 Hz
    // away: outside the main lobe of a Hann window of 1.5 s, where a steady
    // pitch leaks less than -40 dB into them.
    constexpr double windowSeconds = 1.5;
    constexpr double hopSeconds = 0.25;
    constexpr double minContrastDecibels = 20.0;
    constexpr double quarterTone = 1.0293022366434921; // 2^(1/24)
    // A played note's fundamental, even a low one, is no weaker than this
    // against the whole mix; a trace of a pitch is not a note.
    constexpr double minPitchBelowRmsDecibels = -30.0;
    constexpr double minSeconds = windowSeconds;

    /** Amplitude of the component at frequencyHz, Hann-windowed so that strong
        neighbours leak little into the measurement. */
    double windowedAmplitudeAt (const std::vector<float>& x, size_t start, size_t count, double frequencyHz, double sampleRate)
    {
        double re = 0.0, im = 0.0, windowSum = 0.0;

        for (size_t i = 0; i < count; ++i)
        {
            const auto window = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) (count - 1));
            const auto phase = twoPi * frequencyHz * (double) i / sampleRate;
            re += window * (double) x[start + i] * std::cos (phase);
            im += window * (double) x[start + i] * std::sin (phase);
            windowSum += window;
        }

        return 2.0 * std::sqrt (re * re + im * im) / windowSum;
    }

    int fail (const juce::String& message)
    {
        std::cout << "FAIL: " << message << std::endl;
        return 1;
    }
}

int main (int argc, char** argv)
{
    const auto allowSilence = argc > 1 && juce::String (argv[1]) == "--allow-silence";
    if (allowSilence)
    {
        --argc;
        ++argv;
    }

    if (argc < 2 || (allowSilence && argc > 2))
        return fail ("usage: QuorviToneCheckRecording FILE.wav [frequencyHz ...] | --allow-silence FILE.wav");

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return fail ("cannot read " + file.getFullPathName());

    const auto sampleRate = reader->sampleRate;
    const auto numSamples = (int) reader->lengthInSamples;
    if (reader->numChannels != 2 || numSamples < (int) (sampleRate * minSeconds))
        return fail ("expected at least " + juce::String (minSeconds) + " s of stereo, got "
                     + juce::String (reader->numChannels) + " channels of " + juce::String (numSamples) + " samples");

    juce::AudioBuffer<float> audio (2, numSamples);
    reader->read (&audio, 0, numSamples, 0, true, true);

    const auto peak = std::max (audio.getMagnitude (0, 0, numSamples), audio.getMagnitude (1, 0, numSamples));
    std::cout << "peak " << juce::String (decibels (peak), 1) << " dBFS" << std::endl;
    if (peak >= fullScale)
        return fail ("a sample reached full scale");

    if (allowSilence)
        return 0;

    std::vector<float> mono ((size_t) numSamples);
    size_t onset = mono.size();
    for (size_t i = 0; i < mono.size(); ++i)
    {
        mono[i] = 0.5f * (audio.getSample (0, (int) i) + audio.getSample (1, (int) i));
        if (onset == mono.size() && std::abs (mono[i]) > onsetLevel)
            onset = i;
    }

    if (onset + (size_t) (sampleRate * minSeconds) > mono.size())
        return fail ("silent: less than " + juce::String (minSeconds) + " s of sound");

    const auto level = QVT::Testing::rms (mono, onset, mono.size() - onset);
    std::cout << "rms " << juce::String (decibels (level), 1) << " dBFS over "
              << juce::String ((double) (mono.size() - onset) / sampleRate, 2) << " s" << std::endl;
    if (level < silentRms)
        return fail ("silent");

    const auto windowSamples = (size_t) (windowSeconds * sampleRate);
    const auto hopSamples = (size_t) (hopSeconds * sampleRate);

    for (int i = 2; i < argc; ++i)
    {
        const auto frequency = juce::String (argv[i]).getDoubleValue();
        double bestContrast = -1000.0, bestStrength = -1000.0, bestAmplitude = 0.0;

        for (auto start = onset; start + windowSamples <= mono.size(); start += hopSamples)
        {
            const auto at = windowedAmplitudeAt (mono, start, windowSamples, frequency, sampleRate);
            const auto below = windowedAmplitudeAt (mono, start, windowSamples, frequency / quarterTone, sampleRate);
            const auto above = windowedAmplitudeAt (mono, start, windowSamples, frequency * quarterTone, sampleRate);
            const auto contrast = decibels (at / std::max ({ below, above, 1.0e-12 }));

            if (contrast > bestContrast)
            {
                bestContrast = contrast;
                bestStrength = decibels (at / std::max (QVT::Testing::rms (mono, start, windowSamples), 1.0e-12));
                bestAmplitude = at;
            }
        }

        std::cout << juce::String (frequency, 2) << " Hz: " << juce::String (decibels (bestAmplitude), 1) << " dBFS, "
                  << juce::String (bestContrast, 1) << " dB above its quarter-tone neighbours" << std::endl;
        if (bestContrast < minContrastDecibels || bestStrength < minPitchBelowRmsDecibels)
            return fail ("no clear pitch at " + juce::String (frequency, 2) + " Hz");
    }

    return 0;
}
