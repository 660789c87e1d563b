#include "processor/SongFile.h"

#include <gtest/gtest.h>

namespace
{
using QVT::SongFile;

// A folder of songs: one saved under a bare name, as the application saved
// them at first, one under the extension, and a folder among them.
struct SongFolder : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("Old song").replaceWithText ("song"));
        ASSERT_TRUE (folder.getChildFile ("take.qvtsong").replaceWithText ("song"));
        ASSERT_TRUE (folder.getChildFile ("Archive").createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("songs");
};

TEST_F (SongFolder, SavingOffersASongFileUnderTheExtension)
{
    const struct
    {
        const char* lastFile;  // in the folder; empty for none
        const char* offered;
    } cases[] = {
        { "", "Song.qvtsong" },
        { "Old song", "Old song.qvtsong" },
        { "take.qvtsong", "take.qvtsong" },
        { "Archive", "Song.qvtsong" },
        { "Gone/take.qvtsong", "Song.qvtsong" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lastFile);
        const auto last = juce::String (c.lastFile).isEmpty() ? juce::File() : folder.getChildFile (c.lastFile);
        EXPECT_EQ (SongFile::suggestedForSave (last, folder), folder.getChildFile (c.offered));
    }
}

TEST_F (SongFolder, ASaveAlwaysWritesTheExtensionAndALoadStartsAtTheLastSong)
{
    const struct
    {
        const char* chosen;
        const char* written;
    } cases[] = {
        { "Old song", "Old song.qvtsong" },
        { "take.qvtsong", "take.qvtsong" },
        { "TAKE.QVTSONG", "TAKE.QVTSONG" },
        { "take.2", "take.2.qvtsong" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        EXPECT_EQ (SongFile::toWrite (folder.getChildFile (c.chosen)), folder.getChildFile (c.written));
    }

    // Loading looks at no name: a song without the extension is where a load starts.
    EXPECT_EQ (SongFile::suggestedForLoad (folder.getChildFile ("Old song"), folder), folder.getChildFile ("Old song"));
    EXPECT_EQ (SongFile::suggestedForLoad (folder.getChildFile ("Gone"), folder), folder);
}
}
