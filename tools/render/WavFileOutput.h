#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <string>

namespace QVT::Render
{

/** A WAV file that appears under its name only when it is complete: the
    audio goes to a temporary sibling, which replaces the target on commit
    and is deleted if the render fails or is abandoned. */
class WavFileOutput
{
public:
    explicit WavFileOutput (juce::File target);
    ~WavFileOutput();

    /** Gives what went wrong, or nothing when the writer is ready. */
    std::optional<std::string> open (double sampleRate, int bitsPerSample);

    juce::AudioFormatWriter* writer() const noexcept { return audioWriter.get(); }

    std::optional<std::string> commit();

private:
    juce::File target;
    juce::File temporary;
    std::unique_ptr<juce::AudioFormatWriter> audioWriter;
    bool isCommitted = false;
};

/** Writes any file the same way: whole, or not at all. */
std::optional<std::string> writeFileWhole (const juce::File& target, const juce::MemoryBlock& data);

} // namespace QVT::Render
