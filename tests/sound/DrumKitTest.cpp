/*
 * Tests drum synthesis from the single instrument to the finished kit, and the store that hands
 * kits to other threads. An instrument is rendered at drumDesignRate, scaled to its level,
 * low-passed, resampled to the kit's rate, quantised and faded. The tests check this by
 * measurement (peak, length, pitch, quantiser grid) and against plain reference versions written
 * here. Buffer tests share the kits cached by renderedKits(), while the RenderedKits tests build
 * their own stores, because their results depend on what has been asked for so far.
 */
#include "sound/DrumKit.h"

#include "sound/Biquad.h"
#include "sound/NoiseSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cmath>
#include <set>
#include <string>
#include <thread>

namespace QVT
{
namespace
{
    using enum DrumKit::Instrument;

    // Indexes into the built-in kit table, in its order. The Grain rows further down give the same
    // indexes as bare numbers, so reordering the kits affects both.
    static constexpr int tinBox = 0, pocket = 1, discoGlass = 2, rubber = 3, toy = 4, studioLo = 5;

    // Rendering all six kits takes a moment: every test reads the same ones.
    const std::array<KitSamples, numDrumKits>& renderedKits()
    {
        // A function-local static is initialised on the first call and kept for the rest of the
        // run, so whichever test comes first pays for the rendering.
        static const auto kits = []
        {
            std::array<KitSamples, numDrumKits> rendered;

            for (int k = 0; k < numDrumKits; ++k)
                rendered[(size_t) k] = renderKit (builtInDrumKitAt (k));

            return rendered;
        }();

        return kits;
    }

    const std::vector<float>& bufferOf (int kit, int instrument)
    {
        return renderedKits()[(size_t) kit].buffers[(size_t) instrument];
    }

    std::string describe (int kit, int instrument)
    {
        return std::string (builtInDrumKitAt (kit).name) + ", instrument " + std::to_string (instrument);
    }

    // An empty buffer gives 0. A NaN is passed over, because std::max keeps the old peak when the
    // comparison is false; the finiteness of a buffer therefore needs a check of its own.
    float peakOf (const std::vector<float>& samples)
    {
        float peak = 0.0f;

        for (const auto sample : samples)
            peak = std::max (peak, std::abs (sample));

        return peak;
    }

    // The peak an instrument should reach: the kit's own level entry times the base level that the
    // instrument has in every kit.
    float targetPeak (int kit, int instrument)
    {
        return builtInDrumKitAt (kit).level[(size_t) instrument] * drumInstrumentPlacements[(size_t) instrument].baseLevel;
    }

    /** Frequency from the zero crossings between two times, each crossing
        placed by linear interpolation. */
    double frequencyByZeroCrossings (const std::vector<float>& x, double rate, double fromSeconds, double toSeconds)
    {
        // The window is cut to the buffer, and last stops one short of the end because the loop
        // reads x[i + 1]. The buffer must not be empty, or size() - 1 would wrap around.
        const auto first = (size_t) (fromSeconds * rate);
        const auto last = std::min ((size_t) (toSeconds * rate), x.size() - 1);
        double firstCrossing = -1.0, lastCrossing = -1.0;
        int crossings = 0;

        for (size_t i = first; i < last; ++i)
        {
            // Zero counts as positive, so a sample of exactly 0 between a positive and a negative
            // one yields one crossing, not two.
            if ((x[i] < 0.0f) == (x[i + 1] < 0.0f))
                continue;

            // Straight line between the two samples: 0.3 followed by -0.1 crosses at 0.3 / 0.4, so
            // 0.75 of a sample after i. The divisor cannot be zero, since exactly one of the two
            // is below zero.
            const auto at = (double) i + (double) x[i] / (double) (x[i] - x[i + 1]);

            if (crossings == 0)
                firstCrossing = at;

            lastCrossing = at;
            ++crossings;
        }

        // Three crossings make one full cycle. With fewer there is no pitch to measure, and the 0
        // returned fails the callers' comparisons.
        if (crossings < 3)
            return 0.0;

        // Neighbouring crossings are half a cycle apart, so n of them span (n - 1) / 2 cycles.
        // Five crossings over 0.05 seconds are 2 cycles, which gives 40 Hz.
        return (crossings - 1) / 2.0 / ((lastCrossing - firstCrossing) / rate);
    }

