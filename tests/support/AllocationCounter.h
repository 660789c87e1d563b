#pragma once

#include <cstddef>

namespace QVT::Testing
{

/** Counts what this thread takes from and gives back to the heap while it
    is alive: operator new and delete, malloc, calloc, realloc, free and the
    aligned forms. Works because the test binaries link the replacements. */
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
