#pragma once

#include "RenderCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>
#include <string>
#include <vector>

namespace QVT::Testing
{

/** A fresh folder for one test's files, deleted with everything in it. */
struct ScratchFolder
{
    ScratchFolder()
        // A unique name: ctest runs the cases as parallel processes, and two of
        // them may look for the same free name at the same moment.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvi-render-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    juce::File write (const char* name, const std::string& text) const
    {
        const auto f = file (name);
        f.replaceWithText (text);
        return f;
    }

    juce::File folder;
};

struct CommandResult
{
    int exitCode = 0;
    std::string out;
    std::string err;
};

inline CommandResult runRenderer (std::vector<std::string> arguments)
{
    arguments.push_back ("--quiet");
    std::ostringstream out, err;
    const auto code = QVT::Render::runRenderCommand (arguments, out, err);
    return { code, out.str(), err.str() };
}

struct WavContent
{
    double sampleRate = 0.0;
    juce::AudioBuffer<float> audio;
};

inline WavContent readWav (const juce::File& file)
{
    WavContent content;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return content;
    content.sampleRate = reader->sampleRate;
    content.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&content.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return content;
}

} // namespace QVT::Testing