    //==============================================================================
    TEST (DrumKitBuffers, EveryBufferIsFiniteInRangeAndEndsInExactSilence)
    {
        for (int kit = 0; kit < numDrumKits; ++kit)
        {
            for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
            {
                SCOPED_TRACE (describe (kit, instrument));
                const auto& buffer = bufferOf (kit, instrument);

                ASSERT_FALSE (buffer.empty());
                // Checked apart from the peak, because peakOf() skips NaN and would report a
                // normal value for a damaged buffer.
                EXPECT_TRUE (std::all_of (buffer.begin(), buffer.end(), [] (float s)
                                          { return std::isfinite (s); }));
                EXPECT_LE (peakOf (buffer), 1.05f) << "a hit louder than full scale clips the bus";
                EXPECT_EQ (buffer.back(), 0.0f) << "a voice running off its buffer would click";
            }
        }
    }

    TEST (DrumKitBuffers, LengthsFollowTheFormulasAtTheKitRate)
    {
        // Seconds at 1 x the kit's decay entry, or a fixed number of design-rate samples.
        struct Length
        {
            // A fixedSamples above 0 takes precedence and seconds is then ignored. Otherwise
            // seconds is the length, multiplied by the decay entry only where followsDecay is set.
            double seconds;
            bool followsDecay;
            int fixedSamples;
        };

        // clang-format off
        static constexpr std::array<Length, DrumKit::numInstruments> lengths {{
            { 0.55, true, 0 },  { 0.4, true, 0 },   { 0.0, false, 3360 }, { 0.35, true, 0 },
            { 0.14, false, 0 }, { 0.14, false, 0 }, { 0.9, true, 0 },     { 0.78, true, 0 },
            { 0.78, true, 0 },  { 0.78, true, 0 },  { 1.9, true, 0 },     { 1.5, true, 0 },
            { 0.45, true, 0 },  { 0.0, false, 5759 }, { 0.16, true, 0 },  { 0.45, true, 0 },
        }};
        // clang-format on

        for (int kit = 0; kit < numDrumKits; ++kit)
        {
            const auto& definition = builtInDrumKitAt (kit);

            for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
            {
                SCOPED_TRACE (describe (kit, instrument));
                const auto& length = lengths[(size_t) instrument];
                const auto decay = length.followsDecay ? (double) definition.decay[(size_t) instrument] : 1.0;
                // Cut to whole samples twice, as rendering does: once at the design rate and again
                // after scaling to the kit's rate. The fixed 3360 samples would become 1680 in a
                // kit running at half the design rate.
                const auto designSamples = length.fixedSamples > 0 ? (double) length.fixedSamples
                                                                   : std::trunc (length.seconds * decay * drumDesignRate);
                const auto expected = std::floor (designSamples * (double) definition.rate / drumDesignRate);

                // One sample either way: the decay entries are single precision.
                EXPECT_NEAR ((double) bufferOf (kit, instrument).size(), expected, 1.0);
            }
        }
    }

