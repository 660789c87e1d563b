/*
 * Runs audio effects next to plain versions of the same algorithms and requires the two outputs to
 * match, exactly for the echo and the limiter and within a tiny tolerance for the others. A test
 * makes noise, gives it to the effect in blocks, works out the expected samples one at a time and
 * compares the two. The plain versions use the same delay line, oscillator and filter helpers as
 * building blocks, so the comparison is about how an effect arranges its work. Their constants
 * repeat the settings an effect has after prepare, and a change to the sound of an effect has to
 * be made here too.
 */
#include "AudioAnalysis.h"

#include "sound/Biquad.h"
#include "sound/ChorusFx.h"
#include "sound/DelayLine.h"
#include "sound/EchoFx.h"
#include "sound/EffectMath.h"
#include "sound/EnsembleFx.h"
#include "sound/LimiterFx.h"
#include "sound/NoiseSource.h"
#include "sound/ReverbFx.h"
#include "sound/SpeakerFx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

// The room runs its eight lines in vector lanes, the speaker its sections
// as a pipeline and its soft clip two channels at a time, the chorus and the
// ensemble read their taps side by side, the echo reads a settled delay
// ahead of its feedback. Here the same sounds are made the plain way, and both must agree
// to the last bits.

namespace QVT
{
namespace
{

using namespace Testing;

/** The feedback delay network, one line at a time. */
struct ReferenceRoom
{
    // Delay of each line in seconds before scaling. The lengths are unequal so that the repeats of
    // different lines do not fall together.
    static constexpr std::array<double, 8> lineSeconds { 0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0679, 0.0731 };
    // The rates rise by 0.0481 Hz from line to line, so the sweeps keep drifting against each
    // other.
    static constexpr std::array<double, 8> sweepHz { 0.37, 0.4181, 0.4662, 0.5143, 0.5624, 0.6105, 0.6586, 0.7067 };
    static constexpr std::array<float, 8> signs { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
    static constexpr float scale = 0.353553391f; // 1 / sqrt 8

    DelayLine preDelay;
    std::array<DelayLine, 8> lines;
    std::array<EffectMath::ControlRateSine, 8> sweeps;
    // Per line: the middle of the swept read distance, the loss for one pass, and the memory of
    // the damping filter.
    std::array<float, 8> readBase {}, gain {}, state {};
    double preDelaySamples = 1.0;
    float damping = 0.0f, wet = 0.0f;

    explicit ReferenceRoom (double fs)
    {
        constexpr double roomSize = 0.32;
        preDelay.prepare ((int) (0.11 * fs) + 4);
        preDelaySamples = std::max (0.01 * fs, 1.0);
        // 0.3 * 40 to the power of 0.32 is about 0.98 seconds, the time in which the tail drops by
        // 60 dB.
        const auto decaySeconds = 0.3 * std::pow (40.0, roomSize);
        auto loss = 0.0;

        for (size_t j = 0; j < 8; ++j)
        {
            const auto length = 1.4 * fs * lineSeconds[j];
            // The room size of 0.32 gives a factor of 0.694. At 48 kHz the first line shrinks from
            // about 1996 to 1385 samples.
            const auto scaled = length * (0.45 * roomSize + 0.55);
            // Sized from the unshrunk length plus 64, which covers the farthest read at scaled + 8
            // + 6.
            lines[j].prepare ((int) (length + 64.0) + 4);
            // The extra 8 samples exceed the sweep of 6, so the read distance does not fall below
            // scaled + 2.
            readBase[j] = (float) scaled + 8.0f;
            // A longer line loses more per pass, which makes the lines decay at the same rate in
            // time. The first line at 48 kHz gets about 0.815.
            const auto g = std::pow (10.0, -3.0 * scaled / (fs * decaySeconds));
            gain[j] = (float) g;
            // Sums the share of energy lost per pass. The wet level below follows the square root
            // of the average, so a longer decay, which builds up more energy, is turned down.
            loss += 1.0 - g * g;
            sweeps[j].prepare (sweepHz[j], fs, (double) j);
        }

        // The cutoff works out at about 4.8 kHz.
        damping = (float) EffectMath::onePoleStep (16000.0 * std::pow (0.1125, 0.55), fs);
        wet = (float) std::sqrt (loss / 8.0) * 1.6f * 1.0f * scale;
    }

    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The input is folded to mono before left and right are overwritten. The stereo image
            // comes from the output signs at the end.
            preDelay.write ((left[i] + right[i]) * 0.5f);
            const auto input = preDelay.read (preDelaySamples);
            std::array<float, 8> o {};

            for (size_t j = 0; j < 8; ++j)
            {
                // All eight lines are read before any is written, so the feedback in this sample
                // depends on earlier samples alone.
                const auto y = lines[j].read (readBase[j] + 6.0f * sweeps[j].next());
                state[j] += (gain[j] * y - state[j]) * damping;
                o[j] = state[j];
            }

            // Mixing works on a copy, because the output is taken from the values before the mix.
            auto h = o;

            for (size_t span = 1; span < 8; span *= 2)
                for (size_t k = 0; k < 8; ++k)
                    if ((k & span) == 0)
                    {
                        const auto a = h[k], b = h[k + span];
                        h[k] = a + b;
                        h[k + span] = a - b;
                    }

            // The transform multiplies the energy by 8, and the scale of 1 / sqrt 8 takes that out
            // again. The feedback mix alone then neither grows nor decays; the decay comes from
            // the gains and the damping.
            for (size_t j = 0; j < 8; ++j)
                lines[j].write (signs[j] * input + h[j] * scale);

            left[i] = wet * (o[0] + o[1] - o[2] + o[3] - o[4] + o[5] + o[6] - o[7]);
            right[i] = wet * (o[0] - o[1] + o[2] + o[3] + o[4] - o[5] + o[6] - o[7]);
        }
    }
};

struct RoomCase
{
    double rate;
    int blockSize;
};

class ReverbAgainstReference : public ::testing::TestWithParam<RoomCase>
{
};

TEST_P (ReverbAgainstReference, SoundsLikeTheNetworkRunLineByLine)
{
    const auto c = GetParam();
    const auto length = (size_t) (1.5 * c.rate);

    // A burst of noise and then the tail, so the lines fill, feed back and decay.
    Stereo input (length);
    NoiseSource noise;

    // Noise for the first half second, then one second of silence in which the tail decays.
    for (size_t i = 0; i < length / 3; ++i)
    {
        input.left[i] = 0.5f * noise.next();
        input.right[i] = 0.5f * noise.next();
    }

    // Both sides work in place, so each gets its own copy of the input.
    auto actual = input, expected = input;
    ReverbFx reverb;
    reverb.prepare (c.rate);
    ReferenceRoom reference (c.rate);

    for (size_t start = 0; start < length; start += (size_t) c.blockSize)
    {
        // The last block takes what is left. At 44.1 kHz there are 66150 samples, so 129 blocks of
        // 512 are followed by one of 102.
        const auto n = (int) std::min<size_t> ((size_t) c.blockSize, length - start);
        reverb.process (actual.left.data() + start, actual.right.data() + start, n);
        reference.process (expected.left.data() + start, expected.right.data() + start, n);
    }

    for (size_t i = 0; i < length; ++i)
    {
        // The tolerance leaves room for additions done in a different order, which can round
        // differently in the last bits.
        ASSERT_NEAR (actual.left[i], expected.left[i], 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (actual.right[i], expected.right[i], 1.0e-6f) << "sample " << i;
    }
}

// A block of 7 does not divide evenly into groups of 8 or 4, so leftover samples are covered too.
// The names read like 44100HzIn512, since test names may hold no dots or spaces.
INSTANTIATE_TEST_SUITE_P (Rates, ReverbAgainstReference,
                          ::testing::Values (RoomCase { 44100.0, 512 }, RoomCase { 48000.0, 7 }, RoomCase { 96000.0, 4096 }),
                          [] (const auto& row)
                          { return std::to_string ((int) row.param.rate) + "HzIn" + std::to_string (row.param.blockSize); });

//==============================================================================
/** The chorus one sample and one tap at a time. */
struct ReferenceChorus
{
    DelayLine leftLine, rightLine;
    EffectMath::QuadratureLfo lfo;
    float base = 0.0f, halfDepth = 0.0f, dry = 0.0f, wet = 0.0f;
    // Half, three quarters and one quarter of a cycle in radians. Together with the tap that uses
    // the plain sine, the four taps are spread evenly over the sweep.
    std::array<float, 3> offsets { 3.14159f, 4.7124f, 1.5708f };

    explicit ReferenceChorus (double fs)
    {
        // The lines hold 50 ms. The farthest read is 1.31 * 9 ms plus the full depth of 2.75 ms,
        // about 14.5 ms.
        leftLine.prepare ((int) (0.05 * fs) + 4);
        rightLine.prepare ((int) (0.05 * fs) + 4);
        // 100 to the power of 0.3, times 0.05, is about 0.2 Hz, so one sweep takes around five
        // seconds.
        lfo.prepare (std::pow (100.0, 0.3) * 0.05, fs, 0.0);
        base = (float) (0.009 * fs);
        // Half the depth is used as both offset and swing, so the added delay runs from 0 to 2.75
        // ms and no tap gets shorter than its base.
        halfDepth = 0.5f * (float) (0.0055 * fs * 0.5);
        const EffectMath::MixGains gains (0.45);
        dry = gains.dry;
        wet = gains.wet * 1.25f;
    }

    void process (float* left, float* right, int n)
    {
        // Done once per call and followed by a step per sample, so the place where a block starts
        // can affect rounding. That is why effect and reference are fed the same blocks.
        lfo.resync();

        for (int i = 0; i < n; ++i)
        {
            leftLine.write (left[i]);
            rightLine.write (right[i]);
            const auto sinA = (float) lfo.sine, cosA = (float) lfo.cosine;
            // Uses sin (a + b) = sin a cos b + cos a sin b, so a single oscillator gives the sweep
            // for every tap.
            const auto sweep = [&] (size_t k) { return sinA * std::cos (offsets[k]) + cosA * std::sin (offsets[k]); };
            // Either pair below takes one tap from each input channel, so a sound on one side
            // still reaches both outputs.
            const auto tap1 = rightLine.read ((halfDepth + halfDepth * sweep (0)) + 1.31f * base);
            const auto tap2 = leftLine.read ((halfDepth + halfDepth * sinA) + base);
            const auto tap3 = leftLine.read ((halfDepth + halfDepth * sweep (1)) + 1.31f * base);
            const auto tap4 = rightLine.read ((halfDepth + halfDepth * sweep (2)) + base);
            const auto p = (tap1 + tap2) * 0.5f, q = (tap3 + tap4) * 0.5f;
            // With 0.5 for the middle and 0.4 for the side, the left wet signal is 0.9 p + 0.1 q
            // and the right one 0.1 p + 0.9 q, slightly narrower than the taps themselves.
            const auto side = (p - q) * 0.4f, mid = (p + q) * 0.5f;
            left[i] = dry * left[i] + (mid + side) * wet;
            right[i] = dry * right[i] + (mid - side) * wet;
            lfo.advance();
        }
    }
};

/** The ensemble one sample and one tap at a time. */
struct ReferenceEnsemble
{
    DelayLine line;
    // A slow sweep at 0.63 Hz moves the taps by up to 2 ms, and a fast one at 6.1 Hz adds a
    // shimmer of up to 0.25 ms.
    EffectMath::QuadratureLfo slow, fast;
    float ms = 0.0f, smoothing = 0.0f, dry = 0.0f, wet = 0.0f, leftState = 0.0f, rightState = 0.0f;

    explicit ReferenceEnsemble (double fs)
    {
        // The delays stay between 3.75 and 8.25 ms, well within the 30 ms held here.
        line.prepare ((int) (0.03 * fs) + 4);
        slow.prepare (0.63, fs, 0.0);
        fast.prepare (6.1, fs, 0.0);
        ms = (float) (0.001 * fs);
        smoothing = (float) EffectMath::onePoleStep (7000.0, fs);
        const EffectMath::MixGains gains (0.8);
        dry = gains.dry;
        wet = 1.3f * gains.wet;
    }

    void process (float* left, float* right, int n)
    {
        slow.resync();
        fast.resync();

        for (int i = 0; i < n; ++i)
        {
            line.write ((left[i] + right[i]) * 0.5f);
            std::array<float, 3> taps {};

            for (size_t j = 0; j < 3; ++j)
            {
                // The three taps are a third of a cycle apart, for the slow and the fast sweep
                // alike.
                const auto offset = (double) j * EffectMath::twoPi / 3.0;
                const auto c = (float) std::cos (offset), s = (float) std::sin (offset);
                taps[j] = line.read (6.0f * ms + 2.0f * ms * ((float) slow.sine * c + (float) slow.cosine * s)
                                     + 0.25f * ms * ((float) fast.sine * c + (float) fast.cosine * s));
            }

            // Tap 0 belongs to the left and tap 2 to the right, while tap 1 goes to both at 0.55.
            // The sum is then smoothed by a one-pole filter with its own memory per side.
            leftState += (0.62f * (taps[0] + 0.55f * taps[1]) - leftState) * smoothing;
            rightState += (0.62f * (taps[2] + 0.55f * taps[1]) - rightState) * smoothing;
            left[i] = dry * left[i] + wet * leftState;
            right[i] = dry * right[i] + wet * rightState;
            slow.advance();
            fast.advance();
        }
    }
};

struct ModulationCase
{
    bool ensemble;
    double rate;
    int blockSize;
};

class ModulationAgainstReference : public ::testing::TestWithParam<ModulationCase>
{
};

// Works for any effect with prepare and process and a reference built from the sample rate alone.
template <typename Fx, typename Reference>
void expectSameModulation (double rate, int blockSize)
{
    // Several seconds of noise, so every tap sweeps through its whole range.
    const auto length = (size_t) (3.5 * rate);
    Stereo input (length);
    NoiseSource noise;

    for (size_t i = 0; i < length; ++i)
    {
        input.left[i] = 0.5f * noise.next();
        input.right[i] = 0.5f * noise.next();
    }

    auto actual = input, expected = input;
    Fx fx;
    // Nothing is set after prepare, so the constants in the reference have to equal the values the
    // effect starts with.
    fx.prepare (rate);
    Reference reference (rate);

    for (size_t start = 0; start < length; start += (size_t) blockSize)
    {
        const auto n = (int) std::min<size_t> ((size_t) blockSize, length - start);
        fx.process (actual.left.data() + start, actual.right.data() + start, n);
        reference.process (expected.left.data() + start, expected.right.data() + start, n);
    }

    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_NEAR (actual.left[i], expected.left[i], 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (actual.right[i], expected.right[i], 1.0e-6f) << "sample " << i;
    }
}

TEST_P (ModulationAgainstReference, SoundsLikeTheTapsReadOneByOne)
{
    const auto c = GetParam();

    if (c.ensemble)
        expectSameModulation<EnsembleFx, ReferenceEnsemble> (c.rate, c.blockSize);
    else
        expectSameModulation<ChorusFx, ReferenceChorus> (c.rate, c.blockSize);
}

// At 8 kHz the chorus lines here are prepared for 404 samples and the ensemble line for 244, both
// shorter than the block of 1024.
INSTANTIATE_TEST_SUITE_P (Rates, ModulationAgainstReference,
                          // At 8 kHz the lines are too short for the longest stretch the effects work ahead.
                          ::testing::Values (ModulationCase { false, 44100.0, 512 }, ModulationCase { false, 48000.0, 7 },
                                             ModulationCase { false, 96000.0, 4096 }, ModulationCase { false, 8000.0, 1024 },
                                             ModulationCase { true, 44100.0, 512 }, ModulationCase { true, 48000.0, 7 },
                                             ModulationCase { true, 96000.0, 4096 }, ModulationCase { true, 8000.0, 1024 }),
                          [] (const auto& row)
                          {
                              return std::string (row.param.ensemble ? "Ensemble" : "Chorus") + std::to_string ((int) row.param.rate)
                                     + "HzIn" + std::to_string (row.param.blockSize);
                          });

//==============================================================================
/** The echo one sample at a time: glide, read, damp, write. */
struct ReferenceEcho
{
    DelayLine leftLine, rightLine;
    // A delay of 0 means that no time has been set yet.
    double rate, delay = 0.0, glide;
    float damping, leftState = 0.0f, rightState = 0.0f;

    // The damping cutoff, 800 * 20 to the power of 0.45, is about 3.1 kHz.
    explicit ReferenceEcho (double fs)
        : rate (fs), glide (1.0 - EffectMath::decayPerSample (0.08, fs)),
          damping ((float) EffectMath::onePoleStep (800.0 * std::pow (20.0, 0.45), fs))
    {
        // Room for 2.6 seconds, a little more than the 2.5 seconds that the time is limited to
        // below.
        leftLine.prepare ((int) (2.6 * fs) + 4);
        rightLine.prepare ((int) (2.6 * fs) + 4);
    }

    void process (float* left, float* right, int n, double seconds, float repeats)
    {
        // At least two samples, because the lines are read before this sample is written. A time
        // of 0.4018 s at 48 kHz gives 19286.4, so the read distance is often fractional.
        const auto target = std::max (std::min (seconds, 2.5) * rate, 2.0);
        // Repeats are held to 0 to 0.9 and then scaled, so the feedback is 0.855 at most and the
        // echoes die away. The 0.6 used in the test gives 0.57.
        const auto feedback = std::min (std::max (repeats, 0.0f), 0.9f) * 0.95f;
        // The first call jumps straight to its time. Otherwise the delay would glide up from zero
        // and bend the first echoes.
        delay = delay <= 0.0 ? target : delay;

        for (int i = 0; i < n; ++i)
        {
            delay += (target - delay) * glide;
            // Both lines are read before either is written, as each feeds the other.
            const auto l = leftLine.read (delay), r = rightLine.read (delay);
            leftState += (l - leftState) * damping;
            rightState += (r - rightState) * damping;
            // The input enters the left line alone and the feedback crosses over, so the first
            // echo is on the left, the second on the right, and so on in turn.
            leftLine.write ((left[i] + right[i]) * 0.5f + feedback * rightState);
            rightLine.write (feedback * leftState);
            // The output is the echo without the dry input, taken before damping. A repeat
            // therefore sounds duller from its second pass on.
            left[i] = 1.1f * l;
            right[i] = 1.1f * r;
        }
    }
};

struct EchoCase
{
    double rate;
    int blockSize;
};

class EchoAgainstReference : public ::testing::TestWithParam<EchoCase>
{
};

// Bursts at a fixed time, where the echo reads ahead in stretches, then a
// new time gliding in and settling again; short times too, where it may not.
TEST_P (EchoAgainstReference, RepeatsLikeTheLinesRunSampleBySample)
{
    const auto c = GetParam();
    const auto length = (size_t) (4.0 * c.rate);
    Stereo input (length);
    NoiseSource noise;

    for (size_t i = 0; i < length; ++i)
    {
        // Cuts the noise into quarter seconds and keeps one in three, so echoes can be heard
        // against silence.
        const auto burst = (i / (size_t) (0.25 * c.rate)) % 3 == 0 ? 0.5f : 0.0f;
        input.left[i] = burst * noise.next();
        input.right[i] = burst * noise.next();
    }

    auto actual = input, expected = input;
    EchoFx echo;
    echo.prepare (c.rate);
    ReferenceEcho reference (c.rate);

    for (size_t start = 0; start < length; start += (size_t) c.blockSize)
    {
        const auto n = (int) std::min<size_t> ((size_t) c.blockSize, length - start);
        // The time is chosen from the start of the block, so effect and reference change it on the
        // same sample. The last value of 1 ms is 48 samples at 48 kHz, far shorter than the larger
        // blocks.
        const auto seconds = start < length / 3 ? 0.4018 : (start < 2 * length / 3 ? 0.25 : 0.001);
        echo.process (actual.left.data() + start, actual.right.data() + start, n, seconds, 0.6f);
        reference.process (expected.left.data() + start, expected.right.data() + start, n, seconds, 0.6f);
    }

    for (size_t i = 0; i < length; ++i)
    {
        // No tolerance here: reading ahead must leave the arithmetic and its order unchanged.
        ASSERT_EQ (actual.left[i], expected.left[i]) << "sample " << i;
        ASSERT_EQ (actual.right[i], expected.right[i]) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EchoAgainstReference,
                          ::testing::Values (EchoCase { 44100.0, 512 }, EchoCase { 48000.0, 7 }, EchoCase { 96000.0, 4096 },
                                             EchoCase { 48000.0, 1 }),
                          [] (const auto& row)
                          { return std::to_string ((int) row.param.rate) + "HzIn" + std::to_string (row.param.blockSize); });

//==============================================================================
/** The limiter with the loudest sample of its window searched afresh every
    sample, on noise that swells from quiet to far past full scale in bursts,
    so the gain dives, holds and recovers again and again. */
TEST (LimiterAgainstReference, FollowsTheLoudestSampleOfTheWholeWindow)
{
    constexpr double rate = 48000.0;
    constexpr size_t length = 96000;
    Stereo input (length);
    NoiseSource noise;

    for (size_t i = 0; i < length; ++i)
    {
        // Rises from 0 to almost 4 every quarter second. Bursts of 40 samples multiply the left
        // channel by 2.5 and come every 997 samples, so they hit the swell at a different point
        // each time.
        const auto swell = (float) (i % 12000) / 3000.0f;
        const auto burst = i % 997 < 40 ? 2.5f : 1.0f;
        input.left[i] = swell * burst * noise.next();
        input.right[i] = 0.5f * swell * noise.next();
    }

    // One copy is enough, because the expected values are worked out below from the untouched
    // input.
    auto actual = input;
    LimiterFx limiter;
    limiter.prepare (rate);

    for (size_t start = 0, k = 0; start < length; ++k)
    {
        // Blocks of 7, 512 and 512 in turn, so the window and the delay have to carry over from
        // block to block at uneven places.
        const auto n = std::min<size_t> (k % 3 == 0 ? 7 : 512, length - start);
        limiter.process (actual.left.data() + start, actual.right.data() + start, (int) n);
        start += n;
    }

    // 1.5 ms at 48 kHz is 72 samples, used both as the length of the window and as the delay of
    // the output.
    const auto lookAhead = (size_t) std::lround (0.0015 * rate);
    // About 0.067 of the remaining distance per sample. Over 72 samples that covers 1 - exp (-5),
    // about 99.3 percent, so the gain is nearly down when the loud sample comes out.
    const auto attack = (float) (1.0 - std::exp (-5.0 / (double) lookAhead));
    const auto release = (float) EffectMath::decayPerSample (0.12, rate);
    auto gain = 1.0f;

    for (size_t i = 0; i < length; ++i)
    {
        auto peak = 0.0f;

        // Covers the newest 72 samples of both channels, from i - 71 to i. The test on i + 1 keeps
        // the unsigned subtraction from wrapping around at the start.
        for (size_t j = i + 1 > lookAhead ? i + 1 - lookAhead : 0; j <= i; ++j)
            peak = std::max ({ peak, std::abs (input.left[j]), std::abs (input.right[j]) });

        // A peak of 1.782 gives a gain of 0.5, which brings it to 0.891, about 1 dB below full
        // scale. Quieter windows aim for a gain of 1.
        const auto target = peak > 0.891f ? 0.891f / peak : 1.0f;
        // The gain falls with the fast attack and climbs back with the slow release. Both channels
        // share it, so the stereo balance does not shift.
        gain = target < gain ? gain + (target - gain) * attack : target + (gain - target) * release;

        // For the first 72 samples the delay has nothing to give, and silence is expected.
        const auto delayedLeft = i >= lookAhead ? input.left[i - lookAhead] : 0.0f;
        const auto delayedRight = i >= lookAhead ? input.right[i - lookAhead] : 0.0f;
        // The gain approaches its target without quite reaching it, so a sudden peak can still
        // come out above 1 and is clamped.
        ASSERT_EQ (actual.left[i], std::clamp (delayedLeft * gain, -1.0f, 1.0f)) << "sample " << i;
        ASSERT_EQ (actual.right[i], std::clamp (delayedRight * gain, -1.0f, 1.0f)) << "sample " << i;
    }
}

//==============================================================================
/** The speaker's band, then tanh (1.2 x) / 1.2 from the library. */
TEST (SpeakerAgainstReference, ClipsLikeTheLibraryTanh)
{
    constexpr double rate = 48000.0;
    constexpr size_t length = 24000;
    Stereo input (length);
    NoiseSource noise;

    // From a whisper to far into the clip, with silence in between.
    for (size_t i = 0; i < length; ++i)
    {
        // A quarter at a very low level, a quarter of silence, then a rise from 0 to about 2.4
        // that drives the clip hard.
        const auto level = i < length / 4 ? 1.0e-4f : (i < length / 2 ? 0.0f : 0.02f * (float) (i - length / 2) / 100.0f);
        input.left[i] = level * noise.next();
        input.right[i] = level * noise.next();
    }

    auto actual = input;
    SpeakerFx speaker;
    speaker.prepare (rate);

    for (size_t start = 0; start < length; start += 512)
        speaker.process (actual.left.data() + start, actual.right.data() + start, (int) std::min<size_t> (512, length - start));

    // The factor for a boost of 3.5 dB, about 1.22. Dividing by 40 instead of 20 gives the square
    // root of the gain, the usual form for a peaking filter.
    const auto presence = std::pow (10.0, 3.5 / 40.0);

    // Turns the input itself into the expected output, which is possible because the speaker has
    // already worked on its own copy.
    for (auto* channel : { &input.left, &input.right })
    {
        // Built anew for each channel, so the right one does not start with the filter memory of
        // the left.
        Biquad sections[] { Biquad::highPass (110.0, 0.7, rate), Biquad::peaking (1900.0, 1.0, presence, rate),
                            Biquad::lowPass (7000.0, 0.7, rate) };

        for (auto& x : *channel)
        {
            // From the inside out: the high pass first, then the peak, then the low pass, before
            // the clip.
            const auto y = sections[2].process (sections[1].process (sections[0].process (x)));
            // Dividing by 1.2 again leaves quiet sounds at their level, as tanh (x) is close to x
            // near zero. Loud ones level off at 1 / 1.2, about 0.83.
            x = (float) std::tanh ((double) (1.2f * y)) / 1.2f;
        }
    }

    for (size_t i = 0; i < length; ++i)
    {
        // The fixed part covers the quiet and silent stretches, where a purely relative tolerance
        // would shrink to nothing. The relative part is about one rounding step of a float.
        ASSERT_NEAR (actual.left[i], input.left[i], 1.0e-7f + 1.0e-7f * std::abs (input.left[i])) << "sample " << i;
        ASSERT_NEAR (actual.right[i], input.right[i], 1.0e-7f + 1.0e-7f * std::abs (input.right[i])) << "sample " << i;
    }
}

} // namespace
} // namespace QVT
