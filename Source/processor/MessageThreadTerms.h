#pragma once

#include <chrono>
#include <functional>

namespace QVT
{

/** Runs work that reads or changes what the panel reads and changes, from
    whatever thread a host calls on. On the message thread (or holding its
    lock already) it simply runs. Elsewhere it first takes the message
    thread's lock, so the work never meets the panel half way through a
    change; but it waits for that lock at most patience: a message thread
    that never comes round (a host holding it while it waits for this very
    call) must not hang the host, and the work then runs as it comes.
    Never on the audio thread. Returns whether the work ran on the message
    thread's terms. */
bool runOnMessageThreadsTerms (const std::function<void()>& work, std::chrono::milliseconds patience);

} // namespace QVT
