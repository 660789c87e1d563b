#include "processor/ContentPublisher.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{

QVT::Overrides withSwing (float swing)
{
    QVT::Overrides content;
    content.rhythms[0].swing = swing;
    return content;
}

TEST (ContentPublisher, TheAudioThreadTakesTheNewestCopyAndKeepsItUntilANewerOne)
{
    QVT::ContentPublisher publisher;
    EXPECT_EQ (publisher.take(), nullptr);

    publisher.publish (withSwing (0.6f));
    const auto* first = publisher.take();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->sequence, 1u);

    // Copies published while the audio thread is away: only the newest
    // reaches it, and the one it holds stays readable all the while.
    for (int i = 0; i < 5; ++i)
        publisher.publish (withSwing (0.61f + 0.01f * (float) i));
    EXPECT_FLOAT_EQ (first->content.rhythms.at (0).swing, 0.6f);

    const auto* newest = publisher.take();
    ASSERT_NE (newest, nullptr);
    EXPECT_EQ (newest->sequence, 6u);
    EXPECT_FLOAT_EQ (newest->content.rhythms.at (0).swing, 0.65f);
    EXPECT_EQ (publisher.take(), newest) << "nothing new: the same copy stays in use";
}

/** A host that stops calling processBlock for a long time while the user
    edits: the engine keeps reading the copy it had, and the next block
    brings it the newest edit, whatever address that copy happens to have. */
TEST (StoreInProcessor, EditsWhileTheAudioThreadIsAwayReachTheEngineAtTheNextBlock)
{
    QVT::Testing::ProcessorHarness harness;
    auto& store = harness.processor.getOverrideStore();

    store.setKit (2);
    harness.process();
    const auto* first = harness.engine().getContent();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (harness.engine().getDrums().getSelectedKit(), 2);

    for (const auto kit : { 3, 4, 5, 1 })
        store.setKit (kit);
    EXPECT_EQ (harness.engine().getContent(), first) << "the engine swaps only inside a block";
    EXPECT_EQ (first->rhythms.at (0).kit, 2) << "the copy in use is still readable and unchanged";

    harness.process();
    EXPECT_EQ (harness.engine().getContent()->rhythms.at (0).kit, 1);
    EXPECT_EQ (harness.engine().getDrums().getSelectedKit(), 1);

    // Preparing again starts from the newest copy too.
    store.setKit (3);
    harness.processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (harness.engine().getContent()->rhythms.at (0).kit, 3);
    EXPECT_EQ (harness.engine().getDrums().getSelectedKit(), 3);
}

} // namespace
