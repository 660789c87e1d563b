#include "sound/DrumKit.h"

#include "sound/Biquad.h"
#include "sound/NoiseSource.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>

namespace QVT
{

namespace
{
    //==============================================================================
    // The kit table

    enum Field
    {
        tune,
        decay,
        level
    };

    static constexpr int everyInstrument = -1;

    struct Entry
    {
        Field field;
        int instrument; // or everyInstrument
        float value;
    };

    constexpr DrumKit kitRow (std::string_view name, float rate, int32_t bits, bool muLaw, bool smooth,
                              float brightness, std::initializer_list<Entry> entries)
    {
        DrumKit kit;
        kit.name = name;
        kit.rate = rate;
        kit.bits = bits;
        kit.muLaw = muLaw;
        kit.smooth = smooth;
        kit.brightness = brightness;

        for (const auto& entry : entries)
        {
            auto& values = entry.field == Field::tune    ? kit.tune
                           : entry.field == Field::decay ? kit.decay
                                                         : kit.level;

            if (entry.instrument == everyInstrument)
                values.fill (entry.value);
            else
                values[(size_t) entry.instrument] = entry.value;
        }

        return kit;
    }

    static constexpr bool yes = true, no = false;

    using enum DrumKit::Instrument;

    // clang-format off
    static constexpr std::array<DrumKit, numDrumKits> kitTable {{
        //      name           rate      bits muLaw smooth bright  non-default entries
        kitRow ("Tin Box",     10000.0f, 8,   no,   yes,   0.8f,   { { decay, kick, 0.8f }, { tune, snare, 1.1f } }),
        kitRow ("Pocket",      16000.0f, 8,   yes,  yes,   1.0f,   { { decay, snare, 0.85f } }),
        kitRow ("Disco Glass", 25000.0f, 12,  no,   yes,   1.2f,   { { tune, closedHat, 1.1f }, { tune, openHat, 1.1f }, { decay, kick, 1.2f }, { level, clap, 1.1f } }),
        kitRow ("Rubber",      12000.0f, 10,  no,   yes,   0.7f,   { { tune, kick, 0.85f }, { tune, lowTom, 0.85f }, { tune, midTom, 0.85f }, { tune, highTom, 0.85f }, { decay, kick, 1.3f } }),
        kitRow ("Toy",          8000.0f, 6,   no,   no,    1.0f,   { { tune, everyInstrument, 1.2f }, { decay, everyInstrument, 0.8f } }),
        kitRow ("Studio Lo",   32000.0f, 12,  no,   yes,   1.1f,   { { decay, crash, 1.2f }, { decay, ride, 1.2f } }),
    }};
    // clang-format on

    constexpr bool namesMatchTheKitList()
    {
        for (size_t i = 0; i < kitTable.size(); ++i)
            if (kitTable[i].name != std::string_view (drumKitNames[i]))
                return false;

        return true;
    }

    static_assert (namesMatchTheKitList(), "the kit table and the list of kit names disagree");

    //==============================================================================
    // Building blocks of the instrument formulas, all at the design rate

    using Buffer = std::vector<float>;

    static constexpr double twoPi = 6.283185307179586;

    /** A length in seconds as a whole number of samples, truncated. */
    int samplesFor (double seconds)
    {
        return std::max (0, (int) (seconds * drumDesignRate));
    }

    double timeOf (size_t index)
    {
        return (double) index / drumDesignRate;
    }

    float decaying (double t, double timeConstant)
    {
        return (float) std::exp (-t / timeConstant);
    }

    float sine (double frequencyHz, double t)
    {
        const auto cycles = frequencyHz * t;
        return (float) std::sin (twoPi * (cycles - std::floor (cycles)));
    }

    /** +1 for the first half of each cycle, -1 for the second; the phase is
        advanced before it is read. */
    struct SquareOscillator
    {
        double phase = 0.0;
        double increment = 0.0;

        explicit SquareOscillator (double frequencyHz) :
            increment (frequencyHz / drumDesignRate) {}

        float next()
        {
            phase += increment;

            if (phase >= 1.0) // rarely, and then only by less than a cycle
                phase -= std::floor (phase);

            return phase < 0.5 ? 1.0f : -1.0f;
        }
    };

