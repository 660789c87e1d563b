#pragma once

#include "engine/HandOff.h"
#include "records/Overrides.h"

#include <cstdint>

namespace QVT
{

/** Hands immutable copies of the custom content to the audio thread, and
    takes back the ones it no longer reads (see HandOff). Each copy carries a
    sequence number: that, not its address, tells the audio thread that a
    copy is new. */
class ContentPublisher
{
public:
    struct Copy
    {
        Overrides content;
        uint64_t sequence = 0; // 1 for the first publication, then counting up
    };

    /** Message thread. */
    void publish (const Overrides& content);

    /** Audio thread (or while it is not running): takes the newest copy when
        there is one, and returns the copy in use from now on; null until the
        first publication. */
    const Copy* take() noexcept;

private:
    HandOff<Copy> handOff;
    uint64_t lastSequence = 0; // message thread
};

} // namespace QVT
