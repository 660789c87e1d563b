#include "processor/BandMidiOut.h"

#include "engine/PerformanceMidiMap.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    static constexpr int noteOnStatus = 0x90;
    static constexpr int noteOffStatus = 0x80;
    static constexpr uint8_t maxCount = 255;

    // A three-byte message and the position and size a MIDI buffer stores with it.
    static constexpr int messageBytes = 3 + (int) sizeof (int32_t) + (int) sizeof (uint16_t);

    // Room for the events of one block: the busiest bars of the fastest
    // rhythm log a few dozen events a step, a host's block of chords and
    // melody a few hundred; a long block holds more steps.
    int eventsPerBlock (int maxBlockSamples) noexcept
    {
        return 1024 + std::max (1, maxBlockSamples) / 2;
    }

    static constexpr int numChannels = 16;
    static constexpr int numNotes = 128;
}

BandMidiOut::BandMidiOut()
{
    prepare (48000.0, 512, 0);
}

void BandMidiOut::prepare (double sampleRate, int maxBlockSamples, int latency)
{
    const auto capacity = eventsPerBlock (maxBlockSamples);
    blockEvents.prepare (capacity);

    // What waits: a block's events twice over (a drum hit is two messages),
    // and a note-off for every note a channel can hold.
    pending.clear();
    pending.reserve ((size_t) (2 * capacity + numChannels * numNotes));
    roomBytes = pending.capacity() * (size_t) messageBytes;
    for (size_t i = 0; i < spares.size(); ++i)
    {
        spares[i].clear();
        spares[i].ensureSize (roomBytes);
        roomyStorage[i] = spares[i].data.begin();
    }

    latencySamples = std::max (0, latency);
    drumNoteSamples = std::max (1, (int) std::lround (PerformanceMidiMap::drumNoteSeconds * sampleRate));

    // The engine starts afresh and will not end what it was playing.
    for (auto& channel : started)
        channel.fill (0);
    requestAllNotesOff();
}

void BandMidiOut::queue (int64_t sample, int status, int note, int velocity) noexcept
{
    if (pending.size() == pending.capacity())
    {
        ++dropped;
        return;
    }
    pending.push_back ({ sample, (uint8_t) status, (uint8_t) note, (uint8_t) velocity });
}

void BandMidiOut::queueEvent (const PerformanceEvent& e) noexcept
{
    const auto sample = e.sample + latencySamples;
    using Type = PerformanceEvent::Type;

    switch (e.type)
    {
        case Type::noteStart:
        case Type::noteEnd:
        {
            if (e.pitch < 0 || e.pitch >= numNotes)
                return;
            const auto channel = PerformanceMidiMap::channelOf (e.part) - 1;
            auto& count = started[(size_t) channel][(size_t) e.pitch];

            if (e.type == Type::noteStart)
            {
                count = (uint8_t) std::min<int> (count + 1, maxCount);
                queue (sample, noteOnStatus | channel, e.pitch, PerformanceMidiMap::velocityOf (e.velocity));
            }
            else if (count > 0) // a note cut off already has had its end
            {
                --count;
                queue (sample, noteOffStatus | channel, e.pitch, 0);
            }
            return;
        }

        case Type::drumHit:
        {
            const auto channel = PerformanceMidiMap::drumChannel - 1;
            const auto note = PerformanceMidiMap::drumNoteOf (e.instrument);

            // A drum struck again within its note's length ends the earlier
            // note right there, so a receiver never sees one note twice.
            for (auto& p : pending)
                if (p.status == (noteOffStatus | channel) && p.note == note && p.sample > sample)
                    p.sample = sample;

            queue (sample, noteOnStatus | channel, note, PerformanceMidiMap::velocityOf (e.velocity));
            queue (sample + drumNoteSamples, noteOffStatus | channel, note, 0);
            return;
        }

        case Type::chord:
        case Type::section:
        case Type::barLine:
        case Type::step:
        case Type::tempo:
            return;
    }
}

void BandMidiOut::endEverySentNote (int64_t sample) noexcept
{
    pending.clear();
    for (auto& channel : started)
        channel.fill (0);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int note = 0; note < numNotes; ++note)
            for (int i = 0; i < sent[(size_t) channel][(size_t) note]; ++i)
                queue (sample, noteOffStatus | channel, note, 0);
}

bool BandMidiOut::isRoomy (const juce::MidiBuffer& buffer) const noexcept
{
    const auto* storage = buffer.data.begin();
    return storage != nullptr && std::find (roomyStorage.begin(), roomyStorage.end(), storage) != roomyStorage.end();
}

void BandMidiOut::writeBlock (juce::MidiBuffer& hostMidi, int64_t blockStartSample, int numSamples) noexcept
{
    if (allNotesOffRequested.exchange (false))
        endEverySentNote (blockStartSample);

    for (const auto& event : blockEvents)
        queueEvent (event);
    blockEvents.clear();

    // The host's MIDI in has been played; its buffer now carries MIDI out.
    hostMidi.clear();
    const auto blockEnd = blockStartSample + std::max (0, numSamples);
    const auto isDue = [blockEnd] (const Pending& p) { return p.sample < blockEnd; };
    if (std::none_of (pending.begin(), pending.end(), isDue))
        return;

    // A host that passes the same buffer every block keeps the storage it
    // was given in the first; one that passes new buffers every time has
    // them filled only while a sized storage is left to give.
    if (! isRoomy (hostMidi))
        for (auto& spare : spares)
            if (isRoomy (spare))
            {
                spare.clear();
                hostMidi.swapWith (spare);
                break;
            }
    const auto room = isRoomy (hostMidi) ? roomBytes : 0;

    size_t kept = 0;
    for (const auto& p : pending)
    {
        if (! isDue (p))
        {
            pending[kept++] = p;
            continue;
        }

        const auto isOff = (p.status & 0xf0) == noteOffStatus;
        auto& count = sent[(size_t) (p.status & 0x0f)][p.note];
        if (isOff && count == 0) // its note-on never went out
            continue;

        if ((size_t) (hostMidi.data.size() + messageBytes) > room)
        {
            if (isOff)
                pending[kept++] = p;
            else
                ++dropped;
            continue;
        }

        const uint8_t bytes[] { p.status, p.note, p.velocity };
        hostMidi.addEvent (bytes, 3, (int) std::max<int64_t> (0, p.sample - blockStartSample));
        count = isOff ? (uint8_t) (count - 1) : (uint8_t) std::min<int> (count + 1, maxCount);
    }
    pending.resize (kept);
}

} // namespace QVT