    void filter (Buffer& x, Biquad section)
    {
        for (auto& sample : x)
            sample = section.process (sample);
    }

    void lowPass (Buffer& x, double cutoffHz, double q = Biquad::butterworthQ)
    {
        filter (x, Biquad::lowPass (cutoffHz, q, drumDesignRate));
    }

    void highPass (Buffer& x, double cutoffHz, double q = Biquad::butterworthQ)
    {
        filter (x, Biquad::highPass (cutoffHz, q, drumDesignRate));
    }

    void bandPass (Buffer& x, double centreHz, double q)
    {
        filter (x, Biquad::bandPass (centreHz, q, drumDesignRate));
    }

    /** One white-noise value per sample. */
    Buffer noiseBuffer (int length, NoiseSource& noise)
    {
        Buffer x ((size_t) length);

        for (auto& sample : x)
            sample = noise.next();

        return x;
    }

    /** Six detuned square waves at inharmonic ratios: the metallic core of the
        cymbals, m spreading them up or down as a group. */
    void addMetal (Buffer& x, double m, double tune, float amplitude)
    {
        static constexpr std::array<double, 6> partialsHz{205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

        std::array<SquareOscillator, partialsHz.size()> partials{
            SquareOscillator (m * tune * partialsHz[0]), SquareOscillator (m * tune * partialsHz[1]),
            SquareOscillator (m * tune * partialsHz[2]), SquareOscillator (m * tune * partialsHz[3]),
            SquareOscillator (m * tune * partialsHz[4]), SquareOscillator (m * tune * partialsHz[5])};

        for (auto& sample : x)
        {
            float sum = 0.0f;

            for (auto& partial : partials)
                sum += partial.next();

            sample += sum / (float) partials.size() * amplitude;
        }
    }

    void addNoise (Buffer& x, float level, float brightness, NoiseSource& noise)
    {
        for (auto& sample : x)
            sample += noise.next() * level * brightness;
    }

    /** A linear attack over attackSeconds, then an exponential decay from the start. */
    void shape (Buffer& x, double attackSeconds, double timeConstant)
    {
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            const auto attack = t < attackSeconds ? (float) (t / attackSeconds) : 1.0f;
            x[i] *= attack * decaying (t, timeConstant);
        }
    }

    //==============================================================================
    // The instruments. a: tune, tau: decay multiplier, c: brightness

    Buffer kickDrum (double a, double tau, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (0.55 * tau));
        double phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            const auto frequencyHz = a * (48.0 + 120.0 * std::exp (-t / 0.03));
            phase += frequencyHz / drumDesignRate;

            const auto body = (float) std::sin (twoPi * phase) * decaying (t, 0.2 * tau);
            const auto click = 0.35f * c * noise.next() * decaying (t, 0.0018);
            x[i] = std::tanh (1.6f * (body + click));
        }

