/*
 * Chooses where the song file choosers start and completes the names songs are saved under.
 */
#include "processor/SongFile.h"

namespace QVT
{

juce::File SongFile::suggestedForSave (const juce::File& lastFile, const juce::File& folder)
{
    // The last file may be gone; its folder must still exist.
    if (lastFile != juce::File() && ! lastFile.isDirectory() && lastFile.getParentDirectory().isDirectory())
        return toWrite (lastFile);

    return folder.getChildFile (defaultName + juce::String (extension));
}

juce::File SongFile::suggestedForLoad (const juce::File& lastFile, const juce::File& folder)
{
    return lastFile.existsAsFile() ? lastFile : folder;
}

juce::File SongFile::toWrite (const juce::File& chosen)
{
    if (chosen.getFileName().endsWithIgnoreCase (extension))
        return chosen;

    // Appended, not replaced: "Take.2" becomes "Take.2.qvtsong" and keeps its ".2".
    return chosen.getSiblingFile (chosen.getFileName() + extension);
}

} // namespace QVT
