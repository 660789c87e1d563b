/*
 * Drives a delay line and six audio effects with signals whose correct result can be worked out
 * beforehand: ramps, noise, single impulses, click trains, sines and square waves. The effects
 * render in place, so a test's buffer holds the input before the call and the output after it, and
 * an input measurement has to come first. Rig gives the effects one calling convention for the
 * typed tests, while the tests of a single effect call it directly. Units are built and prepared
 * inside the test that uses them, so no audio state passes from one test to another.
 */
#include "AudioAnalysis.h"

#include "sound/Biquad.h"
#include "sound/ChorusFx.h"
#include "sound/DelayLine.h"
#include "sound/EchoFx.h"
#include "sound/EnsembleFx.h"
#include "sound/LimiterFx.h"
#include "sound/NoiseSource.h"
#include "sound/ReverbFx.h"
#include "sound/SpeakerFx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace QVT
{
namespace
{

using namespace Testing;

constexpr double rate48k = 48000.0;

// Rounding rather than truncating keeps a product that lands just under a whole number from losing
// a sample. 0.1 s at 48000 Hz gives 4800.
size_t samplesFor (double seconds, double sampleRate) { return (size_t) std::lround (seconds * sampleRate); }

// Both sides draw in turn from one source, so left and right get different samples of its sequence
// rather than a mono signal.
Stereo noiseBurst (size_t numSamples)
{
    NoiseSource noise;
    Stereo out (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
    {
        out.left[i] = 0.5f * noise.next();
        out.right[i] = 0.5f * noise.next();
    }

    return out;
}

// Expects right to be at least as long as left, whose size bounds the loop. An empty buffer gives
// 0.
float largestMagnitude (const Stereo& s)
{
    auto peak = 0.0f;

    for (size_t i = 0; i < s.left.size(); ++i)
        peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });

    return peak;
}

//==============================================================================
// The delay line under every effect.

TEST (DelayLine, InterpolatesBetweenSamplesWhereverTheWriteIndexStands)
{
    // On a ramp the sample written d samples ago reads as (last + 1 - d), so every
    // delay, whole or fractional, has a known answer. Writing 8 to 24 samples into
    // 8 slots puts the write index everywhere, so some reads straddle the last
    // slot and slot 0.
    constexpr int size = 8;
    // The delays run from the newest sample, 1.0, to the oldest one that 8 slots still hold, 8.0.
    const std::vector<double> delays { 1.0, 1.5, 2.25, 4.5, 6.75, 7.5, 8.0 };

    // Starting at a full buffer means each slot has been written before the first read, so no
    // expected value depends on the initial contents.
    for (int written = size; written <= 3 * size; ++written)
    {
        DelayLine line;
        line.prepare (size);

        for (int value = 1; value <= written; ++value)
            line.write ((float) value);

        for (const auto delay : delays)
        {
            SCOPED_TRACE ("written " + std::to_string (written) + ", delay " + std::to_string (delay));
            // With 8 written, a delay of 2.25 lies a quarter of the way from 7 (delay 2) to 6
            // (delay 3), so it reads 6.75, which is 8 + 1 - 2.25.
            EXPECT_NEAR (line.read (delay), (double) written + 1.0 - delay, 1.0e-5);
        }
    }
}

// Which value an out-of-range delay returns is left open. The test only asks that it comes from
// the samples still held, or lies between them.
TEST (DelayLine, ReadsOutsideTheBufferStayInsideIt)
{
    DelayLine line;
    line.prepare (8);

    // Eleven writes into 8 slots overwrite 1, 2 and 3, so the line holds 4 to 11. Those are the
    // bounds checked below.
    for (int value = 1; value <= 11; ++value)
        line.write ((float) value);

    const auto infinity = std::numeric_limits<double>::infinity();

    for (const auto delay : { -3.0, 0.0, 20.0, 1.0e9, infinity, -infinity, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE ("delay " + std::to_string (delay));
        const auto value = line.read (delay);
        // A NaN result would fail too, because it compares false with both bounds.
        EXPECT_GE (value, 4.0f);
        EXPECT_LE (value, 11.0f);
    }
}

//==============================================================================
// Every unit behind one face, so that one table covers them all.

template <typename Fx>
struct Rig
{
    // The general form suits a unit whose process takes just two channels and a count. A unit that
    // needs more arguments needs its own specialization, as EchoFx has below.
    Fx fx;

    void prepare (double sampleRate) { fx.prepare (sampleRate); }
    void reset() { fx.reset(); }
    void process (float* left, float* right, int numSamples) { fx.process (left, right, numSamples); }
};

// EchoFx takes its delay time and repeats on each process call, so this version supplies fixed
// ones to fit the common signature.
template <>
struct Rig<EchoFx>
{
    EchoFx fx;

    void prepare (double sampleRate) { fx.prepare (sampleRate); }
    void reset() { fx.reset(); }
    // At 0.05 s the 0.2 s burst in the reset test spans four delays, so repeats are still in the
    // loop when the burst ends.
    void process (float* left, float* right, int numSamples) { fx.process (left, right, numSamples, 0.05, 0.5f); }
};

// Overwrites the audio block by block, with the unit's state carrying over from one block to the
// next. The last block takes what is left: 9600 samples make 18 blocks of 512 and one of 384. The
// block size must not be zero, or the loop would not advance.
template <typename Fx>
void renderInBlocks (Rig<Fx>& rig, Stereo& audio, size_t blockSize = 512)
{
    for (size_t start = 0; start < audio.left.size(); start += blockSize)
    {
        const auto n = std::min (blockSize, audio.left.size() - start);
        rig.process (audio.left.data() + start, audio.right.data() + start, (int) n);
    }
}

// GoogleTest calls GetName with each type's index to label the typed tests, so a failure shows the
// unit's name instead of a number. A type without a line of its own falls through to "Unit".
struct UnitNames
{
    template <typename Fx>
    static std::string GetName (int)
    {
        if constexpr (std::is_same_v<Fx, ChorusFx>) return "Chorus";
        if constexpr (std::is_same_v<Fx, EnsembleFx>) return "Ensemble";
        if constexpr (std::is_same_v<Fx, EchoFx>) return "Echo";
        if constexpr (std::is_same_v<Fx, ReverbFx>) return "Reverb";
        if constexpr (std::is_same_v<Fx, SpeakerFx>) return "Speaker";
        if constexpr (std::is_same_v<Fx, LimiterFx>) return "Limiter";
        return "Unit";
    }
};

// Typed tests need a fixture template to hang the type list on. It holds nothing, so each test
// body builds its own rig.
template <typename Fx>
class EffectUnit : public ::testing::Test
{
};

using AllUnits = ::testing::Types<ChorusFx, EnsembleFx, EchoFx, ReverbFx, SpeakerFx, LimiterFx>;
// A unit joins these tests by being added to AllUnits. It also wants a line in UnitNames, and a
// Rig specialization if its process takes extra arguments.
TYPED_TEST_SUITE (EffectUnit, AllUnits, UnitNames);

TYPED_TEST (EffectUnit, ResetSilencesWhatWasStillRinging)
{
    // Without the reset the burst must still be audible afterwards, or the
    // reset would have nothing to prove.
    for (const bool resets : { false, true })
    {
        SCOPED_TRACE (resets ? "with reset" : "without reset");

        // A fresh rig for each pass keeps the sound left by the pass without reset out of the pass
        // that has one.
        Rig<TypeParam> rig;
        rig.prepare (rate48k);

        auto burst = noiseBurst (samplesFor (0.2, rate48k));
        renderInBlocks (rig, burst);

        if (resets)
            rig.reset();

        // Zeros go in, so whatever comes out was stored in the unit before this point.
        Stereo silence (samplesFor (0.5, rate48k));
        renderInBlocks (rig, silence);

        // The comparison with zero is exact: a reset that only fades or leaves a tiny residue
        // fails. Without a reset, the tail must peak above 1e-4 somewhere in the half second.
        if (resets)
            EXPECT_EQ (largestMagnitude (silence), 0.0f);
        else
            EXPECT_GT (largestMagnitude (silence), 1.0e-4f);
    }
}

//==============================================================================
// Chorus and ensemble: thicker, wider, but the same note at the same loudness.

template <typename Fx>
class EffectColouring : public ::testing::Test
{
};

using ColouringUnits = ::testing::Types<ChorusFx, EnsembleFx>;
TYPED_TEST_SUITE (EffectColouring, ColouringUnits, UnitNames);

// Counts one rising crossing per period and divides by the length of the stretch in seconds. At
// 440 Hz, 120000 samples at 48 kHz hold about 1100 crossings, and 1100 * 48000 / 120000 = 440. One
// crossing more or less moves that by 0.4 Hz. The count must not be zero, and start + count must
// stay within the vector.
double zeroCrossingHz (const std::vector<float>& x, size_t start, size_t count, double sampleRate)
{
    size_t rising = 0;

    for (size_t i = start + 1; i < start + count; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            ++rising;

    return (double) rising * sampleRate / (double) count;
}

TYPED_TEST (EffectColouring, KeepsThePitchAndLoudnessAndSpreadsAMonoPart)
{
    constexpr double toneHz = 440.0;
    const auto length = samplesFor (3.0, rate48k);
    // The first half second is left out of the measurements, so the unit's start-up does not weigh
    // on them.
    const auto measureFrom = samplesFor (0.5, rate48k);
    const auto measureCount = length - measureFrom;

    Rig<TypeParam> rig;
    rig.prepare (rate48k);

    Stereo audio;
    audio.left = sine (toneHz, rate48k, length, 0.5f);
    audio.right = audio.left;
    // Has to be taken before rendering, which overwrites the sine with the output.
    const auto inputRms = rms (audio.left, measureFrom, measureCount);
    renderInBlocks (rig, audio);

    for (const auto* channel : { &audio.left, &audio.right })
    {
        SCOPED_TRACE (channel == &audio.left ? "left" : "right");
        // Half a percent of 440 Hz is 2.2 Hz, several times the 0.4 Hz that one miscounted
        // crossing costs.
        EXPECT_NEAR (zeroCrossingHz (*channel, measureFrom, measureCount, rate48k), toneHz, 0.005 * toneHz);
        EXPECT_NEAR (decibels (rms (*channel, measureFrom, measureCount) / inputRms), 0.0, 3.0);
    }

    // Both inputs are identical, so the difference is zero unless the unit treats the two sides
    // differently.
    std::vector<float> difference (length);
    for (size_t i = 0; i < length; ++i)
        difference[i] = audio.left[i] - audio.right[i];

    EXPECT_GT (rms (difference, measureFrom, measureCount), 0.1 * inputRms) << "a mono part should come out wide";
}

//==============================================================================
// The solo echo.

TEST (EchoFx, PingPongRepeatsAlternateSidesEachQuieterAndDarker)
{
    constexpr double delaySeconds = 0.1;
    constexpr float repeats = 0.5f;
    const auto delay = samplesFor (delaySeconds, rate48k);
    // Each trip round the loop keeps repeats x 0.95 of the sound; the damping
    // filter passes DC at unity, so it shows in the sum of each repeat.
    const auto feedback = (double) repeats * 0.95;

    EchoFx echo;
    echo.prepare (rate48k);

    // Six delays make 28800 samples, so the window after the fourth repeat, which ends at 19500,
    // lies inside the buffer.
    Stereo audio (6 * delay);
    // The impulse goes into both sides, so any alternation in the output comes from the echo
    // itself and not from the input.
    audio.left[0] = audio.right[0] = 1.0f;
    echo.process (audio.left.data(), audio.right.data(), (int) audio.left.size(), delaySeconds, repeats);

    // Adds up a repeat that the damping has smeared over many samples. It starts 2 samples early
    // to catch any spread ahead of the centre, so centre must be at least 2 or the unsigned index
    // would wrap.
    auto sumAround = [&] (const std::vector<float>& x, size_t centre)
    {
        double sum = 0.0;
        for (size_t i = centre - 2; i < centre + 300; ++i)
            sum += (double) x[i];
        return sum;
    };

    double previousSum = 0.0, previousSharpness = 0.0;

    for (size_t k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE ("repeat " + std::to_string (k));
        // Odd repeats belong on the left, at samples 4800 and 14400, and even ones on the right,
        // at 9600 and 19200.
        const auto isLeft = k % 2 == 1;
        const auto& loud = isLeft ? audio.left : audio.right;
        const auto& quiet = isLeft ? audio.right : audio.left;

        const auto sum = sumAround (loud, k * delay);
        EXPECT_NEAR (sumAround (quiet, k * delay), 0.0, 1.0e-9);
        // Dividing the peak by the sum cancels the loss of level, so a falling ratio means the
        // repeat was spread out in time, which is a loss of treble.
        const auto sharpness = (double) std::abs (loud[peakIndex (loud, k * delay - 2, k * delay + 300)]) / sum;

        if (k == 1)
        {
            // Anchors the chain of ratios: with 0.475 per trip, the four sums are about 1.1,
            // 0.5225, 0.248 and 0.118.
            EXPECT_NEAR (sum, 1.1, 1.0e-4);
        }
        else
        {
            EXPECT_NEAR (sum / previousSum, feedback, 1.0e-3);
            EXPECT_LT (sharpness, 0.9 * previousSharpness) << "each repeat should lose treble";
        }

        previousSum = sum;
        previousSharpness = sharpness;
    }
}

TEST (EchoFx, ANewDelayTimeGlidesInOverAbout80Milliseconds)
{
    // A click every 5 ms goes in; each one comes out once on the left, as long
    // as the delay grows by less than a sample per sample (here at most 0.625). A click that comes
    // out at sample r was written delay(r) samples earlier, which reads the
    // gliding delay off the output.
    constexpr double firstSeconds = 0.3, secondSeconds = 0.35;
    // At 480 samples per block the change at sample 48000 falls exactly on a block boundary, and
    // the 76800 samples are exactly 160 blocks. The loop below relies on that, since it passes a
    // full block each time.
    constexpr size_t clickSpacing = 240, blockSize = 480;
    const auto change = samplesFor (1.0, rate48k);
    const auto length = samplesFor (1.6, rate48k);

    EchoFx echo;
    echo.prepare (rate48k);

    Stereo audio (length);
    for (size_t i = 0; i < length; i += clickSpacing)
        audio.left[i] = audio.right[i] = 1.0f;

    // Zero repeats keep a click from going round again, so arrivals come out in the order the
    // clicks went in.
    for (size_t start = 0; start < length; start += blockSize)
        echo.process (audio.left.data() + start, audio.right.data() + start, (int) blockSize,
                      start < change ? firstSeconds : secondSeconds, 0.0f);

    // Both values are in samples and may be fractional.
    struct Arrival
    {
        double time, delay;
    };
    std::vector<Arrival> arrivals;

    // The header has no increment: either the skip over silence or the inner loop over a click
    // moves i on.
    for (size_t i = 0; i < length;)
    {
        if (std::abs (audio.left[i]) < 1.0e-6f)
        {
            ++i;
            continue;
        }

        // A fractional delay spreads a click over neighbouring samples, and the weighted mean
        // recovers its position between them. Weights of 0.25 at sample 100 and 0.75 at 101 give
        // 100.75.
        double weight = 0.0, moment = 0.0;
        for (; i < length && std::abs (audio.left[i]) >= 1.0e-6f; ++i)
        {
            weight += (double) audio.left[i];
            moment += (double) audio.left[i] * (double) i;
        }

        const auto time = moment / weight;
        // The arrivals stored so far give this click's number, and click k went in at sample 240 *
        // k. With a 0.3 s delay, click 1 comes out at 14640, and 14640 - 240 = 14400. One lost or
        // merged click would throw off each delay after it by 240 samples.
        arrivals.push_back ({ time, time - (double) (arrivals.size() * clickSpacing) });
    }

    // About 250 clicks have time to come out. Stopping here on too few protects the lookups below,
    // which dereference an arrival without checking.
    ASSERT_GT (arrivals.size(), 200u);

    // Returns, in seconds, the delay of the first arrival at or after the given moment. The binary
    // search relies on arrivals being in time order. The latest moment asked for is 1.5 s, inside
    // the 1.6 s rendered.
    auto delayAt = [&] (double seconds)
    {
        const auto it = std::lower_bound (arrivals.begin(), arrivals.end(), seconds * rate48k,
                                          [] (const Arrival& a, double t) { return a.time < t; });
        return it->delay / rate48k;
    };

    const auto changeSeconds = (double) change / rate48k;
    const auto step = secondSeconds - firstSeconds;

    // An exponential approach with an 80 ms time constant: 0.08 s after the change 63.2 % of the
    // 50 ms step is done, so the delay should be about 0.3316 s.
    auto glidedTo = [&] (double secondsAfterChange) { return firstSeconds + (1.0 - std::exp (-secondsAfterChange / 0.08)) * step; };

    EXPECT_NEAR (arrivals.front().delay / rate48k, firstSeconds, 1.5 / rate48k) << "the first use starts at the set time";
    EXPECT_NEAR (delayAt (changeSeconds - 0.01), firstSeconds, 1.5 / rate48k);

    for (const auto after : { 0.02, 0.08, 0.2 })
    {
        SCOPED_TRACE (std::to_string (after) + " s after the change");
        EXPECT_NEAR (delayAt (changeSeconds + after), glidedTo (after), 0.03 * step);
    }

    // Compared with the curve and not with the final setting, because after 0.5 s the glide is
    // still about 4.6 samples short, more than the 1.5 allowed.
    EXPECT_NEAR (delayAt (changeSeconds + 0.5), glidedTo (0.5), 1.5 / rate48k);

    // The delay may grow by at most 0.625 samples per sample (the glide's first
    // step); a jump would show as a much bigger change between neighbours.
    for (size_t k = 1; k < arrivals.size(); ++k)
        ASSERT_LT (arrivals[k].delay - arrivals[k - 1].delay, 0.7 * (arrivals[k].time - arrivals[k - 1].time))
            << "the delay jumped at " << arrivals[k].time / rate48k << " s";
}

//==============================================================================
// The room.

class ReverbDecay : public ::testing::TestWithParam<double>
{
};

TEST_P (ReverbDecay, FallsSixtyDecibelsInAboutASecondAndSoundsWide)
{
    // The same decay time is expected at each rate, so a reverb whose timing was fixed in samples
    // would fail at some of them.
    const auto sampleRate = GetParam();
    const auto length = samplesFor (3.0, sampleRate);

    ReverbFx reverb;
    reverb.prepare (sampleRate);

    Stereo audio (length);
    audio.left[0] = audio.right[0] = 1.0f;

    for (size_t start = 0; start < length; start += 512)
        reverb.process (audio.left.data() + start, audio.right.data() + start, (int) std::min<size_t> (512, length - start));

    // The lines lose treble on every pass, so the highs die sooner by design;
    // the decay time belongs to the body of the sound, below a few hundred Hz.
    auto body = audio;
    // Filters a copy, because the width check further down needs the unfiltered output.
    for (auto* channel : { &body.left, &body.right })
    {
        // Built inside the loop so that the right channel does not start with the left channel's
        // filter state.
        auto lowPass = Biquad::lowPass (250.0, Biquad::butterworthQ, sampleRate);
        for (auto& x : *channel)
            x = lowPass.process (x);
    }

    // Backward-integrated energy: the level a listener hears die away, free of the tail's ripple.
    std::vector<double> remaining (length + 1, 0.0);
    // Testing before decrementing lets the unsigned index reach 0 without wrapping. The extra zero
    // at the end of remaining makes the i + 1 valid on the first pass.
    for (size_t i = length; i-- > 0;)
        remaining[i] = remaining[i + 1] + (double) body.left[i] * body.left[i] + (double) body.right[i] * body.right[i];

    // The remaining energy never rises with time, so the first sample at or below the level is the
    // only crossing. The length check stops the search before the final entry, whose zero has no
    // finite logarithm.
    auto timeAtDecibels = [&] (double dB)
    {
        size_t i = 0;
        while (i < length && 10.0 * std::log10 (remaining[i] / remaining[0]) > dB)
            ++i;
        return (double) i / sampleRate;
    };

    // Extrapolated from the -5 .. -35 dB stretch, as room acousticians measure it.
    const auto decaySeconds = 2.0 * (timeAtDecibels (-35.0) - timeAtDecibels (-5.0));
    // The 30 dB stretch is doubled to stand for 60 dB, so 0.49 s between the two levels gives 0.98
    // s.
    EXPECT_NEAR (decaySeconds, 0.98, 0.05);

    // Left and right must differ, or the room collapses into the middle.
    const auto from = samplesFor (0.05, sampleRate), count = samplesFor (0.5, sampleRate);
    // Builds the normalized correlation of the two sides over 0.05 to 0.55 s: 1 for identical
    // channels, near 0 for unrelated ones.
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = from; i < from + count; ++i)
    {
        lr += (double) audio.left[i] * audio.right[i];
        ll += (double) audio.left[i] * audio.left[i];
        rr += (double) audio.right[i] * audio.right[i];
    }

    // The absolute value makes a polarity-flipped copy fail as well. A silent output fails too,
    // since 0 / 0 is NaN and compares false.
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.5);
}

// Test names may hold only letters, digits and underscores, so the rate is cast to int to lose its
// decimal point.
INSTANTIATE_TEST_SUITE_P (SampleRates, ReverbDecay, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param) + "Hz"; });

