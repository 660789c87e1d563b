#include "processor/ContentPublisher.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{

TEST (ContentPublisher, KeepsReplacedCopiesForASecondAndThenFreesThem)
{
    QVT::ContentPublisher publisher;
    EXPECT_EQ (publisher.live(), nullptr);

    const QVT::Overrides content;
    std::vector<const QVT::Overrides*> published;

    struct Step
    {
        double nowMs;
        size_t retiredAfter;
    };
    // Retired at 100, 600, 1100, 1101, 2200: at 1100 the first is exactly 1000 ms old and stays.
    const std::vector<Step> steps { { 0.0, 0 }, { 100.0, 1 }, { 600.0, 2 }, { 1100.0, 3 }, { 1101.0, 3 }, { 2200.0, 1 } };

    for (const auto& step : steps)
    {
        publisher.publish (content, step.nowMs);
        SCOPED_TRACE (step.nowMs);
        ASSERT_NE (publisher.live(), nullptr);
        if (! published.empty())
        {
            EXPECT_NE (publisher.live(), published.back()) << "a fresh copy each time";
        }
        published.push_back (publisher.live());
        EXPECT_EQ (publisher.retiredCount(), step.retiredAfter);
    }
}

TEST (ContentPublisher, ProcessorHandsTheLiveCopyToTheEngineAtTheNextBlock)
{
    QVT::Testing::ProcessorHarness harness;
    harness.process();
    EXPECT_EQ (harness.engine().getContent(), nullptr);

    harness.processor.publishContent();
    harness.process();
    const auto* first = harness.engine().getContent();
    EXPECT_NE (first, nullptr);

    harness.processor.publishContent();
    EXPECT_EQ (harness.engine().getContent(), first) << "the engine swaps only inside a block";
    harness.process();
    EXPECT_NE (harness.engine().getContent(), first);
    EXPECT_NE (harness.engine().getContent(), nullptr);
}

} // namespace
