#include "engine/ChordLooper.h"

#include "processor/EngineCommand.h"

#include <algorithm>
#include <thread>

namespace QVT
{

namespace
{
    constexpr bool isFinished (LooperState s) noexcept
    {
        return s == LooperState::Looping || s == LooperState::Ready;
    }

    constexpr bool isAtOrBefore (const LoopEvent& e, int32_t bar, int32_t step) noexcept
    {
        return e.bar < bar || (e.bar == bar && e.step <= step);
    }

    // The message thread yields while it waits, since the audio thread's
    // hold is short but may be preempted.
    struct YieldingLock
    {
        std::atomic<bool>& flag;
        explicit YieldingLock (std::atomic<bool>& f) : flag (f)
        {
            while (flag.exchange (true, std::memory_order_acquire))
                std::this_thread::yield();
        }
        ~YieldingLock() { flag.store (false, std::memory_order_release); }
    };
}

void ChordLooper::setTakeSettings (int32_t newLengthBars, bool newArrangement) noexcept
{
    takeLengthBars = std::clamp (newLengthBars, 1, maxLengthBars);
    takeArrangement = newArrangement;
}

void ChordLooper::empty() noexcept
{
    setState (LooperState::Empty);
    count = 0;
}

void ChordLooper::handleCommand (int32_t code)
{
    SpinLock held (lock);

    switch (code)
    {
        case EngineCommand::LooperRec:
            if (getState() == LooperState::Recording)
                empty(); // the take is thrown away
            else if (getState() == LooperState::Armed)
                setState (count > 0 ? LooperState::Ready : LooperState::Empty); // an earlier loop survives
            else
                setState (LooperState::Armed); // the old events stay until the take starts
            break;

        case EngineCommand::LooperPlay:
            if (getState() == LooperState::Looping)
            {
                setState (LooperState::Ready);
            }
            else if (getState() == LooperState::Ready)
            {
                // From the next bar line that begins a Main bar, never mid-bar.
                setState (LooperState::Looping);
                cursor = 0;
                setLoopBar (-1);
            }
            break;

        case EngineCommand::LooperClear:
            empty();
            break;

        default:
            break;
    }
}

void ChordLooper::startRecording()
{
    {
        SpinLock held (lock);
        setState (LooperState::Recording);
        count = 0;
        lengthBars.store (takeLengthBars, std::memory_order_relaxed);
        arrangement = takeArrangement;
        startVariation = host.currentVariation();
        setLoopBar (0);
        cursor = 0;
    }

    // Every loop begins with its chord, so a replay never inherits a stray one.
    recordEvent (LoopEvent::chordChange, 0);
}

void ChordLooper::recordEvent (int32_t type, int32_t arg)
{
    if (replaying || getState() != LooperState::Recording || getLoopBar() < 0)
        return;

    const auto chord = host.currentChord();
    const auto step = host.currentStep();

    SpinLock held (lock);
    if (count >= maxEvents || (type != LoopEvent::chordChange && ! arrangement))
        return;

    events[(size_t) count++] = { getLoopBar(), step, type, arg, chord.root, chord.type, chord.bass };
}

void ChordLooper::applyEvent (const LoopEvent& event)
{
    if (event.type == LoopEvent::chordChange)
    {
        const Chord recorded { event.root, event.chordType, event.bass };
        if (recorded != host.currentChord())
            host.replayChord (recorded);
        return;
    }

    if (! arrangement)
        return;

    switch (event.type)
    {
        case LoopEvent::variation:    host.replayCommand (EngineCommand::Variation, event.arg); break;
        case LoopEvent::fill:         host.replayCommand (EngineCommand::Fill, 0); break;
        case LoopEvent::breakCommand: host.replayCommand (EngineCommand::Break, 0); break;
        default: break;
    }
}

void ChordLooper::onStep (int32_t step)
{
    if (getState() != LooperState::Looping || getLoopBar() < 0)
        return;

    // Playback never waits for the message thread: a busy step replays
    // nothing and the next one catches up.
    if (lock.exchange (true, std::memory_order_acquire))
        return;

    replaying = true;
    while (cursor < count && isAtOrBefore (events[(size_t) cursor], getLoopBar(), step))
        applyEvent (events[(size_t) cursor++]);
    replaying = false;

    lock.store (false, std::memory_order_release);
}

void ChordLooper::onBar()
{
    const auto s = getState();

    if (s == LooperState::Armed)
    {
        if (host.isInMainSection())
            startRecording();
        return;
    }

    if (s != LooperState::Recording && s != LooperState::Looping)
        return;

    bool restartsArrangement = false;
    {
        SpinLock held (lock);
        auto bar = getLoopBar();

        if (bar >= 0)
        {
            if (++bar >= getLengthBars())
            {
                // A take ends by itself after exactly its length and plays back at once.
                setState (LooperState::Looping);
                bar = 0;
                cursor = 0;
                restartsArrangement = arrangement && host.isInMainSection();
            }
            setLoopBar (bar);
        }
        else if (host.isInMainSection())
        {
            setLoopBar (0);
            cursor = 0;
        }
    }

    if (restartsArrangement)
        host.restoreVariation (startVariation);
}

void ChordLooper::onStart (bool introWasArmed)
{
    const auto s = getState();

    if (s == LooperState::Armed && ! introWasArmed)
    {
        startRecording();
        return;
    }

    if (s != LooperState::Looping)
        return;

    LoopEvent first;
    bool hasFirst = false;
    {
        SpinLock held (lock);
        cursor = 0;
        setLoopBar (introWasArmed ? -1 : 0);
        hasFirst = count > 0;
        if (hasFirst)
            first = events[0];
    }

    // The intro already plays the loop's first chord.
    if (hasFirst && first.type == LoopEvent::chordChange && first.root >= 0)
    {
        const Chord recorded { first.root, first.chordType, first.bass };
        if (recorded != host.currentChord())
        {
            replaying = true;
            host.replayChord (recorded);
            replaying = false;
        }
    }
}

void ChordLooper::onStop()
{
    if (getState() != LooperState::Recording)
        return;

    SpinLock held (lock);
    empty();
}

bool ChordLooper::copyFinishedLoop (Content& destination) const
{
    // Sized before the lock, so the audio thread never waits on an allocation.
    destination.events.clear();
    destination.events.reserve ((size_t) maxEvents);

    YieldingLock held (lock);
    const auto s = getState();
    if (! isFinished (s) || count == 0)
        return false;

    destination.isLooping = s == LooperState::Looping;
    destination.lengthBars = getLengthBars();
    destination.startVariation = startVariation;
    destination.arrangement = arrangement;
    destination.events.assign (events.begin(), events.begin() + count);
    return true;
}

void ChordLooper::installLoop (const Content& source)
{
    const auto n = (int) std::min (source.events.size(), (size_t) maxEvents);

    YieldingLock held (lock);
    std::copy (source.events.begin(), source.events.begin() + n, events.begin());
    count = n;
    lengthBars.store (std::clamp (source.lengthBars, 1, maxLengthBars), std::memory_order_relaxed);
    startVariation = std::clamp (source.startVariation, 0, 3);
    arrangement = source.arrangement;
    cursor = 0;
    setLoopBar (-1);
    setState (n == 0 ? LooperState::Empty : (source.isLooping ? LooperState::Looping : LooperState::Ready));
}

} // namespace QVT
