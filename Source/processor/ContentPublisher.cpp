/*
 * Numbers each content copy and passes it through the hand-off.
 */
#include "processor/ContentPublisher.h"

namespace QVT
{

void ContentPublisher::publish (const Overrides& content)
{
    handOff.publish (std::make_unique<Copy> (Copy { content, ++lastSequence }));
}

const ContentPublisher::Copy* ContentPublisher::take() noexcept
{
    if (const auto* newest = handOff.takeNewest())
        return newest;
    // Nothing newer has arrived, so the earlier copy stays.
    return handOff.current();
}

} // namespace QVT