//==============================================================================
// The speaker: its band and its soft clip.

struct SpeakerRow
{
    double frequencyHz;
    // Gain relative to the input amplitude, not an absolute level.
    double expectedDecibels;
};

class SpeakerEffect : public ::testing::TestWithParam<SpeakerRow>
{
};

TEST_P (SpeakerEffect, ShapesTheBandLikeASmallCabinet)
{
    const auto row = GetParam();
    SCOPED_TRACE (std::to_string (row.frequencyHz) + " Hz");

    const auto length = samplesFor (1.0, rate48k);
    // Measuring only the second half keeps the filters' start-up out of the reading.
    const auto from = samplesFor (0.5, rate48k);
    constexpr float quiet = 0.01f;   // far below the soft clip

    SpeakerFx speaker;
    speaker.prepare (rate48k);

    Stereo audio;
    audio.left = sine (row.frequencyHz, rate48k, length, quiet);
    audio.right = audio.left;
    speaker.process (audio.left.data(), audio.right.data(), (int) length);

    EXPECT_NEAR (decibels (amplitudeAt (audio.left, row.frequencyHz, rate48k, from, length - from) / quiet), row.expectedDecibels, 0.25);
    EXPECT_NEAR (decibels (amplitudeAt (audio.right, row.frequencyHz, rate48k, from, length - from) / quiet), row.expectedDecibels, 0.25);
}

