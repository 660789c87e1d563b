#pragma once

#include <array>
#include <atomic>
#include <memory>

namespace QVT
{

/** Passes immutable objects from the message thread to the audio thread,
    newest first, and takes back the ones the audio thread has left.

    The message thread publishes into a waiting slot; the audio thread takes
    the waiting object and hands the one it held back through slots of its
    own. Only the message thread frees, and only an object handed back or
    replaced before the audio thread took it, so the audio thread can stop
    for any length of time without what it holds being freed, and it never
    waits, allocates or frees. */
template <typename Object>
class HandOff
{
public:
    HandOff() = default;
    HandOff (const HandOff&) = delete;
    HandOff& operator= (const HandOff&) = delete;

    ~HandOff()
    {
        // Both threads are done by now.
        collect();
        delete waiting.exchange (nullptr);
        delete held;
    }

    /** Message thread. Frees what was handed back since the last call. */
    void publish (std::unique_ptr<Object> object)
    {
        collect();
        // An object still waiting was never seen by the audio thread.
        delete waiting.exchange (object.release(), std::memory_order_acq_rel);
    }

    /** Message thread: what was published and not yet taken, or null. It
        stays valid until the next publish. */
    const Object* peekWaiting() const noexcept { return waiting.load (std::memory_order_acquire); }

    /** Audio thread (or while it is not running): the newly published
        object, which it holds from now on, or null when there is none or it
        cannot hand the one it holds back yet (then it tries again next time). */
    const Object* takeNewest() noexcept
    {
        if (waiting.load (std::memory_order_relaxed) == nullptr)
            return nullptr;

        std::atomic<Object*>* freeSlot = nullptr;
        if (held != nullptr)
        {
            for (auto& slot : handedBack)
                if (slot.load (std::memory_order_relaxed) == nullptr)
                {
                    freeSlot = &slot;
                    break;
                }
            if (freeSlot == nullptr)
                return nullptr;
        }

        auto* newest = waiting.exchange (nullptr, std::memory_order_acq_rel);
        if (newest == nullptr)
            return nullptr;

        if (freeSlot != nullptr)
            freeSlot->store (held, std::memory_order_release);
        held = newest;
        return held;
    }

    /** Audio thread: the object it holds, or null before the first. */
    const Object* current() const noexcept { return held; }

private:
    // The audio thread hands back at most two objects between two
    // publications (the one waiting when the last one collected, and the one
    // it put); more slots than that keep it from ever having to wait.
    static constexpr size_t handBackSlots = 4;

    void collect() noexcept
    {
        for (auto& slot : handedBack)
            delete slot.exchange (nullptr, std::memory_order_acquire);
    }

    std::atomic<Object*> waiting { nullptr };                        // put by the message thread, taken by the audio thread
    std::array<std::atomic<Object*>, handBackSlots> handedBack {};   // filled by the audio thread, emptied by the message thread
    Object* held = nullptr;                                          // audio thread
};

/** The newest of a series of values written by the audio thread, for the
    message thread to read whole: three copies, one being written, one being
    read and one in between, exchanged atomically, so neither thread ever
    waits or sees a copy half written. Both copy values in and out. */
template <typename Value>
class TripleBuffer
{
public:
    TripleBuffer() : copies (std::make_unique<std::array<Value, 3>>()) {}

    /** Audio thread: the copy to write the next value into. */
    Value& back() noexcept { return (*copies)[(size_t) backIndex]; }

    /** Audio thread: makes what was written into back() the newest value. */
    void publishBack() noexcept
    {
        backIndex = middle.exchange (backIndex | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    /** Message thread: the newest value published (a default one before the first). */
    const Value& read() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshFlag) != 0)
            frontIndex = middle.exchange (frontIndex, std::memory_order_acq_rel) & indexMask;
        return (*copies)[(size_t) frontIndex];
    }

private:
    static constexpr int freshFlag = 4;
    static constexpr int indexMask = 3;

    std::unique_ptr<std::array<Value, 3>> copies;
    int backIndex = 0;             // audio thread
    std::atomic<int> middle { 1 }; // exchanged by both
    int frontIndex = 2;            // message thread
};

} // namespace QVT
