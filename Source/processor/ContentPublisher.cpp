#include "ContentPublisher.h"

#include <algorithm>

namespace QVT
{

void ContentPublisher::publish (const Overrides& content, double nowMs)
{
    auto copy = std::make_shared<const Overrides> (content);

    if (published != nullptr)
        retiredContent.push_back ({ nowMs, std::move (published) });

    published = std::move (copy);
    liveContent.store (published.get(), std::memory_order_release);

    const auto isExpired = [nowMs] (const Retired& r) { return nowMs - r.retiredAtMs > retentionMs; };
    retiredContent.erase (std::remove_if (retiredContent.begin(), retiredContent.end(), isExpired),
                          retiredContent.end());
}

} // namespace QVT
