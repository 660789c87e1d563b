/*
 * Keeps a per-thread tally of heap calls that rises only while a scoped counter is alive on that
 * thread. Calls reach the tally through sanitizer hooks or through replaced C allocation
 * functions, depending on the build. The replaced operator new and delete do no counting of their
 * own; they go through the C functions, so each call is tallied once. A counter remembers the
 * tally at its start and reports the difference, so it must be created, read and destroyed on the
 * thread it measures.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// Every way of getting or giving back heap memory counts, not only operator
// new: the framework's containers use malloc and realloc directly. Under a
// sanitizer, its allocator tells us through its hooks; elsewhere the C
// library's functions are replaced by ones that count and hand over to it.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QVT_SANITIZER_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QVT_SANITIZER_ALLOCATOR 1
#endif

#if QVT_SANITIZER_ALLOCATOR
 #include <sanitizer/allocator_interface.h>
#endif

namespace
{
    thread_local bool isCounting = false;
    thread_local size_t allocationCount = 0;

    void counted() noexcept
    {
        if (isCounting)
            ++allocationCount;
    }
}

#if QVT_SANITIZER_ALLOCATOR

namespace
{
    void onMalloc (const volatile void*, size_t) { counted(); }
    void onFree (const volatile void* p)
    {
        if (p != nullptr)
            counted();
    }

    // Initialising this constant is what installs the hooks, during static initialisation; nothing
    // has to read it afterwards.
    const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
}

#else

// C linkage gives these the library's own symbol names, so they take its place at link time. They
// forward to glibc's __libc_ entry points because calling malloc from here would recurse.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        counted();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        counted();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        counted();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            counted();
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size)
    {
        counted();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        // Left to memalign to count; counting here too would make one request two.
        return memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        // A power of two shares no bits with itself minus one: 16 & 15 is 0, but 24 & 23 is 16, so
        // 24 gives EINVAL and leaves the result untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }
}

#endif

namespace
{
    void* allocate (std::size_t size)
    {
        // malloc may return null for zero bytes, which would look like failure here, so at least
        // one byte is requested.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        const auto align = static_cast<std::size_t> (alignment);
        // Rounds up to a multiple of the alignment, as aligned_alloc may require: 100 bytes at 64
        // become 163 / 64 * 64 = 128. Zero stays zero, so one full alignment unit is requested
        // instead.
        const auto rounded = (size + align - 1) / align * align;
        if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

// Plain and aligned blocks both come from the C allocator, so free suits every form of delete, and
// the size and alignment arguments can be ignored.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace QVT::Testing
{

// The tally is never reset, so counters can nest: an outer one also includes what happened during
// an inner one.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (allocationCount), wasCounting (isCounting)
{
    isCounting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    // Restores the earlier state rather than false, so the end of an inner counter doesn't stop an
    // outer one.
    isCounting = wasCounting;
}

size_t ScopedAllocationCounter::count() const noexcept
{
    return allocationCount - startCount;
}

} // namespace QVT::Testing
