#pragma once

#include <juce_core/juce_core.h>

namespace QVT
{

/** How the standalone application names the files it keeps songs in. A song
    file holds exactly the bytes of a saved state; the extension only lets
    the file choosers show songs and nothing else. A file without it still
    loads (songs were first saved under any name): loading reads the bytes
    and never looks at the name. */
struct SongFile
{
    static constexpr auto extension = ".qvtsong";
    static constexpr auto pattern = "*.qvtsong";
    static constexpr auto defaultName = "Song";

    /** The file a save offers: the last song file used, under the extension,
        or a new song in the folder given. */
    static juce::File suggestedForSave (const juce::File& lastFile, const juce::File& folder);

    /** Where a load starts: the last song file used while it is there, else the folder given. */
    static juce::File suggestedForLoad (const juce::File& lastFile, const juce::File& folder);

    /** The file a save writes for the name chosen: the name with the
        extension added unless it ends in it already (any case). */
    static juce::File toWrite (const juce::File& chosen);
};

} // namespace QVT
