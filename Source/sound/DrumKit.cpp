#include "sound/DrumKit.h"

#include "sound/Biquad.h"
#include "sound/NoiseSource.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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

    // The envelopes and sines below are the formulas' exp (-t / T) and
    // sin (2 pi f t), but worked out sample after sample as recurrences: a
    // decay as a running product, a sine as a rotating complex number. A
    // library exp or sin on every sample cost most of a kit's render. Each
    // recurrence is set back to the exact value every anchorInterval
    // samples, so that its rounding (a few parts in 10^13 over a run, far
    // below what a float sample holds) never builds up over a long cymbal.
    static constexpr size_t anchorInterval = 1024;

    bool isAnchor (size_t index)
    {
        return index % anchorInterval == 0;
    }

    /** exp (-(t - fromSeconds) / timeConstant) at t = index / design rate,
        for one index after another from the first one on. */
    class Decay
    {
    public:
        explicit Decay (double timeConstantSeconds, double fromSeconds = 0.0, size_t firstIndex = 0) :
            timeConstant (timeConstantSeconds), from (fromSeconds), first (firstIndex),
            ratio (std::exp (-1.0 / (timeConstantSeconds * drumDesignRate))) {}

        double at (size_t index)
        {
            if (isAnchor (index - first))
                value = std::exp (-(timeOf (index) - from) / timeConstant);
            else
                value *= ratio;

            return value;
        }

    private:
        double timeConstant, from;
        size_t first;
        double ratio;
        double value = 1.0;
    };

    /** A unit phasor, cos + i sin of an angle, turned by small steps. */
    struct Phasor
    {
        double c = 1.0, s = 0.0;

        void setAngle (double radians)
        {
            c = std::cos (radians);
            s = std::sin (radians);
        }

        void turn (double cosStep, double sinStep)
        {
            const auto turnedS = s * cosStep + c * sinStep;
            c = c * cosStep - s * sinStep;
            s = turnedS;
        }

        /** Turns by an angle that changes from sample to sample. Its sine
            and cosine come from their series, which for the few hundredths
            of a radian a drum's pitch moves per sample are exact to the last
            bit of a double; a larger step takes the library's. */
        void turnBy (double radians)
        {
            static constexpr double seriesLimit = 0.1;

            if (std::abs (radians) > seriesLimit)
            {
                turn (std::cos (radians), std::sin (radians));
                return;
            }

            // 1/3!, 1/5!, ... and 1/2!, 1/4!, ...: multiplying keeps divisions off the chain.
            static constexpr double s3 = -1.0 / 6.0, s5 = 1.0 / 120.0, s7 = -1.0 / 5040.0, s9 = 1.0 / 362880.0;
            static constexpr double c2 = -0.5, c4 = 1.0 / 24.0, c6 = -1.0 / 720.0, c8 = 1.0 / 40320.0, c10 = -1.0 / 3628800.0;

            const auto x2 = radians * radians;
            const auto sinStep = radians + radians * x2 * (s3 + x2 * (s5 + x2 * (s7 + x2 * s9)));
            const auto cosStep = 1.0 + x2 * (c2 + x2 * (c4 + x2 * (c6 + x2 * (c8 + x2 * c10))));
            turn (cosStep, sinStep);
        }
    };

    /** sin (2 pi frequency t) at t = index / design rate, for one index after another from 0 on. */
    class Sine
    {
    public:
        explicit Sine (double frequencyHz) :
            frequency (frequencyHz),
            cosStep (std::cos (twoPi * frequencyHz / drumDesignRate)),
            sinStep (std::sin (twoPi * frequencyHz / drumDesignRate)) {}

        float at (size_t index)
        {
            if (isAnchor (index))
            {
                const auto cycles = frequency * timeOf (index);
                phasor.setAngle (twoPi * (cycles - std::floor (cycles)));
            }
            else
            {
                phasor.turn (cosStep, sinStep);
            }

            return (float) phasor.s;
        }

    private:
        double frequency, cosStep, sinStep;
        Phasor phasor;
    };

    /** sin (2 pi phase) of a phase in cycles that runs on by a changing
        increment each sample, as a swept drum's pitch does. */
    class SweptSine
    {
    public:
        /** Advances the phase by the increment (cycles) and gives the sine at
            sample index, for one index after another from 0 on. */
        float next (size_t index, double increment)
        {
            phase += increment;

            if (isAnchor (index))
            {
                phasor.setAngle (twoPi * phase);
            }
            else
            {
                phasor.turnBy (twoPi * increment);
            }

            return (float) phasor.s;
        }

    private:
        double phase = 0.0;
        Phasor phasor;
    };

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
            phase = wrap (phase + increment, increment);
            return phase < 0.5 ? 1.0f : -1.0f;
        }

        /** The phase less its whole cycles. Below a cycle a sample it passes 1
            by less than a cycle, so that is one cycle to take off, with no
            call to floor on a sample's chain. */
        static double wrap (double advanced, double increment)
        {
            if (advanced < 1.0)
                return advanced;

            return increment < 1.0 ? advanced - 1.0 : advanced - std::floor (advanced);
        }
    };

    void filter (Buffer& x, Biquad section)
    {
        for (auto& sample : x)
            sample = section.process (sample);
    }

    /** The sections one after another, each sample through all of them in
        one pass: the same arithmetic as a pass for each, with one
        section's work filling the time the next one waits for its last
        sample. */
    template <typename... Sections>
    void filterInSeries (Buffer& x, Sections... sections)
    {
        for (auto& sample : x)
        {
            auto value = sample;
            ((value = sections.process (value)), ...);
            sample = value;
        }
    }

    Biquad lowPassAtDesignRate (double cutoffHz)
    {
        return Biquad::lowPass (cutoffHz, Biquad::butterworthQ, drumDesignRate);
    }

    Biquad highPassAtDesignRate (double cutoffHz)
    {
        return Biquad::highPass (cutoffHz, Biquad::butterworthQ, drumDesignRate);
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

        static constexpr auto numPartials = partialsHz.size();

        // Adding six of +-1 is exact in any order, so counting the high
        // oscillators gives the same sum as adding them up one by one.
        const auto add = [amplitude] (float& sample, int high)
        {
            const auto sum = (float) (2 * high - (int) numPartials);
            sample += sum / (float) numPartials * amplitude;
        };

        std::array<double, numPartials> phase{}, increment{};
        auto belowACycle = true;

        for (size_t p = 0; p < numPartials; ++p)
        {
            increment[p] = SquareOscillator (m * tune * partialsHz[p]).increment;
            belowACycle = belowACycle && increment[p] >= 0.0 && increment[p] < 1.0;
        }

       #if defined(__SSE2__)
        // Two oscillators to a register, stepped by the same double
        // additions as one at a time, so the edges fall on the same samples.
        if (belowACycle)
        {
            static_assert (numPartials == 6);
            const auto one = _mm_set1_pd (1.0), half = _mm_set1_pd (0.5);
            static constexpr std::array<int, 4> highOfMask{0, 1, 1, 2};

            const auto step = [&] (__m128d& phases, __m128d steps)
            {
                const auto advanced = _mm_add_pd (phases, steps);
                phases = _mm_sub_pd (advanced, _mm_and_pd (_mm_cmpge_pd (advanced, one), one));
                return highOfMask[(size_t) _mm_movemask_pd (_mm_cmplt_pd (phases, half))];
            };

            auto low = _mm_setzero_pd(), middle = _mm_setzero_pd(), top = _mm_setzero_pd();
            const auto lowSteps = _mm_loadu_pd (&increment[0]);
            const auto middleSteps = _mm_loadu_pd (&increment[2]);
            const auto topSteps = _mm_loadu_pd (&increment[4]);

            for (auto& sample : x)
                add (sample, step (low, lowSteps) + step (middle, middleSteps) + step (top, topSteps));

            return;
        }
       #endif

        for (auto& sample : x)
        {
            int high = 0;

            for (size_t p = 0; p < numPartials; ++p)
            {
                phase[p] = SquareOscillator::wrap (phase[p] + increment[p], increment[p]);
                high += phase[p] < 0.5 ? 1 : 0;
            }

            add (sample, high);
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
        Decay decay (timeConstant);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            const auto attack = t < attackSeconds ? (float) (t / attackSeconds) : 1.0f;
            x[i] *= attack * (float) decay.at (i);
        }
    }

    //==============================================================================
    // The instruments. a: tune, tau: decay multiplier, c: brightness

    Buffer kickDrum (double a, double tau, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (0.55 * tau));
        SweptSine oscillator;
        Decay sweep (0.03), bodyDecay (0.2 * tau), clickDecay (0.0018);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto frequencyHz = a * (48.0 + 120.0 * sweep.at (i));
            const auto body = oscillator.next (i, frequencyHz / drumDesignRate) * (float) bodyDecay.at (i);
            const auto click = 0.35f * c * noise.next() * (float) clickDecay.at (i);
            x[i] = std::tanh (1.6f * (body + click));
        }

        return x;
    }

    Buffer snareDrum (double a, double tau, float c, NoiseSource& noise)
    {
        auto x = noiseBuffer (samplesFor (0.4 * tau), noise);
        filterInSeries (x, highPassAtDesignRate (1300.0), lowPassAtDesignRate (6500.0 * c));

        Sine low (182.0 * a), high (331.0 * a);
        Decay wires (0.11 * tau), shellDecay (0.05);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto shell = 0.55f * low.at (i) + 0.35f * high.at (i);
            x[i] = 1.3f * x[i] * (float) wires.at (i) + (float) shellDecay.at (i) * shell;
        }

        return x;
    }

    Buffer rimShot (double a, NoiseSource& noise)
    {
        static constexpr int lengthSamples = 3360;
        Buffer x ((size_t) lengthSamples);

        Sine bodyTone (470.0 * a), ringTone (1690.0 * a);
        Decay bodyDecay (0.012), ringDecay (0.008), stickDecay (0.001);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto body = 0.5f * bodyTone.at (i) * (float) bodyDecay.at (i);
            const auto ring = 0.7f * ringTone.at (i) * (float) ringDecay.at (i);
            const auto stick = 0.3f * noise.next() * (float) stickDecay.at (i);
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

        // Each decay starts on the first sample at or after its start.
        const auto firstSampleFrom = [] (double seconds)
        {
            size_t i = 0;
            while (timeOf (i) < seconds)
                ++i;
            return i;
        };

        std::array<Decay, burstSeconds.size()> bursts{Decay (burstTimeConstant, burstSeconds[0], firstSampleFrom (burstSeconds[0])),
                                                      Decay (burstTimeConstant, burstSeconds[1], firstSampleFrom (burstSeconds[1])),
                                                      Decay (burstTimeConstant, burstSeconds[2], firstSampleFrom (burstSeconds[2]))};
        Decay room (0.1 * tau, roomStartSeconds, firstSampleFrom (roomStartSeconds));

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = timeOf (i);
            float envelope = 0.0f;

            for (size_t b = 0; b < bursts.size(); ++b)
                if (burstSeconds[b] <= t)
                    envelope += (float) bursts[b].at (i);

            if (t >= roomStartSeconds)
                envelope += 0.7f * (float) room.at (i);

            x[i] *= 2.5f * envelope;
        }

        return x;
    }

    Buffer hiHat (double lengthSeconds, double timeConstant, bool isPedal, double a, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (lengthSeconds));
        addMetal (x, 1.6, a, 1.0f);
        addNoise (x, 0.45f, c, noise);

        if (isPedal)
            filterInSeries (x, highPassAtDesignRate (6500.0), highPassAtDesignRate (6500.0), lowPassAtDesignRate (7000.0));
        else
            filterInSeries (x, highPassAtDesignRate (6500.0), highPassAtDesignRate (6500.0));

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
        SweptSine oscillator;
        Decay settling (0.04), bodyDecay (timeConstant), clickDecay (0.004);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto increment = frequencyHz * (1.0 + sweep * settling.at (i)) / drumDesignRate;
            const auto body = oscillator.next (i, increment) * (float) bodyDecay.at (i);
            x[i] = body + (float) clickDecay.at (i) * clickLevel * c * click[i];
        }

        return x;
    }

    Buffer crashCymbal (double a, double tau, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (1.9 * tau));
        addMetal (x, 1.25, a, 0.8f);
        addNoise (x, 0.9f, c, noise);
        filterInSeries (x, highPassAtDesignRate (3800.0), lowPassAtDesignRate (13000.0));
        shape (x, 0.001, 0.75 * tau);
        return x;
    }

    Buffer rideCymbal (double a, double tau, float c, NoiseSource& noise)
    {
        Buffer x ((size_t) samplesFor (1.5 * tau));
        addMetal (x, 1.9, a, 1.0f);
        addNoise (x, 0.15f, c, noise);
        filter (x, highPassAtDesignRate (3000.0));

        // The bell of the ride.
        Sine bell (3150.0 * a);
        Decay bellDecay (0.25);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] += 0.35f * bell.at (i) * (float) bellDecay.at (i);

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

        Decay ring (0.15 * tau), strike (0.012);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= 0.4f * (float) ring.at (i) + 0.6f * (float) strike.at (i);

        return x;
    }

    Buffer claveTone (double a)
    {
        static constexpr int lengthSamples = 5759;
        Buffer x ((size_t) lengthSamples);

        Sine tone (2480.0 * a);
        Decay decay (0.03);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = tone.at (i) * (float) decay.at (i);

        return x;
    }

    Buffer shakerNoise (double tau, float c, NoiseSource& noise)
    {
        auto x = noiseBuffer (samplesFor (0.16 * tau), noise);

        for (auto& sample : x)
            sample *= c;

        filterInSeries (x, highPassAtDesignRate (4800.0), lowPassAtDesignRate (11000.0));
        shape (x, 0.008, 0.045 * tau);
        return x;
    }

    //==============================================================================
    // From the design rate to the kit's grain

    /** Two low-pass sections just under the kit's Nyquist frequency, so that
        bringing the rate down folds back as little as it can. */
    Biquad antiAliasSection (double kitRate)
    {
        static constexpr double cutoffFraction = 0.45;
        const auto cutoffHz = std::clamp (cutoffFraction * kitRate, 10.0, cutoffFraction * drumDesignRate);
        return Biquad::lowPass (cutoffHz, Biquad::butterworthQ, drumDesignRate);
    }

   #if !defined(__SSE2__)
    void antiAlias (Buffer& x, double kitRate)
    {
        auto first = antiAliasSection (kitRate);
        auto second = first;

        for (auto& sample : x)
            sample = second.process (first.process (sample));
    }
   #endif

    /** antiAlias on several buffers at once, each scaled by its gain first. Each sample of a filter waits
        for the one before, so one buffer at a time leaves the processor
        mostly waiting; four instruments share a kit's filter, and side by
        side in the lanes of a register each one goes through exactly the
        float steps of Biquad::process, so every buffer comes out as it
        would alone. */
    void antiAliasTogether (std::array<Buffer, 4>& xs, const std::array<float, 4>& gains, double kitRate)
    {
       #if defined(__SSE2__)
        const auto design = antiAliasSection (kitRate);
        const auto b0 = _mm_set1_ps (design.b0), b1 = _mm_set1_ps (design.b1), b2 = _mm_set1_ps (design.b2);
        const auto a1 = _mm_set1_ps (design.a1), a2 = _mm_set1_ps (design.a2);
        auto z1First = _mm_setzero_ps(), z2First = _mm_setzero_ps();
        auto z1Second = _mm_setzero_ps(), z2Second = _mm_setzero_ps();

        const auto section = [&] (__m128 x, __m128& z1, __m128& z2)
        {
            const auto y = _mm_add_ps (_mm_mul_ps (b0, x), z1);
            z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), z2);
            z2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
            return y;
        };

        // Each lane reads and writes its buffer until the buffer ends, then
        // a scratch value, so that the others run on without a test on
        // every sample; the longest buffer finishes alone, one lane's state
        // carried over into a plain section.
        float scratch = 0.0f;
        // A lane's place is its start plus done x step.
        std::array<float*, 4> at{xs[0].data(), xs[1].data(), xs[2].data(), xs[3].data()};
        std::array<size_t, 4> step{1, 1, 1, 1};
        std::array<size_t, 4> byLength{0, 1, 2, 3};
        std::sort (byLength.begin(), byLength.end(), [&xs] (size_t a, size_t b) { return xs[a].size() < xs[b].size(); });

        alignas (16) std::array<float, 4> lanes{};
        const auto scales = _mm_setr_ps (gains[0], gains[1], gains[2], gains[3]);
        size_t done = 0;

        for (size_t rank = 0; rank + 1 < byLength.size(); ++rank)
        {
            // In locals, so that they stay in registers through the loop.
            auto* at0 = at[0] + done * step[0];
            auto* at1 = at[1] + done * step[1];
            auto* at2 = at[2] + done * step[2];
            auto* at3 = at[3] + done * step[3];
            const auto step0 = step[0], step1 = step[1], step2 = step[2], step3 = step[3];

            for (const auto end = xs[byLength[rank]].size(); done < end; ++done)
            {
                const auto x = _mm_mul_ps (_mm_setr_ps (*at0, *at1, *at2, *at3), scales);
                const auto y = section (section (x, z1First, z2First), z1Second, z2Second);
                _mm_store_ps (lanes.data(), y);
                *at0 = lanes[0];
                *at1 = lanes[1];
                *at2 = lanes[2];
                *at3 = lanes[3];
                at0 += step0;
                at1 += step1;
                at2 += step2;
                at3 += step3;
            }

            at[byLength[rank]] = &scratch;
            step[byLength[rank]] = 0;
        }

        const auto last = byLength.back();
        alignas (16) std::array<float, 4> z1a{}, z2a{}, z1b{}, z2b{};
        _mm_store_ps (z1a.data(), z1First);
        _mm_store_ps (z2a.data(), z2First);
        _mm_store_ps (z1b.data(), z1Second);
        _mm_store_ps (z2b.data(), z2Second);

        auto first = design, second = design;
        first.z1 = z1a[last];
        first.z2 = z2a[last];
        second.z1 = z1b[last];
        second.z2 = z2b[last];

        for (auto& x = xs[last]; done < x.size(); ++done)
            x[done] = second.process (first.process (x[done] * gains[last]));
       #else
        for (size_t b = 0; b < xs.size(); ++b)
        {
            for (auto& sample : xs[b])
                sample *= gains[b];

            antiAlias (xs[b], kitRate);
        }
       #endif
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

    /** std::round of a float (halves away from zero), without the library
        call: a float below 2^22 plus a half is exact in double, and
        truncating that is the floor of it. */
    float roundedHalfAway (float value)
    {
        static constexpr double exactBelow = 4194304.0;
        const auto magnitude = std::abs ((double) value);

        if (!(magnitude < exactBelow))
            return std::round (value);

        return std::copysign ((float) (int64_t) (magnitude + 0.5), value);
    }

    /** The mu = 255 curve at a kit's bit depth: a sample's code is
        round (log (1 + mu |x|) / log (1 + mu) x steps), and the code's level
        (256^(code / steps) - 1) / mu. Both are worked out per code rather
        than per sample: each level once, and a sample's code by where it
        lies among the magnitudes at which the codes begin, found once by
        halving on the formula itself. A magnitude within a hair of such a
        border, or past them all, takes the formula as it stands, so every
        sample gets the code the formula gives it. */
    class MuLaw
    {
    public:
        explicit MuLaw (float kitSteps) : steps ((double) kitSteps), logBase (std::log (1.0 + mu))
        {
            // The borders of a fine grain would cost more to find than they save.
            static constexpr double mostStepsWithBorders = 1023.0;

            if (steps <= mostStepsWithBorders)
                findBorders();
        }

        float quantised (float sample)
        {
            const auto magnitude = std::abs (sample);
            const auto code = codeOfMagnitude (magnitude);
            return (float) std::copysign (levelOf (code), (double) sample);
        }

    private:
        static constexpr double mu = 255.0;
        static constexpr float bordersUpTo = 2.0f;
        static constexpr float bucketsPerUnit = 2048.0f; // a power of two: magnitude x it is exact
        static constexpr float hair = 1.0e-6f;            // some ten float steps

        double codeByFormula (double magnitude) const
        {
            return std::round (std::log (1.0 + mu * magnitude) / logBase * steps);
        }

        void findBorders()
        {
            const auto highest = codeByFormula ((double) bordersUpTo);

            for (double code = 1.0; code <= highest; ++code)
            {
                // The smallest non-negative float whose code is this one or above.
                auto low = std::bit_cast<uint32_t> (0.0f), high = std::bit_cast<uint32_t> (bordersUpTo);

                while (low < high)
                {
                    const auto middle = low + (high - low) / 2;

                    if (codeByFormula ((double) std::bit_cast<float> (middle)) >= code)
                        high = middle;
                    else
                        low = middle + 1;
                }

                borders.push_back (std::bit_cast<float> (low));
            }

            firstCodeOfBucket.resize ((size_t) (bordersUpTo * bucketsPerUnit));

            for (size_t b = 0; b < firstCodeOfBucket.size(); ++b)
                firstCodeOfBucket[b] = (uint16_t) (std::upper_bound (borders.begin(), borders.end(), (float) b / bucketsPerUnit) - borders.begin());
        }

        double codeOfMagnitude (float magnitude) const
        {
            if (borders.empty() || !(magnitude < bordersUpTo))
                return codeByFormula ((double) magnitude);

            // The code is how many borders lie at or below the magnitude.
            auto code = (size_t) firstCodeOfBucket[(size_t) (magnitude * bucketsPerUnit)];

            while (code < borders.size() && magnitude >= borders[code])
                ++code;

            const auto nearBelow = code > 0 && magnitude - borders[code - 1] <= hair * borders[code - 1];
            const auto nearAbove = code < borders.size() && borders[code] - magnitude <= hair * borders[code];

            return nearBelow || nearAbove ? codeByFormula ((double) magnitude) : (double) code;
        }

        double levelOf (double code)
        {
            const auto decoded = [this] (double c) { return (std::pow (1.0 + mu, c / steps) - 1.0) / mu; };

            if (!(code >= 0.0 && code < (double) levels.size()))
                return decoded (code);

            auto& level = levels[(size_t) code];

            if (level < 0.0)
                level = decoded (code);

            return level;
        }

        double steps, logBase;
        std::vector<float> borders;             // borders[k]: the smallest magnitude of code k + 1 or above
        std::vector<uint16_t> firstCodeOfBucket; // the code at the bottom of each bucket of magnitudes
        std::vector<double> levels = std::vector<double> ((size_t) (2.0 * steps + 2.0), -1.0); // -1: not decoded yet
    };

    float stepsOf (int32_t bits)
    {
        return (float) ((1 << (std::clamp (bits, 2, 16) - 1)) - 1);
    }

    void quantiseLinearly (Buffer& y, int32_t bits)
    {
        const auto steps = stepsOf (bits);

        for (auto& sample : y)
            sample = roundedHalfAway (steps * sample) / steps;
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
    size_t i = 0;

   #if defined(__SSE2__)
    // Four running peaks side by side. A lane keeps its peak when the
    // magnitude is NaN, as std::max (peak, magnitude) does, so the largest
    // magnitude comes out the same whichever lane held it.
    const auto magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto peaks = _mm_setzero_ps();

    for (; i + 4 <= samples.size(); i += 4)
        peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples.data() + i), magnitudeBits), peaks);

    alignas (16) std::array<float, 4> lanes{};
    _mm_store_ps (lanes.data(), peaks);

    for (const auto lane : lanes)
        peak = std::max (peak, lane);
   #endif

    for (; i < samples.size(); ++i)
        peak = std::max (peak, std::abs (samples[i]));

    return peak > 0.0f && std::isfinite (peak) ? targetPeak / peak : 0.0f;
}

