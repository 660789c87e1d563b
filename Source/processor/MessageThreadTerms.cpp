#include "processor/MessageThreadTerms.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace QVT
{

bool runOnMessageThreadsTerms (const std::function<void()>& work, std::chrono::milliseconds patience)
{
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread() || messages->currentThreadHasLockedMessageManager())
    {
        work();
        return true;
    }

    // The framework's lock waits without end unless told to give up, which
    // a watcher does once the patience runs out.
    const juce::MessageManager::Lock lock;
    std::mutex waiting;
    std::condition_variable settled;
    auto answered = false;
    std::thread watcher ([&] {
        std::unique_lock hold (waiting);
        if (! settled.wait_for (hold, patience, [&answered] { return answered; }))
            lock.abort();
    });

    const auto gained = lock.tryEnter();
    {
        const std::lock_guard hold (waiting);
        answered = true;
    }
    settled.notify_one();
    watcher.join();

    work();
    return gained; // the lock, if held, goes with it
}

} // namespace QVT
