/*
 * Plays hits through a drum synth and checks the samples and voice state that come out against
 * values worked out separately in the tests. The usual path is to copy a prepared synth, select a
 * kit, trigger hits and render, with the small helpers splitting the render so that a hit starts
 * on its exact sample. Copies keep the playing state of one test out of the next, while the
 * rendered kits behind them are shared. Tests about kits that are not rendered yet build their own
 * store, so that they control when a kit becomes available and which requests are seen.
 */
#include "sound/DrumSynth.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QVT
{
namespace
{
    using enum DrumKit::Instrument;

    // Positions in the built-in kit list, passed straight to selectKit and render. Tests also use
    // them as bit numbers in the request mask, so discoGlass shows up there as 1u << 2, which is
    // 4.
    static constexpr int tinBox = 0, pocket = 1, discoGlass = 2, rubber = 3, toy = 4, studioLo = 5;

    const KitSamples& kitSamples (int kit)
    {
        // Called both to get a kit rendered before a synth needs it and to read its stored buffers
        // and rate for the expected values.
        return RenderedKits::builtIn().render (kit);
    }

    /** Each output rate is prepared once, with every kit rendered, and copied
        into the tests; no kit is selected in the shared copies. */
    const DrumSynth& preparedAt (double outputRate)
    {
        // Keyed by the exact rate. Looking up a new rate inserts a null pointer, which is what
        // marks it as still to be prepared, and the static lifetime keeps the returned reference
        // valid for later tests.
        static std::map<double, std::unique_ptr<DrumSynth>> prepared;
        auto& synth = prepared[outputRate];

        if (synth == nullptr)
        {
            // Rendering comes first so that a test's selectKit finds its kit ready. With a missing
            // kit, a hit would be dropped or play on the kit used before.
            for (int kit = 0; kit < numDrumKits; ++kit)
                kitSamples (kit);

            synth = std::make_unique<DrumSynth>();
            synth->prepare (outputRate);
        }

        return *synth;
    }

    DrumSynth synthWithKit (double outputRate, int kit)
    {
        // Plain auto drops the const reference and makes a copy, so selecting a kit here leaves
        // the shared synth without one.
        auto synth = preparedAt (outputRate);
        synth.selectKit (kit);
        return synth;
    }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    // A list of these must be sorted by atSample, because renderHits looks no further than the
    // next entry.
    struct Hit
    {
        int atSample;
        int instrument;
        float gain = 1.0f;
        // In semitones, where 0 plays the buffer at its own pitch.
        float tune = 0.0f;
    };

    /** Renders in blocks of blockSize, split at every hit as the engine would. */
    Stereo renderHits (DrumSynth& synth, const std::vector<Hit>& hits, int numSamples, int blockSize = 512)
    {
        Stereo out{std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples)};
        size_t next = 0;

        for (int done = 0; done < numSamples;)
        {
            // Starts the hits due at this sample in list order, so two hits on the same sample
            // both begin here. A hit at or after numSamples is never reached.
            while (next < hits.size() && hits[next].atSample <= done)
            {
                synth.triggerDrum (hits[next].instrument, hits[next].gain, hits[next].tune);
                ++next;
            }

            auto count = std::min (blockSize, numSamples - done);

            // Ends the block where the next hit starts. With blocks of 512 and a hit at 700, the
            // blocks are 512 and 188 samples, then the hit is triggered. The loop above has used
            // up anything due by now, so count stays at least 1 and the render moves on.
            if (next < hits.size())
                count = std::min (count, hits[next].atSample - done);

            synth.render (out.left.data() + done, out.right.data() + done, count);
            done += count;
        }

        return out;
    }

    /** Renders one sample at a time for as long as any voice sounds. */
    std::vector<float> renderWhileSounding (DrumSynth& synth, int maxSamples)
    {
        std::vector<float> left;

        // Steps of one sample make the size of the result the exact number of samples until the
        // last voice ended. The limit stops the loop if a voice fails to end, and the right
        // channel is dropped.
        while (synth.getActiveVoiceCount() > 0 && (int) left.size() < maxSamples)
        {
            float l = 0.0f, r = 0.0f;
            synth.render (&l, &r, 1);
            left.push_back (l);
        }

        return left;
    }

    // Equal-power panning: the squares of the left and right gains add up to about 2 at any pan.
    // In the centre both are sqrt (0.5) * 1.4142, close to 1, and fully to one side that side gets
    // 1.4142 and the other 0.
    float panGain (int instrument, bool isLeft)
    {
        const auto pan = drumInstrumentPlacements[(size_t) instrument].pan;
        return std::sqrt ((1.0f + (isLeft ? -pan : pan)) / 2.0f) * 1.4142f;
    }

    //==============================================================================
    struct ChokeCase
    {
        const char* name;
        int kit;
        double outputRate;
        int ringing;                // struck at the start
        int striking;               // struck while the first one rings
        double fadeMs;              // 0: the ringing hit is left alone
        double repeatAfterMs = 0.0; // the striking hit again, this long after the first
    };

    class DrumSynthChoke : public ::testing::TestWithParam<ChokeCase>
    {
    };

    TEST_P (DrumSynthChoke, TheRingingHitFadesLinearlyOverItsChokeTime)
    {
        const auto& row = GetParam();
        SCOPED_TRACE (row.name);

        // The strike comes 50 ms in and the render goes on for 200 ms after it. At 48 kHz that is
        // sample 2400 out of 12000, well beyond the longest fade of 25 ms.
        const auto strikeAt = (int) (0.05 * row.outputRate);
        const auto total = strikeAt + (int) (0.2 * row.outputRate);

        std::vector<Hit> strikes{{strikeAt, row.striking}};

        if (row.repeatAfterMs > 0.0)
            strikes.push_back ({strikeAt + (int) (row.repeatAfterMs * row.outputRate / 1000.0), row.striking});

        // The ringing hit goes in front because it starts at sample 0 and the list has to stay
        // sorted.
        auto both = strikes;
        both.insert (both.begin(), Hit{0, row.ringing});

        // Three copies of one synth start from the same state, so nothing but the choice of hits
        // can make their output differ.
        auto alone = synthWithKit (row.outputRate, row.kit);
        auto strikesOnly = alone;
        auto together = alone;

        // The bus is linear, so what the ringing hit adds is the difference
        // between playing with it and without it.
        const auto ringingAlone = renderHits (alone, {{0, row.ringing}}, total).left;
        const auto withoutRinging = renderHits (strikesOnly, strikes, total).left;
        const auto withRinging = renderHits (together, both, total).left;

        std::vector<float> contribution ((size_t) total);

        for (size_t i = 0; i < contribution.size(); ++i)
            contribution[i] = withRinging[i] - withoutRinging[i];

        // Until the strike, the ringing hit has to sound just as it does alone. This also shows
        // that the subtraction isolates it before the fade is judged.
        for (int i = 0; i < strikeAt; ++i)
            ASSERT_NEAR (contribution[(size_t) i], ringingAlone[(size_t) i], 1.0e-5f) << "before the strike, sample " << i;

        // With no fade expected, the hit must match its solo sound to the end. Returning here also
        // keeps a zero fade length out of the divisions below.
        if (row.fadeMs <= 0.0)
        {
            for (int i = strikeAt; i < total; ++i)
                ASSERT_NEAR (contribution[(size_t) i], ringingAlone[(size_t) i], 1.0e-5f) << "a hit that should ring on was cut, sample " << i;

            return;
        }

        // Kept as a fraction, since 4 ms at 44.1 kHz is 176.4 samples. The loop then compares 176
        // samples, but the ramp still falls at the true rate.
        const auto fadeSamples = row.fadeMs * row.outputRate / 1000.0;
        double error = 0.0, energy = 0.0;

        for (int i = strikeAt; i < strikeAt + (int) fadeSamples; ++i)
        {
            // Starts at 1 on the strike itself. For 10 ms at 48 kHz the fade is 480 samples long,
            // so the ramp is at 0.5 after 240.
            const auto ramp = 1.0 - (double) (i - strikeAt) / fadeSamples;
            const auto expected = (double) ringingAlone[(size_t) i] * ramp;
            // The error is summed over the whole fade and weighed against the energy of the
            // expected sound. The bus smoothing makes the output trail the ideal ramp a little,
            // which a tight check on single samples would reject.
            error += std::pow ((double) contribution[(size_t) i] - expected, 2.0);
            energy += expected * expected;
        }

        // Must come before the division: a silent ringing hit would give 0 / 0 and prove nothing
        // about the fade.
        ASSERT_GT (energy, 0.0) << "the ringing hit is silent where it should fade";
        EXPECT_LT (error / energy, 0.01) << "the fade does not follow a linear ramp over " << row.fadeMs << " ms";

        // A few samples for the bus smoothing to settle, then nothing of the old hit.
        static constexpr int settleSamples = 64;

        for (int i = strikeAt + (int) fadeSamples + settleSamples; i < total; ++i)
            ASSERT_NEAR (contribution[(size_t) i], 0.0f, 1.0e-6f) << "still sounding at sample " << i;
    }

    // Hats fade in 10 ms, cymbals in 25 ms and drums in 4 ms. In the repeat case the second closed
    // hat lands 240 samples into a fade of 480, and a restarted fade would leave the ramp and
    // still sound when silence is due. The last three rows have no fade, which shows that an open
    // hat is closed by the closed hat but not the other way round.
    INSTANTIATE_TEST_SUITE_P (ChokeGroups, DrumSynthChoke,
                              ::testing::Values (ChokeCase{"closed hat closes the open hat", studioLo, 48000.0, openHat, closedHat, 10.0},
                                                 ChokeCase{"a second closed hat does not restart that fade", studioLo, 48000.0, openHat, closedHat, 10.0, 5.0},
                                                 ChokeCase{"pedal hat closes the open hat", discoGlass, 44100.0, openHat, pedalHat, 10.0},
                                                 ChokeCase{"crash retriggered", studioLo, 48000.0, crash, crash, 25.0},
                                                 ChokeCase{"ride retriggered", tinBox, 96000.0, ride, ride, 25.0},
                                                 ChokeCase{"snare retriggered", pocket, 48000.0, snare, snare, 4.0},
                                                 ChokeCase{"kick retriggered", rubber, 44100.0, kick, kick, 4.0},
                                                 ChokeCase{"kick leaves the open hat ringing", studioLo, 48000.0, openHat, kick, 0.0},
                                                 ChokeCase{"open hat leaves the closed hat ringing", studioLo, 48000.0, closedHat, openHat, 0.0},
                                                 ChokeCase{"ride leaves the crash ringing", studioLo, 48000.0, crash, ride, 0.0}));

    //==============================================================================
    struct TuneCase
    {
        float semitones;
        double speed; // how much faster than untuned the buffer is read
    };

    class DrumSynthTune : public ::testing::TestWithParam<TuneCase>
    {
    };

    // Plays one tom on two copies of the same synth, untuned and tuned, and checks the length
    // first and then the samples themselves.
    TEST_P (DrumSynthTune, TuningChangesPitchAndLengthTogether)
    {
        // The unsmoothed kit at four times its rate reads 0.25 buffer samples
        // per output sample, and every tuned step is then exact in binary.
        static constexpr double outputRate = 32000.0;
        static constexpr int maxSamples = 200000;

        const auto& row = GetParam();
        SCOPED_TRACE ("tune " + std::to_string (row.semitones));

        auto untunedSynth = synthWithKit (outputRate, toy);
        auto tunedSynth = untunedSynth;

        untunedSynth.triggerDrum (lowTom, 1.0f, 0.0f);
        const auto untuned = renderWhileSounding (untunedSynth, maxSamples);
        tunedSynth.triggerDrum (lowTom, 1.0f, row.semitones);
        const auto tuned = renderWhileSounding (tunedSynth, maxSamples);

        // Reading at twice the speed uses the buffer up in half the time. One sample of slack
        // covers the last step, which rarely lands exactly on the end.
        EXPECT_NEAR ((double) tuned.size(), (double) untuned.size() / row.speed, 1.0) << "wrong length";

        // Same waveform, read faster or slower: an octave up is every other sample.
        const auto faster = std::max (row.speed, 1.0);
        // At least one of the two factors is 1, so the shorter sound is walked sample by sample
        // and the longer one in jumps. At speed 2, tuned[i] is compared with untuned[2 * i], and
        // at speed 0.25, tuned[4 * i] with untuned[i].
        const auto slower = std::max (1.0 / row.speed, 1.0);

        // Stops at the end of whichever sound runs out first. Exact equality is possible because
        // this kit has no bus smoothing, whose memory would make the output depend on the reading
        // speed.
        for (size_t i = 0; (double) i * faster < (double) untuned.size() && (double) i * slower < (double) tuned.size(); ++i)
            ASSERT_EQ (tuned[(size_t) ((double) i * slower)], untuned[(size_t) ((double) i * faster)]) << "at " << i;
    }

    // Speed is 2 to the power of semitones / 12, held to two octaves either way, so 30 gives the
    // same 4.0 as 24 and -40 the same 0.25 as -24. The tiny tune in the last row must give exactly
    // the untuned samples.
    INSTANTIATE_TEST_SUITE_P (Semitones, DrumSynthTune,
                              ::testing::Values (TuneCase{12.0f, 2.0},
                                                 TuneCase{24.0f, 4.0},
                                                 TuneCase{30.0f, 4.0},
                                                 TuneCase{-12.0f, 0.5},
                                                 TuneCase{-24.0f, 0.25},
                                                 TuneCase{-40.0f, 0.25},
                                                 TuneCase{0.00005f, 1.0}));

    TEST (DrumSynthPlayback, TinBoxAt44100StepsAQuarterOfAStoredSample)
    {
        auto synth = synthWithKit (44100.0, tinBox);
        synth.triggerDrum (kick, 1.0f, 0.0f);

        const auto& voice = synth.getVoice (0);
        ASSERT_TRUE (voice.active);
        // This kit is stored at 10000 samples per second, and 10000 / 44100 is about 0.22676.
        EXPECT_NEAR (voice.step, 0.2268, 0.00005);

        const auto storedSamples = (double) kitSamples (tinBox).buffers[kick].size();
        const auto sounding = renderWhileSounding (synth, 100000);
        // The voice ends when its position passes the last stored sample, so it lasts the stored
        // length times 4.41, rounded up. The slack of one allows for rounding that builds up as
        // the step is added again and again.
        EXPECT_NEAR ((double) sounding.size(), std::ceil (storedSamples * 44100.0 / 10000.0), 1.0);
    }

    TEST (DrumSynthPlayback, HitsStartedBeforeAKitChangeFinishOnTheirOwnKit)
    {
        auto synth = synthWithKit (48000.0, studioLo);
        synth.triggerDrum (crash, 1.0f, 0.0f);

        std::vector<float> left (4800), right (4800);
        synth.render (left.data(), right.data(), (int) left.size());
        // The crash has been sounding for 100 ms at this point. If the voice followed the selected
        // kit, its remaining length would come from another buffer and another rate.
        synth.selectKit (tinBox);

        const auto rest = renderWhileSounding (synth, 500000);
        // Stored at 32000 and played at 48000, each stored sample lasts 1.5 output samples.
        const auto studioCrashSamples = (double) kitSamples (studioLo).buffers[crash].size() * 48000.0 / 32000.0;
        EXPECT_NEAR ((double) (left.size() + rest.size()), std::ceil (studioCrashSamples), 1.0);
    }

    //==============================================================================
    TEST (DrumSynthKits, AKitNotRenderedYetIsAskedForAndPlaysAsUsualOnceItIs)
    {
        // A private store starts with nothing rendered and keeps requests of other synths out of
        // the mask. It is declared before the synth that refers to it, so it is destroyed after
        // it.
        RenderedKits store;
        DrumSynth synth (store);
        synth.prepare (48000.0);
        synth.selectKit (discoGlass);
        // Requests come back as one bit per kit, and taking them clears them, which the zero at
        // the end of this test relies on.
        EXPECT_EQ (store.takeRequests(), 1u << discoGlass);

        synth.triggerDrum (snare, 1.0f, 0.0f);
        // No earlier kit is rendered that could stand in, so the hit is dropped and is not kept
        // for later.
        EXPECT_EQ (synth.getActiveVoiceCount(), 0) << "nothing to play yet";
        EXPECT_EQ (store.takeRequests(), 1u << discoGlass) << "each hit asks again";

        // The synth is not told about this and selectKit is not called again: the next hit has to
        // find the kit by itself.
        store.render (discoGlass);
        auto reference = synthWithKit (48000.0, discoGlass);
        // The fresh reference never had a dropped hit, so exact equality shows that the early one
        // left no trace. The second hit at 700 falls inside a block of 512 and forces a split.
        const auto expected = renderHits (reference, {{0, snare}, {700, kick}}, 6000);
        const auto played = renderHits (synth, {{0, snare}, {700, kick}}, 6000);
        EXPECT_EQ (played.left, expected.left);
        EXPECT_EQ (played.right, expected.right);
        EXPECT_EQ (store.takeRequests(), 0u);
    }

    struct WaitingKitCase
    {
        const char* name;
        int rendered;
        int selected; // not rendered when selected
    };

    class DrumSynthWaitingKit : public ::testing::TestWithParam<WaitingKitCase>
    {
    };

    TEST_P (DrumSynthWaitingKit, HitsPlayOnTheLastRenderedKitUntilTheSelectedOneIsRendered)
    {
        const auto& row = GetParam();
        SCOPED_TRACE (row.name);

        RenderedKits store;
        store.render (row.rendered);
        DrumSynth synth (store);
        synth.prepare (48000.0);
        // The order matters: the rendered kit must have been in use before the missing one is
        // selected, or there would be nothing to fall back on.
        synth.selectKit (row.rendered);
        synth.selectKit (row.selected);
        // Reports the kit that was asked for, even while hits still play on the other one.
        EXPECT_EQ (synth.getSelectedKit(), row.selected);

        synth.triggerDrum (kick, 1.0f, 0.0f);
        ASSERT_TRUE (synth.getVoice (0).active);
        EXPECT_EQ (synth.getVoice (0).kit, row.rendered);
        // Selecting and striking ask for the same kit, and as the mask has one bit per kit, the
        // repeated request does not show.
        EXPECT_EQ (store.takeRequests(), 1u << row.selected);

        store.render (row.selected);
        synth.triggerDrum (snare, 1.0f, 0.0f);
        // With slot 0 still sounding, the second hit goes into slot 1.
        ASSERT_TRUE (synth.getVoice (1).active);
        EXPECT_EQ (synth.getVoice (1).kit, row.selected);
        EXPECT_EQ (synth.getVoice (0).kit, row.rendered) << "the earlier hit keeps its kit";
    }

    INSTANTIATE_TEST_SUITE_P (Kits, DrumSynthWaitingKit,
                              ::testing::Values (WaitingKitCase{"Tin Box, then Studio Lo", tinBox, studioLo},
                                                 WaitingKitCase{"Toy, then Pocket", toy, pocket}));

    //==============================================================================
    struct SmoothingCase
    {
        int kit;
        double outputRate;
        double cutoffHz; // 0: no smoothing
    };

    class DrumSynthSmoothing : public ::testing::TestWithParam<SmoothingCase>
    {
    };

    // Rebuilds the left channel from the stored buffer and compares it with the render, sample by
    // sample.
    TEST_P (DrumSynthSmoothing, TheBusIsRoundedOffAtTheKitsCutoff)
    {
        static constexpr int numSamples = 4000;
        static constexpr float gain = 0.8f;
        static constexpr double twoPi = 6.283185307179586;

        const auto& row = GetParam();
        SCOPED_TRACE (std::string (builtInDrumKitAt (row.kit).name) + " at " + std::to_string (row.outputRate));

        auto synth = synthWithKit (row.outputRate, row.kit);
        const auto out = renderHits (synth, {{0, clave, gain}}, numSamples).left;

        // The held samples as a plain sampler would play them, then the smoothing.
        const auto& buffer = kitSamples (row.kit).buffers[clave];
        // Stored samples per output sample. For Tin Box at 48 kHz this is 10000 / 48000, about
        // 0.208, so a stored sample is held for four or five output samples.
        const auto step = (double) kitSamples (row.kit).rate / row.outputRate;
        // The usual one-pole coefficient. For 4200 Hz at 48 kHz it is 1 - exp (-0.55), about 0.42.
        // A value of 1 makes both stages pass their input straight through, which serves as no
        // smoothing.
        const auto coefficient = row.cutoffHz > 0.0 ? 1.0 - std::exp (-twoPi * row.cutoffHz / row.outputRate) : 1.0;
        double position = 0.0, first = 0.0, second = 0.0;

        for (size_t i = 0; i < (size_t) numSamples; ++i, position += step)
        {
            // Cutting the position down to a whole index holds the sample without interpolation.
            // Past the end the input is zero, so the dying away of the smoothing is compared as
            // well.
            const auto stored = position < (double) buffer.size() ? buffer[(size_t) position] : 0.0f;
            const auto held = (double) stored * gain * panGain (clave, true);
            // Two equal stages in a row, and the second takes the value the first has just
            // reached. Updating them in the other order would delay the result by one sample.
            first += coefficient * (held - first);
            second += coefficient * (first - second);
            ASSERT_NEAR (out[i], second, 2.0e-5) << "sample " << i;
        }
    }

    // For Tin Box and Studio Lo the cutoff is 0.42 of the stored rate: 4200 for 10000 and 13440
    // for 32000. At an output rate of 32000 the last row expects 12800 instead, which is 0.4 of
    // the output rate.
    INSTANTIATE_TEST_SUITE_P (Kits, DrumSynthSmoothing,
                              ::testing::Values (SmoothingCase{toy, 48000.0, 0.0},
                                                 SmoothingCase{toy, 96000.0, 0.0},
                                                 SmoothingCase{tinBox, 48000.0, 4200.0},
                                                 SmoothingCase{tinBox, 44100.0, 4200.0},
                                                 SmoothingCase{pocket, 48000.0, 6720.0},
                                                 SmoothingCase{discoGlass, 48000.0, 10500.0},
                                                 SmoothingCase{rubber, 48000.0, 5040.0},
                                                 SmoothingCase{studioLo, 48000.0, 13440.0},
                                                 SmoothingCase{studioLo, 32000.0, 12800.0}));

    //==============================================================================
    TEST (DrumSynthVoices, WhenAllAreBusyTheRoundRobinSlotIsTakenOver)
    {
        auto synth = synthWithKit (48000.0, studioLo);

        // Fills the slots in order, hit i into slot i. Nothing is rendered in between, so even an
        // open hat choked by a later hat still counts as active and keeps its slot.
        for (int i = 0; i < DrumSynth::numVoices; ++i)
            synth.triggerDrum (i % DrumKit::numInstruments, 1.0f, 0.0f);

        ASSERT_EQ (synth.getActiveVoiceCount(), DrumSynth::numVoices);

        synth.triggerDrum (clave, 1.0f, 0.0f);
        synth.triggerDrum (rim, 1.0f, 0.0f);

        EXPECT_EQ (synth.getActiveVoiceCount(), DrumSynth::numVoices);
        EXPECT_EQ (synth.getVoice (0).instrument, clave) << "the 33rd hit belongs in the first slot";
        EXPECT_EQ (synth.getVoice (1).instrument, rim) << "and the next one in the slot after it";
        // The slot may have been fading when it was taken over. A leftover fade or fade step would
        // quieten or end the new hit.
        EXPECT_EQ (synth.getVoice (0).fade, 1.0f);
        EXPECT_EQ (synth.getVoice (0).fadeStep, 0.0f);

        for (int i = 2; i < DrumSynth::numVoices; ++i)
            EXPECT_EQ (synth.getVoice (i).instrument, i % DrumKit::numInstruments) << "slot " << i << " was disturbed";

        // Once short hits have ended, the search for a free voice starts at the round-robin index.
        std::vector<float> left (9600), right (9600);
        synth.render (left.data(), right.data(), (int) left.size());

        int expectedSlot = -1;

        // After 34 hits over 32 slots the round-robin index is 2, so the search runs 2, 3 and so
        // on up to 31, then 0 and 1. This finds the slot the next hit should get without assuming
        // which hits have ended.
        for (int i = 0; i < DrumSynth::numVoices && expectedSlot < 0; ++i)
            if (!synth.getVoice ((2 + i) % DrumSynth::numVoices).active)
                expectedSlot = (2 + i) % DrumSynth::numVoices;

        // After 200 ms at least one hit must have ended, otherwise there would be no free slot to
        // test.
        ASSERT_GE (expectedSlot, 0);
        synth.triggerDrum (cowbell, 1.0f, 0.0f);
        EXPECT_EQ (synth.getVoice (expectedSlot).instrument, cowbell);
        EXPECT_EQ (synth.getVoice (expectedSlot).position, 0.0);
    }

    TEST (DrumSynthVoices, BadRequestsAreHarmless)
    {
        {
            auto synth = preparedAt (48000.0);
            synth.triggerDrum (kick, 1.0f, 0.0f);
            EXPECT_EQ (synth.getActiveVoiceCount(), 0) << "no kit selected yet";
        }

        {
            // This synth is neither prepared nor given a rendered kit, and selecting, striking and
            // rendering must still be accepted.
            RenderedKits nothingRendered;
            DrumSynth unprepared (nothingRendered);
            unprepared.selectKit (0);
            unprepared.triggerDrum (kick, 1.0f, 0.0f);
            float l = 0.0f, r = 0.0f;
            unprepared.render (&l, &r, 1);
            EXPECT_EQ (unprepared.getActiveVoiceCount(), 0) << "no kit rendered yet";
        }

        auto synth = preparedAt (48000.0);
        // Kit numbers outside the list are moved to its nearest end, whereas the instrument
        // numbers out of range below start no voice.
        synth.selectKit (-3);
        EXPECT_EQ (synth.getSelectedKit(), 0);
        synth.selectKit (99);
        EXPECT_EQ (synth.getSelectedKit(), numDrumKits - 1);

        synth.triggerDrum (-1, 1.0f, 0.0f);
        synth.triggerDrum (DrumKit::numInstruments, 1.0f, 0.0f);
        EXPECT_EQ (synth.getActiveVoiceCount(), 0);

        // Not-a-number and infinite values go in as gain, tune and choke time, along with a
        // negative choke time. How such a hit sounds is left open; the loop below asks for finite
        // output.
        synth.triggerDrum (kick, std::nanf (""), 0.0f);
        synth.triggerDrum (snare, 1.0f, std::nanf (""));
        synth.triggerDrum (crash, 1.0f, INFINITY);
        synth.triggerDrum (ride, 1.0f, 0.0f);
        synth.chokeInstrument (ride, std::nanf (""));
        synth.chokeInstrument (crash, -5.0f);

        // No new hits, just one second of rendering so that bad values have time to spread through
        // voices and smoothing.
        const auto out = renderHits (synth, {}, 48000);

        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "sample " << i;
    }

    //==============================================================================
    struct StressCase
    {
        double outputRate;
        int blockSize;
    };

    class DrumSynthStress : public ::testing::TestWithParam<StressCase>
    {
    };

    /** A busy two seconds over every kit, with extreme tunes and chokes, then the tails. */
    Stereo renderBusyFill (DrumSynth& synth, double outputRate, int blockSize)
    {
        // The lists are cycled by hit number, with 6 tunes and 3 gains. The tune of 30 lies beyond
        // the two-octave limit on purpose.
        static constexpr std::array<float, 6> tunes{0.0f, 7.0f, -5.0f, 12.0f, 30.0f, -2.5f};
        static constexpr std::array<float, 3> gains{1.0f, 0.72f, 0.32f};

        const auto hitSpacing = (int) (0.03 * outputRate);
        const auto playSamples = (int) (2.0 * outputRate);
        const auto totalSamples = (int) (6.0 * outputRate);
        Stereo out{std::vector<float> ((size_t) totalSamples), std::vector<float> ((size_t) totalSamples)};

        int hit = 0;

        for (int done = 0; done < totalSamples;)
        {
            // Runs when a block begins exactly on a multiple of the spacing, which the shortening
            // of count further down makes sure of for any block size.
            if (done < playSamples && done % hitSpacing == 0)
            {
                // The kit changes every 16 hits, while hits from the kit before may still be
                // ringing.
                if (hit % 16 == 0)
                    synth.selectKit ((hit / 16) % numDrumKits);

                synth.triggerDrum (hit % DrumKit::numInstruments, gains[(size_t) hit % gains.size()], tunes[(size_t) hit % tunes.size()]);

                // Every seventh hit also chokes some instrument within 3 ms, whether or not it is
                // sounding at the time.
                if (hit % 7 == 0)
                    synth.chokeInstrument ((hit * 5) % DrumKit::numInstruments, 3.0f);

                ++hit;
            }

            auto count = std::min (blockSize, totalSamples - done);

            // At 48 kHz the spacing is 1440 samples, so blocks of 512 come out as 512, 512 and
            // 416. Once the playing part is over, full blocks are used.
            if (done < playSamples)
                count = std::min (count, hitSpacing - done % hitSpacing);

            synth.render (out.left.data() + done, out.right.data() + done, count);
            done += count;
        }

        return out;
    }

    TEST_P (DrumSynthStress, BusyPlayingStaysFiniteAndDoesNotDependOnTheBlockSize)
    {
        static constexpr int referenceBlockSize = 4096;

        const auto& row = GetParam();
        SCOPED_TRACE (std::to_string (row.outputRate) + " Hz, blocks of " + std::to_string (row.blockSize));

        auto synth = preparedAt (row.outputRate);
        auto referenceSynth = synth;
        const auto out = renderBusyFill (synth, row.outputRate, row.blockSize);
        const auto reference = renderBusyFill (referenceSynth, row.outputRate, referenceBlockSize);

        // Subnormal values are checked because they slow down arithmetic on many processors. The
        // limit of 8 is a loose bound that catches output running away, not a target level.
        for (const auto* channel : {&out.left, &out.right})
        {
            for (const auto sample : *channel)
            {
                ASSERT_TRUE (std::isfinite (sample));
                ASSERT_NE (std::fpclassify (sample), FP_SUBNORMAL);
                ASSERT_LT (std::abs (sample), 8.0f);
            }
        }

        // Hits land on the same samples in both renders and only the cutting into blocks differs,
        // so anything worked out per block instead of per sample breaks this exact match.
        EXPECT_EQ (out.left, reference.left);
        EXPECT_EQ (out.right, reference.right);

        EXPECT_EQ (synth.getActiveVoiceCount(), 0) << "every hit ends by itself";
        EXPECT_EQ (out.left.back(), 0.0f) << "the bus smoothing must settle to exact silence";
        EXPECT_EQ (out.right.back(), 0.0f);
    }

    // Blocks of 1 and 7 exercise very short and uneven stretches. The row with 4096 matches the
    // reference block size, so there the comparison shows that a repeated render gives the same
    // result.
    INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, DrumSynthStress,
                              ::testing::Values (StressCase{44100.0, 1}, StressCase{44100.0, 512},
                                                 StressCase{48000.0, 7}, StressCase{48000.0, 64},
                                                 StressCase{48000.0, 512}, StressCase{96000.0, 7},
                                                 StressCase{96000.0, 4096}));

    TEST (DrumSynthRealtime, PlayingNeverAllocates)
    {
        // The synth copy and the buffers are made before the counter starts, because they
        // allocate.
        auto synth = preparedAt (48000.0);
        std::vector<float> left (4096), right (4096);

        Testing::ScopedAllocationCounter allocations;

        for (int kit = 0; kit < numDrumKits; ++kit)
        {
            synth.selectKit (kit);

            // The tune rises by one semitone per instrument, starting at -8, so hits read at
            // different speeds while busy slots are being taken over.
            for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
                synth.triggerDrum (instrument, 0.9f, (float) instrument - 8.0f);

            // A single sample, a long block and an odd length, with a choke in between, cover the
            // different ways a block can begin and end.
            synth.render (left.data(), right.data(), 1);
            synth.render (left.data(), right.data(), 4096);
            synth.chokeInstrument (crash, 25.0f);
            synth.render (left.data(), right.data(), 333);
        }

        synth.stopAll();
        synth.render (left.data(), right.data(), 512);

        EXPECT_EQ (allocations.count(), 0u);
    }

} // namespace
} // namespace QVT
