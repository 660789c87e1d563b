#pragma once

#include <cstddef>

namespace QVT::Testing
{

/** Counts the heap allocations made on this thread while it is alive.
    Works because the test binaries replace the global operator new. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    size_t count() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    size_t startCount = 0;
    bool wasCounting = false;
};

} // namespace QVT::Testing
