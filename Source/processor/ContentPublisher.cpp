#include "ContentPublisher.h"

#include <memory>

namespace QVT
{

ContentPublisher::~ContentPublisher()
{
    // Both threads are done by now.
    collect();
    delete waiting.exchange (nullptr);
    delete inUse;
}

void ContentPublisher::publish (const Overrides& content)
{
    collect();

    auto copy = std::make_unique<Copy> (Copy { content, ++lastSequence });

    // A copy still waiting was never seen by the audio thread.
    delete waiting.exchange (copy.release(), std::memory_order_acq_rel);
}

void ContentPublisher::collect() noexcept
{
    for (auto& slot : handedBack)
        delete slot.exchange (nullptr, std::memory_order_acquire);
}

const ContentPublisher::Copy* ContentPublisher::take() noexcept
{
    if (waiting.load (std::memory_order_relaxed) == nullptr)
        return inUse;

    // The copy in use must have a slot to go back through before a new one
    // replaces it; with none free it stays in use until the next block.
    std::atomic<Copy*>* freeSlot = nullptr;
    if (inUse != nullptr)
    {
        for (auto& slot : handedBack)
            if (slot.load (std::memory_order_relaxed) == nullptr)
            {
                freeSlot = &slot;
                break;
            }
        if (freeSlot == nullptr)
            return inUse;
    }

    if (auto* newest = waiting.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (freeSlot != nullptr)
            freeSlot->store (inUse, std::memory_order_release);
        inUse = newest;
    }

    return inUse;
}

} // namespace QVT