        return x;
    }

    Buffer snareDrum (double a, double tau, float c, NoiseSource& noise)
    {
        auto x = noiseBuffer (samplesFor (0.4 * tau), noise);
        highPass (x, 1300.0);
        lowPass (x, 6500.0 * c);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            const auto shell = 0.55f * sine (182.0 * a, t) + 0.35f * sine (331.0 * a, t);
            x[i] = 1.3f * x[i] * decaying (t, 0.11 * tau) + decaying (t, 0.05) * shell;
        }

        return x;
    }

    Buffer rimShot (double a, NoiseSource& noise)
    {
        static constexpr int lengthSamples = 3360;
        Buffer x ((size_t) lengthSamples);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            const auto body = 0.5f * sine (470.0 * a, t) * decaying (t, 0.012);
            const auto ring = 0.7f * sine (1690.0 * a, t) * decaying (t, 0.008);
            const auto stick = 0.3f * noise.next() * decaying (t, 0.001);
            x[i] = body + ring + stick;
        }

        return x;
    }

    Buffer handClap (double a, double tau, NoiseSource& noise)
    {
        // Several hands a few milliseconds apart, then the room.
        static constexpr std::array<double, 3> burstSeconds{0.0, 0.011, 0.023};
        static constexpr double burstTimeConstant = 0.005;
        static constexpr double roomStartSeconds = 0.03;

        auto x = noiseBuffer (samplesFor (0.35 * tau), noise);
        bandPass (x, 1150.0 * a, 1.6);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            float envelope = 0.0f;

            for (const auto burst : burstSeconds)
                if (burst <= t)
                    envelope += decaying (t - burst, burstTimeConstant);

            if (t >= roomStartSeconds)
                envelope += 0.7f * decaying (t - roomStartSeconds, 0.1 * tau);

            x[i] *= 2.5f * envelope;
        }

        return x;
    }

    Buffer hiHat (double lengthSeconds, double timeConstant, bool isPedal, double a, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (lengthSeconds));
        addMetal (x, 1.6, a, 1.0f);
        addNoise (x, 0.45f, c, noise);
        highPass (x, 6500.0);
        highPass (x, 6500.0);

        if (isPedal)
            lowPass (x, 7000.0);

        shape (x, 0.0005, timeConstant);
        return x;
    }

    /** A sine whose pitch falls into place, with a short noise click for the stick. */
    Buffer tunedDrum (double lengthSeconds, double frequencyHz, double sweep, double timeConstant,
                      float clickLevel, float c, NoiseSource& noise)
    {
        auto click = noiseBuffer (samplesFor (lengthSeconds), noise);
        bandPass (click, 2200.0, 1.0);

        Buffer x (click.size());
        double phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            phase += frequencyHz * (1.0 + sweep * std::exp (-t / 0.04)) / drumDesignRate;
            const auto body = (float) std::sin (twoPi * phase) * decaying (t, timeConstant);
            x[i] = body + decaying (t, 0.004) * clickLevel * c * click[i];
        }

        return x;
    }

    Buffer crashCymbal (double a, double tau, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (1.9 * tau));
        addMetal (x, 1.25, a, 0.8f);
        addNoise (x, 0.9f, c, noise);
        highPass (x, 3800.0);
        lowPass (x, 13000.0);
        shape (x, 0.001, 0.75 * tau);
        return x;
    }

    Buffer rideCymbal (double a, double tau, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (1.5 * tau));
        addMetal (x, 1.9, a, 1.0f);
        addNoise (x, 0.15f, c, noise);
        highPass (x, 3000.0);

        // The bell of the ride.
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            x[i] += 0.35f * sine (3150.0 * a, t) * decaying (t, 0.25);
        }

        shape (x, 0.0005, 0.6 * tau);
        return x;
    }

    Buffer cowbellTone (double a, double tau)
    {
        Buffer x ((size_t) samplesFor (0.45 * tau));
        SquareOscillator low (540.0 * a), high (800.0 * a);

        for (auto& sample : x)
            sample = low.next() + high.next();

        bandPass (x, 2600.0 * a, 2.5);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            x[i] *= 0.4f * decaying (t, 0.15 * tau) + 0.6f * decaying (t, 0.012);
        }

        return x;
    }

    Buffer claveTone (double a)
    {
        static constexpr int lengthSamples = 5759;
        Buffer x ((size_t) lengthSamples);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            x[i] = sine (2480.0 * a, t) * decaying (t, 0.03);
        }

        return x;
    }

    Buffer shakerNoise (double tau, float c, NoiseSource& noise)
    {
        auto x = noiseBuffer (samplesFor (0.16 * tau), noise);

        for (auto& sample : x)
            sample *= c;

        highPass (x, 4800.0);
        lowPass (x, 11000.0);
        shape (x, 0.008, 0.045 * tau);
        return x;
    }

    //==============================================================================
    // From the design rate to the kit's grain

    /** Two low-pass sections just under the kit's Nyquist frequency, so that
        bringing the rate down folds back as little as it can. */
    void antiAlias (Buffer& x, double kitRate)
    {
        static constexpr double cutoffFraction = 0.45;
        const auto cutoffHz = std::clamp (cutoffFraction * kitRate, 10.0, cutoffFraction * drumDesignRate);

        auto first = Biquad::lowPass (cutoffHz, Biquad::butterworthQ, drumDesignRate);
        auto second = first;

        for (auto& sample : x)
            sample = second.process (first.process (sample));
    }

    Buffer resample (const Buffer& x, double kitRate)
    {
        // Positions are j x (design rate / kit rate); working with the product
        // j x design rate keeps whole positions exact.
        const auto outputLength = (size_t) std::floor ((double) x.size() * kitRate / drumDesignRate);
        Buffer y (outputLength);

        for (size_t j = 0; j < outputLength; ++j)
        {
            const auto position = (double) j * drumDesignRate / kitRate;
            const auto k = std::min ((size_t) position, x.size() - 1);

            if (k + 1 < x.size())
                y[j] = x[k] + (x[k + 1] - x[k]) * (float) (position - (double) k);
            else
                y[j] = x[k];
        }

        return y;
    }

    void quantise (Buffer& y, int32_t bits, bool muLaw)
    {
        const auto resolution = std::clamp (bits, 2, 16);
        const auto steps = (float) ((1 << (resolution - 1)) - 1);

        if (!muLaw)
        {
            for (auto& sample : y)
                sample = std::round (steps * sample) / steps;

            return;
        }

        static constexpr double mu = 255.0;
        const auto logBase = std::log (1.0 + mu);

        for (auto& sample : y)
        {
            const auto magnitude = std::abs ((double) sample);
            const auto code = std::round (std::log (1.0 + mu * magnitude) / logBase * (double) steps);
            const auto decoded = (std::pow (1.0 + mu, code / (double) steps) - 1.0) / mu;
            sample = (float) std::copysign (decoded, (double) sample);
        }
    }

    /** A short linear fade to exactly 0, so that a voice that plays to the end stops without a click. */
    void fadeTail (Buffer& y, double kitRate)
    {
        static constexpr double fadeSeconds = 0.004;
        const auto fadeLength = std::min ((size_t) (kitRate * fadeSeconds) + 1, y.size());

        for (size_t j = 0; j < fadeLength; ++j)
            y[y.size() - 1 - j] *= (float) j / (float) fadeLength;
    }

} // namespace

