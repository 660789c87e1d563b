#pragma once

#include "sound/DrumKitNames.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace QVT
{

/** The definition of one built-in drum kit: how its sixteen instruments are
    rendered and how coarsely they are stored. The per-instrument entries are
    multipliers on the instrument formulas, so 1 everywhere is the plain kit. */
struct DrumKit
{
    /** Instrument indices, in the order of the drum notation's kit letters. */
    enum Instrument : int32_t
    {
        kick = 0,
        snare,
        rim,
        clap,
        closedHat,
        pedalHat,
        openHat,
        lowTom,
        midTom,
        highTom,
        crash,
        ride,
        cowbell,
        clave,
        shaker,
        conga
    };

    static constexpr int numInstruments = 16;

    using PerInstrument = std::array<float, numInstruments>;

    static constexpr PerInstrument allOnes() noexcept
    {
        PerInstrument values{};
        values.fill (1.0f);
        return values;
    }

    std::string_view name;
    float rate = 16000.0f;           // Hz of the stored buffers
    int32_t bits = 8;                // used clamped to 2..16
    bool muLaw = false;              // mu = 255 curve instead of linear steps
    bool smooth = true;              // low-pass the drum bus while this kit plays
    float brightness = 1.0f;         // scales the noise parts and the snare's noise cutoff
    PerInstrument tune = allOnes();  // frequency multipliers at render time
    PerInstrument decay = allOnes(); // length and decay-time multipliers
    PerInstrument level = allOnes(); // peak level multipliers
};

/** Mixing position of each instrument: the peak a kit's buffer is normalised
    to (before the kit's own level entry) and the pan, -1 left .. +1 right. */
struct DrumInstrumentPlacement
{
    float baseLevel;
    float pan;
};

// clang-format off
inline constexpr std::array<DrumInstrumentPlacement, DrumKit::numInstruments> drumInstrumentPlacements {{
    //  base   pan
    { 1.0f,   0.0f  }, // K Kick
    { 0.85f, +0.05f }, // S Snare
    { 0.55f, -0.1f  }, // R Rim
    { 0.75f, +0.05f }, // C Clap
    { 0.42f, +0.25f }, // h Closed hat
    { 0.38f, +0.25f }, // p Pedal hat
    { 0.45f, +0.25f }, // o Open hat
    { 0.8f,  -0.35f }, // L Low tom
    { 0.78f, -0.1f  }, // M Mid tom
    { 0.75f, +0.2f  }, // H High tom
    { 0.42f, -0.3f  }, // Y Crash
    { 0.36f, +0.35f }, // D Ride
    { 0.45f, +0.3f  }, // B Cowbell
    { 0.5f,  -0.3f  }, // V Clave
    { 0.32f, +0.35f }, // Z Shaker
    { 0.65f, -0.25f }, // G Conga
}};
// clang-format on

/** The six built-in kits in index order (the rhythms refer to them by index). */
const std::array<DrumKit, numDrumKits>& builtInDrumKits() noexcept;

/** The kit at the index clamped into the table. */
const DrumKit& builtInDrumKitAt (int index) noexcept;

/** One kit as it is played: sixteen mono buffers at the kit's rate, each
    ending in exactly 0 so that a voice running off its end does not click. */
struct KitSamples
{
    float rate = 16000.0f;
    std::array<std::vector<float>, DrumKit::numInstruments> buffers;
};

/** Every drum formula is evaluated at this rate, whatever the kit or output rate. */
static constexpr double drumDesignRate = 48000.0;

/** One instrument at the design rate, unnormalised. tune multiplies its
    frequencies, decay its length and decay times, brightness its noise.
    A seed of 0 is replaced by the noise generator's default. An index outside
    0..15 gives an empty buffer. */
std::vector<float> renderInstrument (int instrument, float tune, float decay, float brightness, uint32_t seed);

/** The gain that brings the buffer's largest magnitude to targetPeak; 0 for
    an empty or silent buffer, so that silence never turns into NaN. */
float peakNormalisingGain (const std::vector<float>& samples, float targetPeak) noexcept;

/** The first stage of renderKit: the instrument with the kit's entries and
    its own noise seed, scaled so that its peak is the kit's level entry times
    the instrument's base level. */
std::vector<float> renderNormalisedInstrument (const DrumKit& kit, int instrument);

/** The rate renderKit stores the kit at: its own, or the design rate for a
    rate the formulas cannot be brought down to. */
double storedRateOf (const DrumKit& kit) noexcept;

/** The kit's sixteen instruments rendered, normalised, band-limited, brought
    down to the kit's rate and bit depth, and faded out at their ends. */
KitSamples renderKit (const DrumKit& kit);

/** The built-in kits as they are played, each rendered on the first call that
    needs it and then kept, unchanged, for as long as the store lives.

    A song plays one kit, so rendering all six at start would spend most of
    the start-up on kits nobody hears; they are rendered one by one instead,
    off the audio thread. A rendered kit is never replaced, so handing it to
    the audio thread needs no more than a flag set after the buffers are
    written: the audio thread finds a kit or asks for it, and never waits,
    allocates or frees one. */
class RenderedKits
{
public:
    RenderedKits() = default;
    RenderedKits (const RenderedKits&) = delete;
    RenderedKits& operator= (const RenderedKits&) = delete;

    /** The one store every drum synth of the process uses unless given another. */
    static RenderedKits& builtIn();

    /** Any thread: the kit (index clamped into the table) if it has been
        rendered, else null. Never blocks. */
    const KitSamples* find (int kit) const noexcept;

    /** Never on the audio thread: renders the kit unless that was done
        before, and returns it. A second thread asking for the same kit
        meanwhile waits for the first one's buffers. */
    const KitSamples& render (int kit);

    /** Any thread, lock-free: asks for a kit that is not rendered yet to be
        rendered by whoever serves the requests (see KitRenderThread). */
    void request (int kit) noexcept;

    /** Any thread, lock-free: takes back a request not served yet. A drum
        synth still missing the kit asks again at its next block or hit. */
    void withdraw (int kit) noexcept;

    /** The kits asked for since the last call, one bit each (1 << index),
        and forgets them. */
    uint32_t takeRequests() noexcept;

private:
    static size_t indexOf (int kit) noexcept;

    std::array<KitSamples, numDrumKits> kits;
    std::array<std::atomic<bool>, numDrumKits> isRendered {};
    std::array<std::once_flag, numDrumKits> renderOnce;
    std::atomic<uint32_t> requests { 0 };
};

/** Renders the kits that the audio thread asks a store for, on a thread of
    its own, from construction to destruction. Whoever owns one must not be
    the audio thread: the destructor waits for a kit being rendered. */
class KitRenderThread
{
public:
    explicit KitRenderThread (RenderedKits& store = RenderedKits::builtIn());
    ~KitRenderThread();

    KitRenderThread (const KitRenderThread&) = delete;
    KitRenderThread& operator= (const KitRenderThread&) = delete;

private:
    void run();

    RenderedKits& store;
    std::mutex mutex;
    std::condition_variable wake;
    bool isStopping = false; // guarded by the mutex
    std::thread thread;
};

} // namespace QVT