    TEST (DrumKitBuffers, NormalisationBringsEveryInstrumentToItsLevel)
    {
        for (int kit = 0; kit < numDrumKits; ++kit)
        {
            for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
            {
                SCOPED_TRACE (describe (kit, instrument));
                const auto target = targetPeak (kit, instrument);
                // Measures the stage before filtering and quantising, where the level is hit
                // almost exactly; hence a relative tolerance of a millionth here against several
                // percent for the stored buffers.
                EXPECT_NEAR (peakOf (renderNormalisedInstrument (builtInDrumKitAt (kit), instrument)), target, target * 1.0e-6f);
            }
        }

        // Dividing the target by a peak of zero would give infinity, and infinity times a silent
        // sample is NaN. A gain of 0 keeps silence silent, and an empty buffer follows the same
        // rule.
        EXPECT_EQ (peakNormalisingGain (std::vector<float> (64, 0.0f), 0.5f), 0.0f) << "silence must not become NaN";
        EXPECT_EQ (peakNormalisingGain ({}, 0.5f), 0.0f);
    }

    struct PeakCase
    {
        const char* name;
        std::vector<float> samples;
        float expectedGain; // for a target peak of 1
    };

    // GoogleTest finds this overload by argument lookup and prints the case name in place of the
    // raw bytes of the struct.
    void PrintTo (const PeakCase& c, std::ostream* os) { *os << c.name; }

    class PeakGain : public ::testing::TestWithParam<PeakCase>
    {
    };

    TEST_P (PeakGain, TheLargestMagnitudeSetsTheGainWhereverItLies)
    {
        const auto& row = GetParam();
        EXPECT_EQ (peakNormalisingGain (row.samples, 1.0f), row.expectedGain);
    }

    // The lengths exercise a search that takes samples four at a time: 3 is a remainder alone, 7
    // is one group with the peak in the remainder, and 9 is two groups with the peak in the
    // second. The NaN comes first, where it would spoil a maximum seeded from the first sample. An
    // infinite peak gives 1 / infinity, so a gain of 0.
    INSTANTIATE_TEST_SUITE_P (Buffers, PeakGain, ::testing::Values (
        PeakCase { "fewer than four samples", { 0.1f, -0.5f, 0.2f }, 1.0f / 0.5f },
        PeakCase { "in the samples after the last four", { 0.1f, 0.2f, 0.1f, 0.2f, 0.3f, 0.1f, -0.9f }, 1.0f / 0.9f },
        PeakCase { "negative, among the fours", { 0.1f, 0.3f, 0.2f, 0.3f, 0.1f, -0.8f, 0.2f, 0.3f, 0.1f }, 1.0f / 0.8f },
        PeakCase { "a NaN passed over", { std::nanf (""), 0.25f, 0.1f, 0.1f, 0.1f }, 1.0f / 0.25f },
        PeakCase { "an infinite peak", { 0.1f, 0.2f, -INFINITY, 0.1f, 0.5f }, 0.0f }));

    TEST (DrumKitBuffers, LowDrumsKeepTheirLevelThroughTheKitsBand)
    {
        // Kick and toms live far below every kit's band, so after filtering,
        // resampling and quantising they still peak at their level.
        for (int kit = 0; kit < numDrumKits; ++kit)
        {
            for (const auto instrument : {kick, lowTom, midTom, highTom})
            {
                SCOPED_TRACE (describe (kit, instrument));
                // Both bounds are relative to the target level. They have to leave room for coarse
                // steps: at 6 bits there are 31 steps to full scale, so rounding alone can move a
                // peak by up to 1/62, about 0.016.
                const auto ratio = peakOf (bufferOf (kit, instrument)) / targetPeak (kit, instrument);
                EXPECT_GT (ratio, 0.95f);
                EXPECT_LT (ratio, 1.02f);
            }
        }
    }

    TEST (DrumKitBuffers, StoredTomsKeepTheirPitchAtTheKitRate)
    {
        static constexpr double lowTomHz = 96.0;

        for (int kit = 0; kit < numDrumKits; ++kit)
        {
            SCOPED_TRACE (builtInDrumKitAt (kit).name);
            const auto expected = lowTomHz * (double) builtInDrumKitAt (kit).tune[lowTom];
            // By 0.3 seconds the pitch sweep is over: with the sweep of 0.6 and time constant of
            // 0.04 used in tunedDrumByFormula(), what is left is 0.6 * exp(-7.5), about 0.03
            // percent of the pitch. A buffer resampled with the wrong ratio would miss the 1.5
            // percent tolerance.
            const auto measured = frequencyByZeroCrossings (bufferOf (kit, lowTom), (double) renderedKits()[(size_t) kit].rate, 0.3, 0.6);
            EXPECT_NEAR (measured, expected, expected * 0.015);
        }
    }

