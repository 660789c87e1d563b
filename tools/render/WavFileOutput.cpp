/*
 * Writes output under a temporary name and moves it into place as the last step. For audio the
 * order is open(), samples through writer(), then commit(); isCommitted tells the destructor
 * whether the temporary still has to go. Data already in memory takes the same path in one call to
 * writeFileWhole. Failures come back as text naming the target, never the temporary.
 */
#include "WavFileOutput.h"

namespace QVT::Render
{

namespace
{
    juce::File temporarySibling (const juce::File& target)
    {
        // Staying in the target's folder lets the final move be a plain rename; "a.wav" at 5000 ms
        // gives ".a.wav.partial-5000".
        return target.getSiblingFile ("." + target.getFileName() + ".partial-" + juce::String (juce::Time::currentTimeMillis()));
    }

    std::string cannotWrite (const juce::File& target, const juce::String& why)
    {
        return "cannot write " + target.getFullPathName().toStdString() + ": " + why.toStdString();
    }
}

// temporary is built from the member target, so target must stay declared first.
WavFileOutput::WavFileOutput (juce::File file) : target (std::move (file)), temporary (temporarySibling (target))
{
}

WavFileOutput::~WavFileOutput()
{
    audioWriter.reset();
    if (! isCommitted)
        temporary.deleteFile();
}

std::optional<std::string> WavFileOutput::open (double sampleRate, int bitsPerSample)
{
    if (! target.getParentDirectory().isDirectory())
        return cannotWrite (target, "the folder does not exist");
    if (target.isDirectory())
        return cannotWrite (target, "it is a folder");

    temporary.deleteFile(); // a stream opened on an existing file would append to it
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);
    if (! stream->openedOk())
        return cannotWrite (target, stream->getStatus().getErrorMessage());

    juce::WavAudioFormat format;
    // On refusal the stream still belongs to the unique_ptr, which closes it.
    audioWriter.reset (format.createWriterFor (stream.get(), sampleRate, 2, bitsPerSample, {}, 0));
    if (audioWriter == nullptr)
        return cannotWrite (target, "the WAV writer refused " + juce::String (bitsPerSample) + "-bit audio at " + juce::String (sampleRate) + " Hz");
    stream.release(); // the writer owns it now
    return std::nullopt;
}

std::optional<std::string> WavFileOutput::commit()
{
    audioWriter.reset(); // flushes and closes the stream
    // If this fails, isCommitted stays false and the destructor deletes the temporary.
    if (! temporary.moveFileTo (target))
        return cannotWrite (target, "renaming the finished file failed");
    isCommitted = true;
    return std::nullopt;
}

std::optional<std::string> writeFileWhole (const juce::File& target, const juce::MemoryBlock& data)
{
    const auto temporary = temporarySibling (target);
    {
        // The inner scope closes the stream before the move.
        juce::FileOutputStream stream (temporary);
        if (! stream.openedOk() || ! stream.write (data.getData(), data.getSize()))
        {
            temporary.deleteFile();
            return cannotWrite (target, stream.getStatus().getErrorMessage());
        }
    }
    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return cannotWrite (target, "renaming the finished file failed");
    }
    return std::nullopt;
}

} // namespace QVT::Render