//==============================================================================
const std::array<DrumKit, numDrumKits>& builtInDrumKits() noexcept
{
    return kitTable;
}

const DrumKit& builtInDrumKitAt (int index) noexcept
{
    return kitTable[(size_t) std::clamp (index, 0, numDrumKits - 1)];
}

std::vector<float> renderInstrument (int instrument, float tuneFactor, float decayFactor, float brightness, uint32_t seed)
{
    NoiseSource noise (seed);
    const auto a = (double) tuneFactor;
    const auto tau = (double) decayFactor;
    const auto c = brightness;

    // clang-format off
    switch (instrument)
    {
        case kick:      return kickDrum (a, tau, c, noise);
        case snare:     return snareDrum (a, tau, c, noise);
        case rim:       return rimShot (a, noise);
        case clap:      return handClap (a, tau, noise);
        case closedHat: return hiHat (0.14, 0.032, false, a, c, noise);
        case pedalHat:  return hiHat (0.14, 0.02, true, a, c, noise);
        case openHat:   return hiHat (0.9 * tau, 0.32 * tau, false, a, c, noise);
        case lowTom:    return tunedDrum (0.78 * tau, 96.0 * a, 0.6, 0.26 * tau, 0.15f, c, noise);
        case midTom:    return tunedDrum (0.78 * tau, 138.0 * a, 0.6, 0.26 * tau, 0.15f, c, noise);
        case highTom:   return tunedDrum (0.78 * tau, 188.0 * a, 0.6, 0.26 * tau, 0.15f, c, noise);
        case crash:     return crashCymbal (a, tau, c, noise);
        case ride:      return rideCymbal (a, tau, c, noise);
        case cowbell:   return cowbellTone (a, tau);
        case clave:     return claveTone (a);
        case shaker:    return shakerNoise (tau, c, noise);
        case conga:     return tunedDrum (0.45 * tau, 330.0 * a, 0.25, 0.15 * tau, 0.5f, c, noise);
        default:        return {};
    }
    // clang-format on
}