    //==============================================================================
    struct Grain
    {
        int kit;
        int bits;
        bool muLaw;
    };

    class DrumKitGrain : public ::testing::TestWithParam<Grain>
    {
    };

    TEST_P (DrumKitGrain, SamplesSitOnTheKitsQuantiserSteps)
    {
        const auto& row = GetParam();
        // Steps on one side of zero for a signed sample: 8 bits give 127, 12 bits give 2047.
        const auto steps = (double) ((1 << (row.bits - 1)) - 1);
        const auto rate = (double) renderedKits()[(size_t) row.kit].rate;
        // Must cover at least the fade that is applied after quantising. At a rate of 10000 that
        // is 40 + 1 = 41 samples.
        const auto tailSamples = (size_t) std::ceil (rate * 0.004) + 1; // faded, so off the grid

        // Turns a stored sample back into its quantiser code, which should be a whole number. The
        // mu-law branch applies the compression curve again, so full scale maps to log(256) /
        // log(256) * 127 = 127 in the 8-bit kit. The sign is put back last because the curve is
        // defined for magnitudes.
        const auto codeOf = [&] (float sample)
        {
            const auto magnitude = std::abs ((double) sample);
            const auto code = row.muLaw ? std::log1p (255.0 * magnitude) / std::log (256.0) * steps : magnitude * steps;
            return std::copysign (code, (double) sample);
        };

        for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
        {
            SCOPED_TRACE (describe (row.kit, instrument));
            const auto& buffer = bufferOf (row.kit, instrument);
            std::set<long> codes;

            // Adding on the left avoids the unsigned wrap that size() - tailSamples would give for
            // a buffer shorter than the tail.
            for (size_t i = 0; i + tailSamples < buffer.size(); ++i)
            {
                const auto code = codeOf (buffer[i]);
                ASSERT_NEAR (code, std::round (code), 1.0e-3) << "sample " << i << " is between the steps";
                codes.insert (std::lround (code));
            }

            // The grid check alone would also accept a buffer that used just every second step,
            // since those values are whole codes too. The set is sorted, so one pass over
            // neighbours finds two codes that differ by 1.
            if (instrument == kick)
            {
                // Neighbouring codes in use: the steps are no coarser than the bit depth.
                const auto hasNeighbours = std::adjacent_find (codes.begin(), codes.end(),
                                                               [] (long a, long b)
                                                               { return b == a + 1; }) != codes.end();
                EXPECT_TRUE (hasNeighbours);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (BuiltInKits, DrumKitGrain,
                              ::testing::Values (Grain{0, 8, false},
                                                 Grain{1, 8, true},
                                                 Grain{2, 12, false},
                                                 Grain{3, 10, false},
                                                 Grain{4, 6, false},
                                                 Grain{5, 12, false}));

    //==============================================================================
    struct Pitch
    {
        int instrument;
        float tune;
        double fromSeconds, toSeconds; // after the pitch sweep has settled
        double expectedHz;
    };

    class DrumInstrumentPitch : public ::testing::TestWithParam<Pitch>
    {
    };

    TEST_P (DrumInstrumentPitch, TunedInstrumentsSoundAtTheirPitchTimesTheTuneEntry)
    {
        const auto& row = GetParam();
        SCOPED_TRACE ("instrument " + std::to_string (row.instrument) + ", tune " + std::to_string (row.tune));

        // Decay and brightness stay at 1 and the seed is fixed, so the rows vary in instrument and
        // tune alone. The render is at the design rate, before any kit's filter or resampling.
        const auto x = renderInstrument (row.instrument, row.tune, 1.0f, 1.0f, 99u);
        const auto measured = frequencyByZeroCrossings (x, drumDesignRate, row.fromSeconds, row.toSeconds);

        EXPECT_NEAR (measured, row.expectedHz, row.expectedHz * 0.01);
    }

    // Expected values are base pitch times tune: 48 * 0.85 = 40.8 for the kick and 2480 * 1.2 =
    // 2976 for the clave. The clave has no sweep, so its window can start at 0; the other windows
    // start late and end before the buffer does.
    INSTANTIATE_TEST_SUITE_P (SettledPitches, DrumInstrumentPitch,
                              ::testing::Values (Pitch{kick, 1.0f, 0.2, 0.5, 48.0},
                                                 Pitch{kick, 0.85f, 0.2, 0.5, 40.8},
                                                 Pitch{lowTom, 1.0f, 0.3, 0.75, 96.0},
                                                 Pitch{midTom, 1.2f, 0.3, 0.75, 165.6},
                                                 Pitch{highTom, 1.0f, 0.3, 0.75, 188.0},
                                                 Pitch{conga, 1.0f, 0.2, 0.44, 330.0},
                                                 Pitch{clave, 1.0f, 0.0, 0.11, 2480.0},
                                                 Pitch{clave, 1.2f, 0.0, 0.11, 2976.0}));

    //==============================================================================
    // The instruments as their formulas read, one library exp and sin a
    // sample, for the renders worked out by recurrences to be held against.

    double secondsAt (size_t i)
    {
        return (double) i / drumDesignRate;
    }

    /** A tom or a conga: a sine whose pitch falls into place, and a click of band-passed noise. */
    std::vector<float> tunedDrumByFormula (double seconds, double hz, double sweep, double timeConstant, float clickLevel,
                                           float brightness, uint32_t seed)
    {
        // The reference must draw one noise value per sample from the same seed and pass it
        // through the same filter, or its click would differ from the rendered one.
        NoiseSource noise (seed);
        auto band = Biquad::bandPass (2200.0, 1.0, drumDesignRate);
        std::vector<float> x ((size_t) (seconds * drumDesignRate));
        double phase = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = secondsAt (i);
            const auto click = band.process (noise.next());
            // The pitch changes from sample to sample, so phase is summed up and not computed as
            // hz * t. It advances before the sine is taken, which means sample 0 already sits one
            // step into the cycle; swapping the two would shift the whole wave by a sample.
            phase += hz * (1.0 + sweep * std::exp (-t / 0.04)) / drumDesignRate;
            const auto body = (float) std::sin (6.283185307179586 * phase) * (float) std::exp (-t / timeConstant);
            x[i] = body + (float) std::exp (-t / 0.004) * clickLevel * brightness * click;
        }

        return x;
    }

    std::vector<float> claveByFormula (double hz)
    {
        std::vector<float> x (5759);

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto t = secondsAt (i);
            const auto cycles = hz * t;
            // Constant pitch allows the phase to be computed directly from time. Whole cycles are
            // taken off first so that the sine's argument stays within one turn, and the wave
            // starts at exactly 0.
            x[i] = (float) std::sin (6.283185307179586 * (cycles - std::floor (cycles))) * (float) std::exp (-t / 0.03);
        }

        return x;
    }

    struct FormulaCase
    {
        const char* name;
        int instrument;
        float tune, decay, brightness;
        // A function and not a finished vector, so the reference wave is computed when its test
        // runs and not when the cases are registered.
        std::function<std::vector<float>()> byFormula;
    };

    void PrintTo (const FormulaCase& c, std::ostream* os) { *os << c.name; }

    class DrumFormulas : public ::testing::TestWithParam<FormulaCase>
    {
    };

    TEST_P (DrumFormulas, RecurrencesStayOnTheFormulasOverTheWholeHit)
    {
        // Has to equal the 4242u written in the cases below, whose lambdas cannot see this
        // constant. With another seed the clicks would no longer match.
        static constexpr uint32_t seed = 4242u;
        const auto& row = GetParam();

        const auto rendered = renderInstrument (row.instrument, row.tune, row.decay, row.brightness, seed);
        const auto expected = row.byFormula();
        ASSERT_EQ (rendered.size(), expected.size());

        // A few float steps at most: the recurrences' rounding stays far below one.
        float worst = 0.0f;
        // Only the largest difference is kept, so a drifting recurrence gives one message with its
        // position and not thousands of failures.
        size_t worstAt = 0;
        for (size_t i = 0; i < rendered.size(); ++i)
        {
            const auto difference = std::abs (rendered[i] - expected[i]);
            if (difference > worst)
                worst = difference, worstAt = i;
        }

        EXPECT_LE (worst, 1.0e-6f) << "at sample " << worstAt << " of " << rendered.size();
    }

    // Factors such as (double) 0.8f repeat the rounding the renderer sees, since its parameters
    // are float: 0.8f widened is about 0.800000012. Writing 0.8 instead would shift the pitch and
    // decay slightly and could change the length.
    INSTANTIATE_TEST_SUITE_P (Instruments, DrumFormulas, ::testing::Values (
        FormulaCase { "low tom", lowTom, 1.0f, 1.0f, 1.0f, [] { return tunedDrumByFormula (0.78, 96.0, 0.6, 0.26, 0.15f, 1.0f, 4242u); } },
        FormulaCase { "high tom tuned up and shortened", highTom, 1.2f, 0.8f, 0.7f,
                      [] { return tunedDrumByFormula (0.78 * (double) 0.8f, 188.0 * (double) 1.2f, 0.6, 0.26 * (double) 0.8f, 0.15f, 0.7f, 4242u); } },
        FormulaCase { "conga", conga, 1.0f, 1.3f, 1.2f,
                      [] { return tunedDrumByFormula (0.45 * (double) 1.3f, 330.0, 0.25, 0.15 * (double) 1.3f, 0.5f, 1.2f, 4242u); } },
        FormulaCase { "clave", clave, 1.0f, 1.0f, 1.0f, [] { return claveByFormula (2480.0); } },
        FormulaCase { "clave tuned up", clave, 1.2f, 1.0f, 1.0f, [] { return claveByFormula (2480.0 * (double) 1.2f); } }));

    //==============================================================================
    /** A kit's buffers as the stages read one instrument at a time: filtered
        below the kit's Nyquist frequency, brought down to its rate, put on
        its steps (mu-law ones sample by sample by their formula) and faded out. */
    std::vector<float> storedOneAtATime (const DrumKit& kit, int instrument)
    {
        const auto rate = (double) kit.rate;
        auto x = renderNormalisedInstrument (kit, instrument);

        // Two equal low-pass sections in series for a steeper slope. The copy is made before any
        // sample has passed through, so both start from rest and then keep separate state.
        auto first = Biquad::lowPass (0.45 * rate, Biquad::butterworthQ, drumDesignRate);
        auto second = first;
        for (auto& sample : x)
            sample = second.process (first.process (sample));

        std::vector<float> y ((size_t) std::floor ((double) x.size() * rate / drumDesignRate));
        for (size_t j = 0; j < y.size(); ++j)
        {
            // Position of output sample j on the design-rate buffer. If the design rate were 2.5
            // times the kit's, j = 3 would read at 7.5, halfway between x[7] and x[8]. At the last
            // input sample there is no right neighbour, so that sample is taken as it is.
            const auto position = (double) j * drumDesignRate / rate;
            const auto k = std::min ((size_t) position, x.size() - 1);
            y[j] = k + 1 < x.size() ? x[k] + (x[k + 1] - x[k]) * (float) (position - (double) k) : x[k];
        }

        const auto steps = (float) ((1 << (kit.bits - 1)) - 1);
        for (auto& sample : y)
        {
            if (kit.muLaw)
            {
                // Compress, round to a code, expand again. With 127 steps a magnitude of 0.01
                // compresses to about 29.02, rounds to code 29 and comes back as about 0.00999, so
                // quiet samples get much finer steps than loud ones.
                const auto code = std::round (std::log (1.0 + 255.0 * std::abs ((double) sample)) / std::log (256.0) * (double) steps);
                sample = (float) std::copysign ((std::pow (256.0, code / (double) steps) - 1.0) / 255.0, (double) sample);
            }
            else
            {
                // Uniform steps: at 6 bits, 31 * 0.4 = 12.4 rounds to 12 and is stored as 12 / 31,
                // about 0.387.
                sample = std::round (steps * sample) / steps;
            }
        }

        // Runs backwards from the end: j = 0 is the last sample and becomes 0, which gives the
        // exact silence tested above. With a length of 81 the earliest faded sample keeps 80/81 of
        // its value. Fading comes after quantising, so these samples leave the grid; the length is
        // capped for very short buffers.
        const auto fadeLength = std::min ((size_t) (rate * 0.004) + 1, y.size());
        for (size_t j = 0; j < fadeLength; ++j)
            y[y.size() - 1 - j] *= (float) j / (float) fadeLength;

        return y;
    }

    class DrumKitStages : public ::testing::TestWithParam<int>
    {
    };

    TEST_P (DrumKitStages, TheStoredBuffersAreTheStagesAppliedToEachInstrumentAlone)
    {
        const auto kit = GetParam();
        const auto& definition = builtInDrumKitAt (kit);
        SCOPED_TRACE (definition.name);

        // Vectors are compared for exact equality, so the reference has to keep the float and
        // double types and the order of operations of the real stages. Even a harmless-looking
        // rearrangement can change a last bit and fail.
        for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
            EXPECT_EQ (bufferOf (kit, instrument), storedOneAtATime (definition, instrument)) << "instrument " << instrument;
    }

    INSTANTIATE_TEST_SUITE_P (Kits, DrumKitStages, ::testing::Values (tinBox, pocket, discoGlass, studioLo));

    //==============================================================================
    class RenderedKitStore : public ::testing::TestWithParam<int>
    {
    };

    TEST_P (RenderedKitStore, RendersAKitOnceOnDemandAsRenderKitDoes)
    {
        const auto kit = GetParam();
        SCOPED_TRACE (builtInDrumKitAt (kit).name);
        RenderedKits store;

        // find() reports what is there and must not start a render itself, so a fresh store
        // answers null for every kit.
        for (int other = 0; other < numDrumKits; ++other)
            EXPECT_EQ (store.find (other), nullptr) << "kit " << other << " before anything asked for it";

        const auto& rendered = store.render (kit);
        EXPECT_EQ (store.find (kit), &rendered);
        // Equal addresses show that the buffers were neither replaced nor moved, so pointers
        // handed out earlier still hold after a second call.
        EXPECT_EQ (&store.render (kit), &rendered) << "a second call renders nothing new";

        for (int other = 0; other < numDrumKits; ++other)
        {
            if (other != kit)
            {
                EXPECT_EQ (store.find (other), nullptr) << "kit " << other << " was never asked for";
            }
        }

        // The store has to produce the same samples as a direct renderKit() call, which is how the
        // shared kits were made.
        const auto& expected = renderedKits()[(size_t) kit];
        EXPECT_EQ (rendered.rate, expected.rate);
        for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
            EXPECT_EQ (rendered.buffers[(size_t) instrument], expected.buffers[(size_t) instrument]) << "instrument " << instrument;
    }

    INSTANTIATE_TEST_SUITE_P (FirstAndLastKits, RenderedKitStore, ::testing::Values (0, numDrumKits - 1));

    TEST (RenderedKitStore, RequestsAreKeptUntilTakenAndOnlyForKitsNotRendered)
    {
        RenderedKits store;
        EXPECT_EQ (store.takeRequests(), 0u);

        store.request (1);
        store.request (4);
        store.request (4);
        store.request (-7); // clamped to the first kit
        store.request (99); // and to the last
        // Requests come back as a bit mask with bit k for kit k. Asking for kit 4 twice sets one
        // bit, -7 becomes bit 0 and 99 becomes bit 5 of six kits, so the mask is 1 + 2 + 16 + 32 =
        // 51.
        EXPECT_EQ (store.takeRequests(), (1u << 0) | (1u << 1) | (1u << 4) | (1u << (numDrumKits - 1)));
        EXPECT_EQ (store.takeRequests(), 0u) << "taking forgets them";

        store.render (toy);
        store.request (toy);
        EXPECT_EQ (store.takeRequests(), 0u) << "a rendered kit needs no render";

        const auto& first = store.render (-7);
        EXPECT_EQ (store.find (tinBox), &first) << "the index is clamped as the kit table is read";
        // The earlier request(99) only set a bit, and taking the bits rendered nothing, so the
        // clamped lookup finds the last kit still empty.
        EXPECT_EQ (store.find (99), nullptr) << "the last kit was never rendered";
    }

    TEST (RenderedKitStore, ThreadsAskingForOneKitAtOnceAllGetTheSameBuffers)
    {
        static constexpr int askers = 4;
        RenderedKits store;
        // Every thread writes its own slot, so no lock is needed, and the joins below make the
        // writes visible before they are read. The index is captured by value because the loop
        // goes on changing it.
        std::array<const KitSamples*, askers> seen {};
        std::vector<std::thread> threads;

        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back ([&store, &seen, i] { seen[i] = &store.render (2); });

        for (auto& thread : threads)
            thread.join();

        for (const auto* kit : seen)
            EXPECT_EQ (kit, store.find (2));
    }

    /** Waits for the render thread, which looks for requests every few
        milliseconds; the bound is there so that a broken one fails rather
        than hangs, far beyond any machine's render time. */
    bool becomesRendered (const RenderedKits& store, int kit)
    {
        // A steady clock keeps the limit right even if the system time is changed during the wait.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (store.find (kit) == nullptr)
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    TEST (KitRenderThread, RendersWhatIsAskedForAndNothingElse)
    {
        RenderedKits store;
        // Declaration order matters: the thread works on the store by reference, so it is declared
        // after it and destroyed first. A request made this early must still be waiting when the
        // thread begins to look.
        store.request (rubber); // before the thread starts
        KitRenderThread thread (store);
        ASSERT_TRUE (becomesRendered (store, rubber));

        store.request (pocket); // while it runs
        ASSERT_TRUE (becomesRendered (store, pocket));

        // Looked at after both requested kits are finished, so a thread that rendered the table in
        // order would have been caught with tinBox or discoGlass done.
        for (const auto kit : { tinBox, discoGlass, toy, studioLo })
            EXPECT_EQ (store.find (kit), nullptr) << builtInDrumKitAt (kit).name;
    }

    TEST (KitRenderThread, StopsWithRequestsLeftUnserved)
    {
        RenderedKits store;
        {
            // The inner scope ends the thread's life before the request is made, so what follows
            // cannot race with it.
            KitRenderThread thread (store);
        }
        store.request (toy);
        EXPECT_EQ (store.find (toy), nullptr);
        // The request survives as bit 4, a mask of 16, which shows that it was recorded and that
        // no thread was left to take it.
        EXPECT_EQ (store.takeRequests(), 1u << toy) << "nobody took the request";
    }

} // namespace
} // namespace QVT