// No rumble below 110 Hz, a presence lift at 1.9 kHz, no air above 7 kHz.
INSTANTIATE_TEST_SUITE_P (Band, SpeakerEffect,
                          ::testing::Values (SpeakerRow { 30.0, -22.6 }, SpeakerRow { 110.0, -3.1 }, SpeakerRow { 440.0, 0.2 },
                                             SpeakerRow { 1900.0, 3.5 }, SpeakerRow { 7000.0, -2.9 }, SpeakerRow { 15000.0, -19.3 }),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param.frequencyHz) + "Hz"; });

TEST (SpeakerEffectClip, SoftClipsLoudPeaksInsteadOfPassingThem)
{
    const auto length = samplesFor (0.5, rate48k);

    SpeakerFx speaker;
    speaker.prepare (rate48k);

    Stereo audio;
    // An amplitude of 4 drives the clip hard, at the frequency where the band table expects its
    // largest lift.
    audio.left = sine (1900.0, rate48k, length, 4.0f);
    audio.right = audio.left;
    speaker.process (audio.left.data(), audio.right.data(), (int) length);

    const auto peak = largestMagnitude (audio);
    // Together the two bounds hold the peak between 0.8 and about 0.833.
    EXPECT_LE (peak, 1.0f / 1.2f);
    EXPECT_GT (peak, 0.8f) << "a loud note should be rounded off, not turned down";
}

