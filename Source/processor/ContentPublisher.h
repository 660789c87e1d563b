#pragma once

#include "Overrides.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace QVT
{

/** Hands immutable copies of the custom content to the audio thread, and
    takes back the ones it no longer reads.

    The message thread publishes a copy into a waiting slot; the audio thread
    takes it at the start of a block and hands the copy it leaves back through
    a slot of its own. Only the message thread frees, and only a copy that was
    handed back or replaced before the audio thread took it, so a host may stop
    calling the audio thread for any length of time without the copy it last
    read being freed. Each copy carries a sequence number: that, not its
    address, tells the audio thread that a copy is new. */
class ContentPublisher
{
public:
    struct Copy
    {
        Overrides content;
        uint64_t sequence = 0; // 1 for the first publication, then counting up
    };

    ContentPublisher() = default;
    ~ContentPublisher();

    /** Message thread. Frees the copies handed back since the last call. */
    void publish (const Overrides& content);

    /** Audio thread (or while it is not running): takes the newest copy when
        there is one, and returns the copy in use from now on; null until the
        first publication. */
    const Copy* take() noexcept;

private:
    // The audio thread hands back at most two copies between two
    // publications (the one waiting when the last one collected, and the one
    // it put); more slots than that keep it from ever having to wait.
    static constexpr size_t handBackSlots = 4;

    void collect() noexcept;

    std::atomic<Copy*> waiting { nullptr };                  // put by the message thread, taken by the audio thread
    std::array<std::atomic<Copy*>, handBackSlots> handedBack {}; // filled by the audio thread, emptied by the message thread
    Copy* inUse = nullptr;                                   // audio thread
    uint64_t lastSequence = 0;                               // message thread
};

} // namespace QVT