float peakNormalisingGain (const std::vector<float>& samples, float targetPeak) noexcept
{
    float peak = 0.0f;

    for (const auto sample : samples)
        peak = std::max (peak, std::abs (sample));

    return peak > 0.0f && std::isfinite (peak) ? targetPeak / peak : 0.0f;
}

std::vector<float> renderNormalisedInstrument (const DrumKit& kit, int instrument)
{
    // Every instrument draws its own noise, so that no two sound alike.
    static constexpr uint32_t seedSpacing = 7919u;
    static constexpr uint32_t seedOffset = 0x9E3779B9u;

    if (instrument < 0 || instrument >= DrumKit::numInstruments)
        return {};

    const auto index = (size_t) instrument;
    const auto seed = (uint32_t) instrument * seedSpacing + seedOffset;

    auto x = renderInstrument (instrument, kit.tune[index], kit.decay[index], kit.brightness, seed);
    const auto gain = peakNormalisingGain (x, kit.level[index] * drumInstrumentPlacements[index].baseLevel);

    for (auto& sample : x)
        sample *= gain;

    return x;
}

double storedRateOf (const DrumKit& kit) noexcept
{
    return std::isfinite (kit.rate) && kit.rate >= 1.0f ? (double) kit.rate : drumDesignRate;
}

KitSamples renderKit (const DrumKit& kit)
{
    const auto kitRate = storedRateOf (kit);

    KitSamples samples;
    samples.rate = (float) kitRate;

    for (int k = 0; k < DrumKit::numInstruments; ++k)
    {
        auto x = renderNormalisedInstrument (kit, k);
        antiAlias (x, kitRate);
        auto y = resample (x, kitRate);
        quantise (y, kit.bits, kit.muLaw);
        fadeTail (y, kitRate);

        samples.buffers[(size_t) k] = std::move (y);
    }

    return samples;
}

//==============================================================================
RenderedKits& RenderedKits::builtIn()
{
    static RenderedKits store;
    return store;
}

size_t RenderedKits::indexOf (int kit) noexcept
{
    return (size_t) std::clamp (kit, 0, numDrumKits - 1);
}

const KitSamples* RenderedKits::find (int kit) const noexcept
{
    const auto index = indexOf (kit);
    return isRendered[index].load (std::memory_order_acquire) ? &kits[index] : nullptr;
}

const KitSamples& RenderedKits::render (int kit)
{
    const auto index = indexOf (kit);

    std::call_once (renderOnce[index], [this, index]
    {
        kits[index] = renderKit (builtInDrumKitAt ((int) index));
        isRendered[index].store (true, std::memory_order_release);
    });

    return kits[index];
}

void RenderedKits::request (int kit) noexcept
{
    if (find (kit) == nullptr)
        requests.fetch_or (1u << indexOf (kit), std::memory_order_relaxed);
}

uint32_t RenderedKits::takeRequests() noexcept
{
    return requests.exchange (0, std::memory_order_relaxed);
}

//==============================================================================
KitRenderThread::KitRenderThread (RenderedKits& kits) : store (kits), thread ([this] { run(); })
{
}

KitRenderThread::~KitRenderThread()
{
    {
        const std::scoped_lock lock (mutex);
        isStopping = true;
    }

    wake.notify_one();
    thread.join();
}

void KitRenderThread::run()
{
    // The audio thread may not wake anyone, so its requests are looked for
    // this often: a kit asked for at a rhythm change is heard a few
    // milliseconds after its render ends at worst, and an idle instrument
    // costs a wake-up now and then.
    static constexpr auto pollInterval = std::chrono::milliseconds (10);

    std::unique_lock lock (mutex);

    while (! isStopping)
    {
        lock.unlock();

        for (auto wanted = store.takeRequests(); wanted != 0; wanted &= wanted - 1)
        {
            try
            {
                store.render (std::countr_zero (wanted));
            }
            catch (const std::exception&)
            {
                // Out of memory: the kit stays unrendered, and the next hit asks for it again.
            }
        }

        lock.lock();
        wake.wait_for (lock, pollInterval, [this] { return isStopping; });
    }
}

} // namespace QVT
