#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QVT::Render
{

/** A file the renderer writes, which appears under its name only once it is
    whole: the bytes go to a new temporary file in the same folder (created
    exclusively, so it is never some file already there), every write is
    checked, and the file is flushed to the disk before it takes the
    target's name. Abandoned, the temporary is removed. */
class OutputFile
{
public:
    explicit OutputFile (juce::File target);
    ~OutputFile();

    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    /** What speaks against writing the target: a missing folder, a target
        that is a folder, a device, a pipe or a link rather than a regular
        file, or one that is the same file as any of the others named (the
        input, the other output). Nothing when it may be written. */
    std::optional<std::string> check (const std::vector<juce::File>& othersInUse) const;

    /** Creates the temporary file. */
    std::optional<std::string> open();

    /** A stream onto the temporary file, for a writer that takes ownership
        of its stream; the file itself stays here. */
    std::unique_ptr<juce::OutputStream> createStream();

    bool write (const void* data, size_t numBytes);

    /** Flushes and closes the temporary; says so if any write failed. */
    std::optional<std::string> finish();

    /** Gives the finished file the target's name. */
    std::optional<std::string> commit();

private:
    class Stream;

    std::string cannotWrite (const std::string& why) const;

    juce::File target;
    std::string temporaryPath;
    int fd = -1;
    int failure = 0; // errno of the first failed write
    bool isCommitted = false;
};

} // namespace QVT::Render