//==============================================================================
// The limiter at the output.

struct LimiterRow
{
    double sampleRate;
    float amplitude;
    // In samples, and close to 1.5 ms at each rate: 66 at 44100, 72 at 48000 and 144 at 96000.
    size_t expectedLatency;
    // The absolute output level once settled. For an input of 4.0 it implies a gain of about
    // 0.223.
    float expectedLevel;
};

class LimiterSquare : public ::testing::TestWithParam<LimiterRow>
{
};

TEST_P (LimiterSquare, HoldsASquareUnderTheCeilingAfterTheLookAhead)
{
    const auto row = GetParam();
    const auto length = samplesFor (0.3, row.sampleRate);
    // A square wave keeps the same magnitude in both halves, so a steady gain gives a constant
    // absolute level to test sample by sample.
    const auto halfPeriod = samplesFor (0.005, row.sampleRate);   // 100 Hz

    LimiterFx limiter;
    limiter.prepare (row.sampleRate);
    ASSERT_EQ ((size_t) limiter.getLatencySamples(), row.expectedLatency);

    Stereo audio (length);
    for (size_t i = 0; i < length; ++i)
        audio.left[i] = audio.right[i] = (i / halfPeriod) % 2 == 0 ? row.amplitude : -row.amplitude;

    for (size_t start = 0; start < length; start += 64)
        limiter.process (audio.left.data() + start, audio.right.data() + start, (int) std::min<size_t> (64, length - start));

    for (size_t i = 0; i < row.expectedLatency; ++i)
        ASSERT_EQ (audio.left[i], 0.0f) << "output before the look-ahead has passed, at " << i;

    // With the zeros checked above, this pins the first sound to exactly the reported latency.
    EXPECT_NE (audio.left[row.expectedLatency], 0.0f);
    // Covers the onset too, so it is looser than the settled level checked below.
    EXPECT_LE (largestMagnitude (audio), 1.0f);

    // The first 20 ms are left out of the level check, since the gain may still be moving there.
    const auto settled = samplesFor (0.02, row.sampleRate);
    for (size_t i = settled; i < length; ++i)
    {
        ASSERT_NEAR (std::abs (audio.left[i]), row.expectedLevel, 1.0e-3) << "at " << i;
        ASSERT_NEAR (std::abs (audio.right[i]), row.expectedLevel, 1.0e-3) << "at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, LimiterSquare,
                          ::testing::Values (LimiterRow { 44100.0, 1.0f, 66, 0.891f },
                                             LimiterRow { 48000.0, 1.0f, 72, 0.891f },
                                             LimiterRow { 96000.0, 1.0f, 144, 0.891f },
                                             LimiterRow { 48000.0, 4.0f, 72, 0.891f },
                                             LimiterRow { 48000.0, 0.5f, 72, 0.5f }), // under the ceiling: untouched
                          [] (const auto& testInfo)
                          {
                              // Three rows share 48000 Hz, so the amplitude is needed to keep the
                              // names unique. Counting it in tenths avoids a decimal point: 0.5
                              // becomes 5tenths.
                              return std::to_string ((int) testInfo.param.sampleRate) + "Hz_amplitude"
                                     + std::to_string ((int) (testInfo.param.amplitude * 10.0f)) + "tenths";
                          });

TEST (LimiterFx, GivesTheLevelBackGraduallyAfterALoudPassage)
{
    const auto loudLength = samplesFor (0.3, rate48k);
    const auto length = samplesFor (1.5, rate48k);
    const auto window = samplesFor (0.02, rate48k);

    LimiterFx limiter;
    limiter.prepare (rate48k);

    Stereo audio;
    audio.left = sine (200.0, rate48k, length, 0.5f);
    // Raises the first 0.3 s to a peak of 2.0, so the same tone carries on at 0.5 once the loud
    // part ends.
    for (size_t i = 0; i < loudLength; ++i)
        audio.left[i] *= 4.0f;
    audio.right = audio.left;

    limiter.process (audio.left.data(), audio.right.data(), (int) length);
    EXPECT_LE (largestMagnitude (audio), 0.9f);

    // The loud part was held at 0.891 / 2; the gain then returns to unity with a
    // 120 ms time constant: slow enough not to pump on every beat, quick
    // enough to give the next quiet phrase its level back.
    const auto heldGain = 0.891 / 2.0;
    const auto latency = (size_t) limiter.getLatencySamples();

    for (const auto after : { 0.05, 0.15, 0.6 })
    {
        SCOPED_TRACE (std::to_string (after) + " s after the loud part");
        // The loud part leaves the limiter one latency late, so the recovery is timed from there:
        // for 0.05 s the centre is 14400 + 72 + 2400 = 16872.
        const auto centre = loudLength + latency + samplesFor (after, rate48k);
        // Starting from 0.4455, this gives about 0.63 after 0.05 s, 0.84 after 0.15 s and 0.996
        // after 0.6 s.
        const auto expectedGain = 1.0 - (1.0 - heldGain) * std::exp (-after / 0.12);
        // The 20 ms window holds four whole periods of 200 Hz and is centred on the moment, so the
        // gain's rise before and after it roughly balances. Dividing by the input amplitude of 0.5
        // leaves the gain.
        EXPECT_NEAR (amplitudeAt (audio.left, 200.0, rate48k, centre - window / 2, window) / 0.5, expectedGain, 0.03);
    }
}

} // namespace
} // namespace QVT
