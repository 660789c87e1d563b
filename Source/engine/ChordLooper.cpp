#include "engine/ChordLooper.h"

#include "records/EngineCommand.h"

#include <algorithm>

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
}

void ChordLooper::takeInstalledLoop() noexcept
{
    const auto* source = installed.takeNewest();
    if (source == nullptr)
        return;

    // installLoop has brought the take within the looper's limits.
    count = (int) source->events.size();
    std::copy (source->events.begin(), source->events.end(), events.begin());
    lengthBars.store (source->lengthBars, std::memory_order_relaxed);
    startVariation = source->startVariation;
    arrangement = source->arrangement;
    cursor = 0;
    setLoopBar (-1);
    publishTake();
    setState (count == 0 ? LooperState::Empty : (source->isLooping ? LooperState::Looping : LooperState::Ready));
}

void ChordLooper::publishTake() noexcept
{
    auto& take = finished.back();
    std::copy (events.begin(), events.begin() + count, take.events.begin());
    take.count = count;
    take.lengthBars = getLengthBars();
    take.startVariation = startVariation;
    take.arrangement = arrangement;
    finished.publishBack();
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

void ChordLooper::handleCommand (Command code)
{
    switch (code)
    {
        case Command::LooperRec:
            if (getState() == LooperState::Recording)
                empty(); // the take is thrown away
            else if (getState() == LooperState::Armed)
                setState (count > 0 ? LooperState::Ready : LooperState::Empty); // an earlier loop survives
            else
                setState (LooperState::Armed); // the old events stay until the take starts
            break;

        case Command::LooperPlay:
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

        case Command::LooperClear:
            empty();
            break;

        default:
            break;
    }
}

void ChordLooper::startRecording()
{
    setState (LooperState::Recording);
    count = 0;
    lengthBars.store (takeLengthBars, std::memory_order_relaxed);
    arrangement = takeArrangement;
    startVariation = host.currentVariation();
    setLoopBar (0);
    cursor = 0;

    // Every loop begins with its chord, so a replay never inherits a stray one.
    recordEvent (LoopEvent::chordChange, 0);
}

void ChordLooper::recordEvent (int32_t type, int32_t arg)
{
    if (replaying || getState() != LooperState::Recording || getLoopBar() < 0)
        return;

    const auto chord = host.currentChord();
    const auto step = host.currentStep();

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
        case LoopEvent::variation:    host.replayCommand (Command::Variation, event.arg); break;
        case LoopEvent::fill:         host.replayCommand (Command::Fill, 0); break;
        case LoopEvent::breakCommand: host.replayCommand (Command::Break, 0); break;
        default: break;
    }
}

void ChordLooper::onStep (int32_t step)
{
    if (getState() != LooperState::Looping || getLoopBar() < 0)
        return;

    replaying = true;
    while (cursor < count && isAtOrBefore (events[(size_t) cursor], getLoopBar(), step))
        applyEvent (events[(size_t) cursor++]);
    replaying = false;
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
    auto bar = getLoopBar();

    if (bar >= 0)
    {
        if (++bar >= getLengthBars())
        {
            // A take ends by itself after exactly its length and plays back
            // at once; it is published for saving before it counts as finished.
            if (s == LooperState::Recording)
                publishTake();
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

    cursor = 0;
    setLoopBar (introWasArmed ? -1 : 0);
    const auto hasFirst = count > 0;
    const auto first = events[0];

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

    empty();
}

bool ChordLooper::copyFinishedLoop (Content& destination) const
{
    destination.events.clear();

    // A loop loaded but not yet taken in by the audio thread is the one in force.
    if (const auto* pending = installed.peekWaiting())
    {
        if (pending->events.empty())
            return false;

        destination = *pending;
        return true;
    }

    // The take is published before its state says it is finished.
    const auto s = getState();
    const auto& take = finished.read();
    if (! isFinished (s) || take.count == 0)
        return false;

    destination.isLooping = s == LooperState::Looping;
    destination.lengthBars = take.lengthBars;
    destination.startVariation = take.startVariation;
    destination.arrangement = take.arrangement;
    destination.events.assign (take.events.begin(), take.events.begin() + take.count);
    return true;
}

void ChordLooper::installLoop (const Content& source)
{
    // Brought within the looper's limits once, here, for both the audio
    // thread and a save made before the audio thread takes it in.
    auto copy = std::make_unique<Content> (source);
    copy->events.resize (std::min (copy->events.size(), (size_t) maxEvents));
    copy->lengthBars = std::clamp (copy->lengthBars, 1, maxLengthBars);
    copy->startVariation = std::clamp (copy->startVariation, 0, 3);
    const auto after = copy->events.empty() ? LooperState::Empty : (copy->isLooping ? LooperState::Looping : LooperState::Ready);
    const auto length = copy->lengthBars;

    auto before = getState();
    installed.publish (std::move (copy));

    // What the panel and the saved state see changes at once, unless the
    // audio thread has taken the loop in (and perhaps moved on) meanwhile.
    if (state.compare_exchange_strong (before, after, std::memory_order_acq_rel))
    {
        lengthBars.store (length, std::memory_order_relaxed);
        setLoopBar (-1);
    }
}

} // namespace QVT
