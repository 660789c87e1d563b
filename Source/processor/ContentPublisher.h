#pragma once

#include "Overrides.h"

#include <atomic>
#include <memory>
#include <vector>

namespace QVT
{

/** Hands immutable copies of the custom content to the audio thread.

    The message thread publishes; the audio thread only loads the live pointer
    and never frees anything. A replaced copy is kept for at least a second,
    far longer than any audio block can still be reading it. */
class ContentPublisher
{
public:
    static constexpr double retentionMs = 1000.0;

    /** Message thread. nowMs is the high-resolution millisecond counter. */
    void publish (const Overrides& content, double nowMs);

    /** Any thread; null until the first publication. */
    const Overrides* live() const noexcept { return liveContent.load (std::memory_order_acquire); }

    /** Message thread: how many replaced copies are still being kept. */
    size_t retiredCount() const noexcept { return retiredContent.size(); }

private:
    struct Retired
    {
        double retiredAtMs = 0.0;
        std::shared_ptr<const Overrides> content;
    };

    std::shared_ptr<const Overrides> published;        // message thread
    std::atomic<const Overrides*> liveContent { nullptr }; // written by the message thread, read by the audio thread
    std::vector<Retired> retiredContent;                // message thread
};

} // namespace QVT