namespace
{
    struct UnscaledInstrument
    {
        std::vector<float> samples;
        float gain = 0.0f; // that brings its peak to the kit's level for it
    };

    UnscaledInstrument renderUnscaledInstrument (const DrumKit& kit, int instrument)
    {
        // Every instrument draws its own noise, so that no two sound alike.
        static constexpr uint32_t seedSpacing = 7919u;
        static constexpr uint32_t seedOffset = 0x9E3779B9u;

        if (instrument < 0 || instrument >= DrumKit::numInstruments)
            return {};

        const auto index = (size_t) instrument;
        const auto seed = (uint32_t) instrument * seedSpacing + seedOffset;

        UnscaledInstrument rendered;
        rendered.samples = renderInstrument (instrument, kit.tune[index], kit.decay[index], kit.brightness, seed);
        rendered.gain = peakNormalisingGain (rendered.samples, kit.level[index] * drumInstrumentPlacements[index].baseLevel);
        return rendered;
    }
}

std::vector<float> renderNormalisedInstrument (const DrumKit& kit, int instrument)
{
    auto [x, gain] = renderUnscaledInstrument (kit, instrument);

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

    // Four at a time through the anti-alias filter, grouped by the lengths
    // of their formulas so that no lane runs long on silence.
    using enum DrumKit::Instrument;
    static constexpr std::array<std::array<int, 4>, DrumKit::numInstruments / 4> groups {{
        { crash, ride, openHat, lowTom },
        { midTom, highTom, kick, cowbell },
        { conga, snare, clap, shaker },
        { closedHat, pedalHat, clave, rim },
    }};

    std::optional<MuLaw> muLaw;
    if (kit.muLaw)
        muLaw.emplace (stepsOf (kit.bits));

    for (const auto& group : groups)
    {
        std::array<Buffer, 4> xs;
        std::array<float, 4> gains{};

        for (size_t b = 0; b < group.size(); ++b)
        {
            auto rendered = renderUnscaledInstrument (kit, group[b]);
            xs[b] = std::move (rendered.samples);
            gains[b] = rendered.gain;
        }

        antiAliasTogether (xs, gains, kitRate);

        for (size_t b = 0; b < group.size(); ++b)
        {
            auto y = resample (xs[b], kitRate);
            xs[b] = {};
            if (muLaw)
            {
                for (auto& sample : y)
                    sample = muLaw->quantised (sample);
            }
            else
            {
                quantiseLinearly (y, kit.bits);
            }

            fadeTail (y, kitRate);
            samples.buffers[(size_t) group[b]] = std::move (y);
        }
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

void RenderedKits::withdraw (int kit) noexcept
{
    requests.fetch_and (~(1u << indexOf (kit)), std::memory_order_relaxed);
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
    // costs a wake-up now and then. The first look comes one interval
    // after the start, so that whoever starts the thread can take back a
    // request it makes meanwhile (a new processor's engine asks for its
    // default rhythm's kit) before it is served.
    static constexpr auto pollInterval = std::chrono::milliseconds (10);

    std::unique_lock lock (mutex);

    while (! wake.wait_for (lock, pollInterval, [this] { return isStopping; }))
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
    }
}

} // namespace QVT
